#include "core/files/SafeFile.h"

#include "foundation/JoinedThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kTempSuffix = ".vortmp";
constexpr size_t kTempSuffixLength = 7;
constexpr size_t kRandomLength = 6;
// "." + name + "." + six random characters + ".vortmp" must fit a file name;
// a longer target name is cut for its temporary file.
constexpr size_t kMaxNameInTemp = NAME_MAX - 2 - kRandomLength - kTempSuffixLength;

// Files up to this size are written by the caller alone; beyond it a
// thread takes over. The thread gets pieces of kPiece bytes, at most
// kMaxQueued of them waiting, and starts the disk write every kStartEvery
// bytes.
constexpr uint64_t kBehindFrom = 4u << 20;
constexpr size_t kPiece = 1u << 20;
constexpr size_t kMaxQueued = 16;
constexpr uint64_t kStartEvery = 8u << 20;

thread_local int g_lastError = 0;
std::atomic<uint64_t> g_faultBytes{0};
std::atomic<int> g_faultError{0};

// Writes all n bytes; answers 0 or the error number.
int WriteFully(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

bool EnsurePrivateFolder(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 0077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

// A folder on the way to the private one: made 0700 when missing; an
// existing one must be this user's, or nobody else's to write (the home or
// cache folder of an administrator's layout), and no symbolic link.
bool EnsureParentFolder(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid == ::getuid())
        return true;
    return st.st_uid == 0 && (st.st_mode & 0022) == 0;
}

std::string TrimmedSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The user's cache folder: $XDG_CACHE_HOME when it is absolute, else
// ".cache" in the home folder. Empty when there is no home.
std::string CacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return TrimmedSlashes(cache);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        struct passwd pw;
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return {};
    home = TrimmedSlashes(home);
    return (home == "/" ? std::string() : home) + "/.cache";
}

// The longest socket name put in the socket folder, with its lock suffix.
constexpr size_t kLongestSocketName = 32;

bool FitsSocketAddress(const std::string& folder)
{
    return folder.size() + 1 + kLongestSocketName < sizeof(sockaddr_un::sun_path);
}

// A folder this user made with mode 0700 and nobody else can enter.
bool IsOwnPrivateFolder(const std::string& dir)
{
    struct stat st;
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0777) == 0700;
}

mode_t CurrentUmask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

bool IsRandomCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The temporary folder, as Qt's QDir::tempPath gives it.
std::string TempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return TrimmedSlashes((tmp && tmp[0] == '/') ? tmp : "/tmp");
}

// A new 0700 folder of ours under the temporary folder, its name `prefix`
// and six random characters; empty when it cannot be made or its path would
// be too long for a socket address.
std::string NewTempFolder(const std::string& prefix)
{
    std::string pattern = TempBase() + "/" + prefix + "XXXXXX";
    if (!FitsSocketAddress(pattern) || !::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// The name of the folders of ours under the temporary folder that stand in
// for a private folder: one per user, found again by this user's id.
std::string StandInPrefix()
{
    return "vorant-" + std::to_string(::getuid()) + "-";
}

// The first stand-in folder of ours (by name) under the temporary folder,
// made when there is none. Only folders this user made with mode 0700
// count: a name someone else chose first is passed by. Kept for the
// process, so that another editor making one at the same moment does not
// move it.
std::string StandInFolder()
{
    static std::mutex guard;
    static std::string kept;
    const std::lock_guard lock(guard);
    const std::string base = TempBase();
    if (!kept.empty() && kept.compare(0, base.size() + 1, base + "/") == 0 &&
        kept.find('/', base.size() + 1) == std::string::npos && IsOwnPrivateFolder(kept))
        return kept;
    const std::string prefix = StandInPrefix();
    std::string best;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() != prefix.size() + kRandomLength || name.compare(0, prefix.size(), prefix) != 0 ||
                !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), IsRandomCharacter))
                continue;
            if ((best.empty() || name < best) && IsOwnPrivateFolder(base + "/" + name))
                best = name;
        }
        ::closedir(dir);
    }
    kept = best.empty() ? NewTempFolder(prefix) : base + "/" + best;
    return kept;
}

// Whether a folder entry is a temporary file made for a target whose
// temporary names start with `prefix`.
bool IsTempOf(const char* entry, const std::string& prefix)
{
    const size_t length = std::strlen(entry);
    if (length != prefix.size() + kRandomLength + kTempSuffixLength ||
        prefix.compare(0, prefix.size(), entry, prefix.size()) != 0 ||
        std::strcmp(entry + prefix.size() + kRandomLength, kTempSuffix) != 0)
        return false;
    for (size_t i = 0; i < kRandomLength; ++i)
        if (!IsRandomCharacter(entry[prefix.size() + i]))
            return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of a target that no save holds: a running save
// keeps its file locked until the rename, so an unlocked one was left by a
// save that was killed. Only plain files of this user are touched.
void RemoveStaleTemps(int folder, const std::string& prefix)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTempOf(entry->d_name, prefix))
            continue;
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(held, named))
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Past a file size limit the kernel ends the process unless the signal is
// ignored; ignored, the write fails (EFBIG), the save says so and its
// temporary file goes. A handler someone set stays.
void IgnoreFileSizeSignal()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// Six characters of IsRandomCharacter's set.
std::string RandomPart()
{
    static constexpr char kSet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kRandomLength];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<uint64_t> counter{0};
        const uint64_t mixed = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(::time(nullptr)) ^
                               (++counter * 0x9E3779B97F4A7C15ull);
        for (size_t i = 0; i < kRandomLength; ++i)
            bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    std::string part;
    for (const unsigned char b : bytes)
        part += kSet[b % (sizeof kSet - 1)];
    return part;
}

} // namespace

std::string VorPrivateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const std::string dir = TrimmedSlashes(runtime) + "/vorant";
        return EnsurePrivateFolder(dir) ? dir : std::string();
    }
    // Not the shared temporary folder: anybody may make a name there first.
    const std::string cache = CacheFolder();
    if (cache.empty())
        return {};
    // A cache folder named but not there yet is made, with what leads to it.
    for (size_t slash = cache.find('/', 1); slash != std::string::npos; slash = cache.find('/', slash + 1))
        ::mkdir(cache.substr(0, slash).c_str(), 0700);
    if (!EnsureParentFolder(cache) || !EnsureParentFolder(cache + "/vorant"))
        return {};
    const std::string dir = cache + "/vorant/run";
    return EnsurePrivateFolder(dir) ? dir : std::string();
}

std::string VorSocketFolder()
{
    const std::string folder = VorPrivateFolder();
    if (folder.empty() || FitsSocketAddress(folder))
        return folder;
    // The private folder's path is too long for a socket address: a folder
    // of ours under the temporary folder, found through a file in the
    // private one; the lock keeps two programs from making one each.
    const std::string note = folder + "/socket-folder";
    const int lock = ::open((note + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return {};
    if (::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        return {};
    }
    std::string dir;
    if (const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
        char buf[PATH_MAX];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n > 0)
            dir.assign(buf, static_cast<size_t>(n));
    }
    const std::string base = TempBase();
    const bool usable = dir.compare(0, base.size() + 1, base + "/") == 0 && dir.find('/', base.size() + 1) == std::string::npos &&
                        FitsSocketAddress(dir) && IsOwnPrivateFolder(dir);
    if (!usable) {
        dir.clear();
        const std::string pattern = NewTempFolder("vorant-");
        if (!pattern.empty()) {
            const std::string temp = note + ".new";
            ::unlink(temp.c_str());
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            const bool written = fd >= 0 && ::write(fd, pattern.data(), pattern.size()) == static_cast<ssize_t>(pattern.size());
            const bool closed = fd >= 0 && ::close(fd) == 0;
            if (written && closed && ::rename(temp.c_str(), note.c_str()) == 0) {
                dir = pattern;
            } else {
                ::unlink(temp.c_str());
                ::rmdir(pattern.c_str());
            }
        }
    }
    ::close(lock);
    return dir;
}

std::string VorPrivateOrStandInFolder()
{
    const std::string folder = VorPrivateFolder();
    return folder.empty() ? StandInFolder() : folder;
}

bool VorPeerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::getuid();
}

std::string VorBackupName(const std::string& target)
{
    return target + kTempSuffix;
}

std::string VorErrorText(int error)
{
    char buf[256];
    return ::strerror_r(error, buf, sizeof buf);
}

int VorLastFileError()
{
    return g_lastError;
}

void VorClearFileError()
{
    g_lastError = 0;
}

void VorFailWritesBeyond(uint64_t bytes, int error)
{
    g_faultBytes = bytes;
    g_faultError = error;
}

TVorSafeFile::TVorSafeFile(const std::string& target) : target_(target)
{
    try {
        Open();
    } catch (...) {
        // No destructor runs for a constructor that throws.
        Discard();
        if (folder_ >= 0)
            ::close(folder_);
        throw;
    }
}

void TVorSafeFile::Open()
{
    const std::string& target = target_;
    IgnoreFileSizeSignal();
    if (target.empty()) {
        Fail(ENOENT);
        return;
    }
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // The temporary file is found again through its folder, not its path: a
    // folder renamed during the save still loses it.
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        Fail(errno);
        return;
    }
    const std::string prefix = "." + name.substr(0, kMaxNameInTemp) + ".";
    RemoveStaleTemps(folder_, prefix);

    // A save that finds this file in the moment before it is locked takes it
    // for a leftover and removes it; then the next name is tried.
    for (int attempt = 0; attempt < 64 && fd_ < 0; ++attempt) {
        std::string candidate = prefix + RandomPart() + kTempSuffix;
        const int fd = ::openat(folder_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Fail(errno);
            return;
        }
        // Where the file system has no locks the file goes unlocked, and no
        // save removes it as a leftover.
        const int lock = ::openat(folder_, candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool taken = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat held, named;
        if (!taken)
            taken = ::fstat(fd, &held) != 0 || ::fstatat(folder_, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !SameFile(held, named);
        if (taken) {
            if (lock >= 0)
                ::close(lock);
            ::close(fd);
            continue;
        }
        fd_ = fd;
        lockFd_ = lock;
        // A swap, which needs no memory: the file made is always found again.
        tempName_.swap(candidate);
        tempDevice_ = held.st_dev;
        tempInode_ = held.st_ino;
    }
    if (fd_ < 0) {
        Fail(EEXIST);
        return;
    }
    // The new file keeps the target's permissions, or gets the usual ones.
    struct stat st;
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    ::fchmod(fd_, mode);
}

struct TVorSafeFile::TWriteBehind {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::vector<std::string> spare;
    // The piece the caller fills.
    std::string filling;
    bool stop = false;
    // The first error of the thread's writes; later pieces are dropped.
    int error = 0;
    // Last: it goes first, joined, while what it uses still stands.
    TJoinedThread thread;

    void Run(int fd, uint64_t offset)
    {
        uint64_t started = offset;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return stop || !queue.empty(); });
            if (queue.empty())
                return;
            std::string piece = std::move(queue.front());
            queue.pop_front();
            const bool failed = error != 0;
            hold.unlock();
            const int problem = failed ? 0 : WriteFully(fd, piece.data(), piece.size());
            if (!failed && problem == 0) {
                offset += piece.size();
                // Only a start is asked for: a failure shows in the final sync.
                if (offset - started >= kStartEvery) {
                    ::sync_file_range(fd, static_cast<off_t>(started), static_cast<off_t>(offset - started),
                                      SYNC_FILE_RANGE_WRITE);
                    started = offset;
                }
            }
            piece.clear();
            hold.lock();
            if (problem != 0 && error == 0)
                error = problem;
            // A spare is only saved work: without room for it the next
            // piece is made anew.
            try {
                spare.push_back(std::move(piece));
            } catch (const std::bad_alloc&) {
            }
            changed.notify_all();
        }
    }
};

TVorSafeFile::~TVorSafeFile()
{
    Discard();
    if (folder_ >= 0)
        ::close(folder_);
}

void TVorSafeFile::Fail(int error)
{
    failed_ = true;
    g_lastError = error;
}

void TVorSafeFile::Spoil()
{
    // A write that threw may have taken part of its bytes: the file can
    // never be whole, whatever its writer does after catching.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        Fail(ENOMEM);
    } catch (...) {
        Fail(EIO);
    }
}

void TVorSafeFile::Discard()
{
    // What is still queued is not written: the file goes anyway.
    if (behind_) {
        std::lock_guard<std::mutex> hold(behind_->lock);
        if (behind_->error == 0)
            behind_->error = ECANCELED;
    }
    StopWriteBehind();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Only while the name is still this save's own file.
    struct stat named;
    if (!tempName_.empty() && ::fstatat(folder_, tempName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == tempDevice_ && named.st_ino == tempInode_)
        ::unlinkat(folder_, tempName_.c_str(), 0);
    tempName_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

bool TVorSafeFile::Write(const char* data, size_t n)
{
    if (fd_ < 0 || failed_)
        return false;
    try {
        return Put(data, n);
    } catch (...) {
        Spoil();
        throw;
    }
}

bool TVorSafeFile::Put(const char* data, size_t n)
{
    const int fault = g_faultError;
    if (fault != 0 && written_ + n > g_faultBytes) {
        Fail(fault);
        return false;
    }
    if (!behind_) {
        if (const int error = WriteFully(fd_, data, n); error != 0) {
            Fail(error);
            return false;
        }
        written_ += n;
        if (written_ >= kBehindFrom && !alone_) {
            // Without a thread the caller goes on writing by itself.
            try {
                behind_ = std::make_unique<TWriteBehind>();
                behind_->filling.reserve(kPiece);
                if (!behind_->thread.Start([b = behind_.get(), fd = fd_, at = written_] { b->Run(fd, at); })) {
                    behind_.reset();
                    alone_ = true;
                }
            } catch (const std::exception&) {
                behind_.reset();
                alone_ = true;
            }
        }
        return true;
    }
    written_ += n;
    while (n > 0) {
        std::string& piece = behind_->filling;
        const size_t take = std::min(n, kPiece - piece.size());
        piece.append(data, take);
        data += take;
        n -= take;
        if (piece.size() == kPiece && !Hand(false))
            return false;
    }
    return true;
}

bool TVorSafeFile::Give(std::string& bytes)
{
    try {
        return Take(bytes);
    } catch (...) {
        Spoil();
        throw;
    }
}

bool TVorSafeFile::Take(std::string& bytes)
{
    if (!behind_ || fd_ < 0 || failed_ || g_faultError != 0) {
        const bool written = Write(bytes.data(), bytes.size());
        bytes.clear();
        return written;
    }
    written_ += bytes.size();
    // What Write gathered goes first, then the caller's own buffer.
    if (!behind_->filling.empty() && !Hand(false))
        return false;
    return Queue(bytes, true);
}

bool TVorSafeFile::Hand(bool last)
{
    if (!Queue(behind_->filling, !last))
        return false;
    if (!last)
        behind_->filling.reserve(kPiece);
    return true;
}

// Gives a piece to the thread, waiting while too many are queued, and
// leaves the piece empty (with the room of a written one when `refill`);
// false once the thread failed.
bool TVorSafeFile::Queue(std::string& piece, bool refill)
{
    TWriteBehind& b = *behind_;
    std::unique_lock<std::mutex> hold(b.lock);
    b.changed.wait(hold, [&b] { return b.error != 0 || b.queue.size() < kMaxQueued; });
    if (b.error != 0) {
        const int error = b.error;
        hold.unlock();
        piece.clear();
        Fail(error);
        return false;
    }
    if (!piece.empty())
        b.queue.push_back(std::move(piece));
    piece.clear();
    if (refill && !b.spare.empty()) {
        piece = std::move(b.spare.back());
        b.spare.pop_back();
    }
    b.changed.notify_all();
    return true;
}

// Lets the thread write what is queued and end; answers its error.
int TVorSafeFile::StopWriteBehind()
{
    if (!behind_)
        return 0;
    {
        std::lock_guard<std::mutex> hold(behind_->lock);
        behind_->stop = true;
    }
    behind_->changed.notify_all();
    behind_->thread.Join();
    const int error = behind_->error;
    behind_.reset();
    return error;
}

bool TVorSafeFile::Commit()
{
    // Reached while an exception unwinds (from a destructor), the writer
    // did not end: its file is not whole.
    if (fd_ < 0 || failed_ || std::uncaught_exceptions() > 0) {
        Discard();
        return false;
    }
    try {
        return Finish();
    } catch (...) {
        Spoil();
        Discard();
        throw;
    }
}

bool TVorSafeFile::Finish()
{
    if (behind_ && !Hand(true)) {
        Discard();
        return false;
    }
    int error = StopWriteBehind();
    if (error == 0 && ::fsync(fd_) != 0)
        error = errno;
    if (::close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error == 0 && ::renameat(folder_, tempName_.c_str(), AT_FDCWD, target_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        Fail(error);
        Discard();
        return false;
    }
    tempName_.clear();
    Discard();
    return true;
}
