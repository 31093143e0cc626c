// Output that never leaves a half-written file over a good one: the bytes
// go to a temporary file beside the target, which replaces the target only
// after every write, the flush and the close succeeded.
//
// Needs nothing but the C library, so that the interpreter programs can
// share the private folder with the editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// "$XDG_RUNTIME_DIR/vorant", else "vorant/run" under the user's cache
// folder, made with mode 0700 when missing (an existing one that others
// could enter is made private). Empty when no such folder of this user can
// be had: never one another user made.
std::string VorPrivateFolder();

// Where the local sockets go: the private folder, or, when its path is too
// long for a socket address, a 0700 folder of ours under the temporary
// folder whose name the private folder keeps. Empty when neither can be had.
std::string VorSocketFolder();

// The private folder, or, when none can be had, a 0700 folder of this
// user's under the temporary folder with a random part in its name, the
// same one on every call. Empty when neither can be had: never the shared
// temporary folder itself.
std::string VorPrivateOrStandInFolder();

// Whether the other end of a connected local socket runs as this user.
bool VorPeerIsThisUser(int fd);

// The name under which a save keeps the old file until the new one is
// complete: the whole target name and ".vortmp", so that "chip.gds" and
// "chip.oas" never share it.
std::string VorBackupName(const std::string& target);

// The system's text for an error number, such as "No space left on device".
std::string VorErrorText(int error);

// The error number of the last failure of a TVorSafeFile on this thread
// (creating, writing, flushing, closing or renaming), 0 when none happened
// since VorClearFileError. Lets a caller that only sees "the save failed"
// say why.
int VorLastFileError();
void VorClearFileError();

// For tests: from now on every TVorSafeFile write that would take a file
// beyond `bytes` bytes fails with `error`, as on a full disk; error 0 ends it.
void VorFailWritesBeyond(uint64_t bytes, int error);

class TVorSafeFile {
public:
    // Creates the temporary file (exclusively) in the target's folder, a
    // hidden ".<target name>.XXXXXX.vortmp". Temporary files of the same
    // target that no running save holds any more (left by a save that was
    // killed) are removed first. The folder is held open: a save whose
    // folder is renamed or moved meanwhile fails and still removes its
    // temporary file, wherever the folder went. Past a file size limit a
    // write fails (the signal that would end the process is ignored).
    explicit TVorSafeFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~TVorSafeFile();
    TVorSafeFile(const TVorSafeFile&) = delete;
    TVorSafeFile& operator=(const TVorSafeFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // False from the first failed write on; later writes do nothing. A
    // write that throws (memory) fails the file for good before the
    // exception goes on to the writer: no catch of the writer's can make
    // the file whole again.
    bool Write(const char* data, size_t n);
    // The same for a whole buffer of the caller's, which a large file's
    // writing thread takes as it is instead of a copy; `bytes` comes back
    // empty, with the room of a buffer written before where there is one.
    bool Give(std::string& bytes);
    bool Failed() const { return failed_; }
    // Flushes, closes and renames over the target. False (temporary file
    // removed, target untouched) when anything failed before or now, or
    // when called while an exception unwinds. A writer that stopped early
    // never calls it: the destructor removes the temporary file.
    bool Commit();
    const std::string& Target() const { return target_; }

private:
    struct TWriteBehind;

    void Open();
    bool Put(const char* data, size_t n);
    bool Take(std::string& bytes);
    bool Finish();
    void Fail(int error);
    // Fails the file for the exception being handled.
    void Spoil();
    void Discard();
    // The piece Write fills to the thread (a new one to fill unless last).
    bool Hand(bool last);
    bool Queue(std::string& piece, bool refill);
    int StopWriteBehind();

    std::string target_;
    // The target's folder, and the temporary file's name in it and identity.
    int folder_ = -1;
    std::string tempName_;
    uint64_t tempDevice_ = 0, tempInode_ = 0;
    int fd_ = -1;
    // A second open of the temporary file whose lock tells other saves that
    // it is in use; held until the rename is done.
    int lockFd_ = -1;
    uint64_t written_ = 0;
    bool failed_ = false;
    // A large file is written by a second thread while the caller makes the
    // rest: the caller's bytes gather in pieces that the thread writes and
    // starts to the disk, so that the sync at the end has little left.
    std::unique_ptr<TWriteBehind> behind_;
    // Set when no thread could be had.
    bool alone_ = false;
};
