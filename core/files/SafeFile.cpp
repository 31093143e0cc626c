#include "core/files/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

thread_local int g_lastError = 0;
std::atomic<uint64_t> g_faultBytes{0};
std::atomic<int> g_faultError{0};

bool EnsurePrivateFolder(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 0077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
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
void RemoveStaleTemps(const std::string& folder, const std::string& prefix)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTempOf(entry->d_name, prefix))
            continue;
        const std::string path = folder + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

std::string VorPrivateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const std::string dir = std::string(runtime) + "/vorant";
        return EnsurePrivateFolder(dir) ? dir : std::string();
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string dir = base + "/vorant-" + std::to_string(::getuid());
    return EnsurePrivateFolder(dir) ? dir : std::string();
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
    if (target.empty()) {
        Fail(ENOENT);
        return;
    }
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string prefix = "." + name.substr(0, kMaxNameInTemp) + ".";
    RemoveStaleTemps(folder, prefix);

    const std::string pattern = folder + prefix + std::string(kRandomLength, 'X') + kTempSuffix;
    // A save that finds this file in the moment before it is locked takes it
    // for a leftover and removes it; then the next name is tried.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const int fd = ::mkostemps(buf.data(), static_cast<int>(kTempSuffixLength), O_CLOEXEC);
        if (fd < 0) {
            Fail(errno);
            return;
        }
        // Where the file system has no locks the file goes unlocked, and no
        // save removes it as a leftover.
        const int lock = ::open(buf.data(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool taken = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat held, named;
        if (!taken)
            taken = ::fstat(fd, &held) != 0 || ::stat(buf.data(), &named) != 0 || !SameFile(held, named);
        if (taken) {
            if (lock >= 0)
                ::close(lock);
            ::close(fd);
            continue;
        }
        fd_ = fd;
        lockFd_ = lock;
        temp_ = buf.data();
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

TVorSafeFile::~TVorSafeFile()
{
    Discard();
}

void TVorSafeFile::Fail(int error)
{
    failed_ = true;
    g_lastError = error;
}

void TVorSafeFile::Discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

bool TVorSafeFile::Write(const char* data, size_t n)
{
    if (fd_ < 0 || failed_)
        return false;
    const int fault = g_faultError;
    if (fault != 0 && written_ + n > g_faultBytes) {
        Fail(fault);
        return false;
    }
    while (n > 0) {
        const ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            Fail(w < 0 ? errno : EIO);
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
        written_ += static_cast<uint64_t>(w);
    }
    return true;
}

bool TVorSafeFile::Commit()
{
    if (fd_ < 0 || failed_) {
        Discard();
        return false;
    }
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    if (::close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        Fail(error);
        Discard();
        return false;
    }
    temp_.clear();
    Discard();
    return true;
}
