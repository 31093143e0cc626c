// Output that never leaves a half-written file over a good one: the bytes
// go to a temporary file beside the target, which replaces the target only
// after every write, the flush and the close succeeded.
//
// Needs nothing but the C library, so that the interpreter programs can
// share the private folder with the editor.
#pragma once

#include <cstddef>
#include <string>

// "$XDG_RUNTIME_DIR/vorant", else "vorant-<uid>" under the temporary folder,
// made with mode 0700 when missing (an existing one that others could enter
// is made private). Empty when no such folder of this user can be had.
std::string VorPrivateFolder();

class TVorSafeFile {
public:
    // Creates the temporary file (exclusively) in the target's folder.
    explicit TVorSafeFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~TVorSafeFile();
    TVorSafeFile(const TVorSafeFile&) = delete;
    TVorSafeFile& operator=(const TVorSafeFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // False from the first failed write on; later writes do nothing.
    bool Write(const char* data, size_t n);
    bool Failed() const { return failed_; }
    // Flushes, closes and renames over the target. False (temporary file
    // removed, target untouched) when anything failed before or now.
    bool Commit();
    const std::string& Target() const { return target_; }

private:
    void Discard();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
};
