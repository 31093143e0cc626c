// Buffered reader of one file, front to back. It hands the file out as text
// lines, characters, bytes or runs of bytes, and can hold one block that was
// stored raw-deflate compressed: after `DeCompress` the byte operations serve
// that block first, then go on with the file after the compressed bytes.
//
// Nothing here shows a message: a file that cannot be opened, the end of the
// file and a damaged block are told only through the results, and the
// calling reader words the message.
#pragma once

#include "core/geometry/VorTempMem.h"

#include <cstdint>

class TVorFile {
public:
    // Called once per block read from the disk, so that a long load on the
    // main thread still lets the user interface do its idle work. Null (the
    // default) calls nothing; the editor sets it at start-up.
    static void (*IdleHook)();

    // Opens the file and reads the first block. The buffer never exceeds the
    // file's length. A file that cannot be opened, or is no regular file,
    // reads as empty; opening never waits (a pipe's writer). With `noLinks`
    // a symbolic link is not followed: a name the file itself gives must not
    // lead elsewhere.
    TVorFile(const char16_t* path, int bufferSize, bool noLinks = false);
    ~TVorFile();
    TVorFile(const TVorFile&) = delete;
    TVorFile& operator=(const TVorFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The file was there but its buffer could not be had: the reader says
    // memory, not that the file is empty or no file of its kind.
    bool ShortOfMemory() const { return shortOfMemory_; }
    // The length taken at opening; 0 when the file could not be opened.
    int64_t Length() const { return length_; }
    // Bytes the byte operations can still deliver: the rest of the active
    // block and the rest of the file. Readers bound every count and length
    // they read by it before they allocate anything.
    int64_t Remaining() const;

    // Reads the next block of the file into the buffer.
    void FillBuffer();

    // One text line into s (at most n - 1 characters and a zero). Carriage
    // returns are dropped; the line feed ends the line and is consumed. A
    // line longer than n - 1 characters goes on in the next call. Result:
    // characters stored + 1, 0 for an empty line, -1 at the end of the file.
    int ReadLn(char* s, int n);
    // Next character 0..255 with one carriage return skipped; -1 at the end.
    int GetChar();
    // Next byte 0..255, from the active block first; -1 at the end.
    int GetByte();
    // Copies up to n bytes, from the active block first; returns the count.
    int ReadBytes(uint8_t* b, int n);
    // Reads `compressed` bytes, inflates them (raw deflate) and makes the
    // result the active block. False, with no active block, when the data is
    // not valid, does not inflate to exactly `decompressed` bytes, is larger
    // than what remains, or when a block is still being read.
    bool DeCompress(uint32_t compressed, uint32_t decompressed);

    bool BlockActive() const { return blockCursor_ != nullptr; }

    // Goes on reading at byte `offset` of the file, with no active block.
    // False, nothing changed, when the offset lies beyond the file. The sums
    // are no longer kept: they hold for a front-to-back read only.
    bool Seek(int64_t offset);

    // Sums over the file bytes consumed so far (not the inflated ones), for
    // a reader that checks a stored CRC32 or checksum. Call before reading.
    void TrackSums() { trackSums_ = true; }
    uint32_t ConsumedCrc32() const;
    // The sum of the bytes, modulo 2^32.
    uint32_t ConsumedChecksum() const;

private:
    void Refill();
    // The file buffer has a byte at the cursor (refilling when needed).
    bool Ready();
    void DropExhaustedBlock();

    int fd_ = -1;
    int64_t length_ = 0;
    bool shortOfMemory_ = false;
    TVorTempMem buffer_;
    uint32_t byteCount_ = 0;
    // The buffer's size; a read near the end fills less of it.
    uint32_t bufferBytes_ = 0;
    // Bytes delivered by the disk so far, for `Remaining`.
    int64_t delivered_ = 0;
    uint8_t* cursor_ = nullptr;
    uint8_t* start_ = nullptr;
    uint8_t* end_ = nullptr;
    TVorTempMem block_;
    uint8_t* blockCursor_ = nullptr;
    uint8_t* blockEnd_ = nullptr;
    // Sums of the buffers read before the current one.
    bool trackSums_ = false;
    uint32_t crc_ = 0;
    uint32_t checksum_ = 0;
};
