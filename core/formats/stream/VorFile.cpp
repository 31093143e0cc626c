/*
 * Reads a regular file through one buffer, as lines, characters or bytes, and can inflate a
 * compressed block in passing. Refill alone reads from the descriptor; it also adds the outgoing
 * buffer to the running sums. GetByte and ReadBytes use up an inflated block before returning to
 * the file buffer, whereas ReadLn and GetChar look only at the file buffer, so a block should be
 * finished before they are called. If opening fails, the descriptor stays negative and the readers
 * report the end at once.
 */
#include "core/formats/stream/VorFile.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// Called after each refill, so it runs once per buffer during a long read; null means no hook.
void (*TVorFile::IdleHook)() = nullptr;

namespace {

// A raw-deflate stream cannot expand beyond about 1032 bytes per input byte,
// so a stated size above that is a damaged header, not data to make room for.
constexpr uint64_t kMaxInflateRatio = 1032;

} // namespace

TVorFile::TVorFile(const char16_t* path, int bufferSize, bool noLinks)
{
    if (!path)
        return;
    const QByteArray name = QFile::encodeName(QString::fromUtf16(path));
    // O_NONBLOCK keeps the open from waiting on a pipe, which the test below then turns away. With
    // noLinks, a path whose last part is a symbolic link fails to open.
    fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noLinks ? O_NOFOLLOW : 0));
    if (fd_ < 0)
        return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    length_ = st.st_size;
    // The buffer is never larger than the file: 300 bytes with a bufferSize of 4096 take 300.
    // bufferBytes_ remembers this size because Refill shrinks byteCount_.
    const int64_t size = std::min<int64_t>(length_, std::max(bufferSize, 0));
    byteCount_ = bufferBytes_ = static_cast<uint32_t>(size);
    start_ = reinterpret_cast<uint8_t*>(buffer_.Pt_char(byteCount_));
    if (!start_) {
        ::close(fd_);
        fd_ = -1;
        length_ = 0;
        shortOfMemory_ = true;
        return;
    }
    // The empty range matters: Refill sums everything from start_ to end_ before it reads, and
    // nothing has been read yet.
    cursor_ = end_ = start_;
    Refill();
}

TVorFile::~TVorFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int64_t TVorFile::Remaining() const
{
    if (fd_ < 0)
        return 0;
    // Counts what is unread on disk, in the buffer and in the inflated block. For a 1000-byte file
    // with 400 bytes loaded and 100 of them used, that is 600 + 300.
    const int64_t inBuffer = end_ - cursor_;
    const int64_t inBlock = blockCursor_ ? blockEnd_ - blockCursor_ : 0;
    return std::max<int64_t>(length_ - delivered_, 0) + inBuffer + inBlock;
}

namespace {

uint32_t Checksum(uint32_t sum, const uint8_t* p, const uint8_t* end)
{
    for (; p < end; ++p)
        sum += *p;
    return sum;
}

} // namespace

uint32_t TVorFile::ConsumedCrc32() const
{
    if (!trackSums_ || !start_)
        return crc_;
    // crc_ covers the earlier buffers, and the used part of this one is added without storing the
    // result, so asking does not disturb the sum.
    return static_cast<uint32_t>(::crc32(crc_, start_, static_cast<uInt>(cursor_ - start_)));
}

uint32_t TVorFile::ConsumedChecksum() const
{
    return trackSums_ && start_ ? Checksum(checksum_, start_, cursor_) : checksum_;
}

void TVorFile::Refill()
{
    // The sums must be updated before the read below overwrites the buffer.
    if (trackSums_ && start_) {
        crc_ = static_cast<uint32_t>(::crc32(crc_, start_, static_cast<uInt>(end_ - start_)));
        checksum_ = Checksum(checksum_, start_, end_);
    }
    uint32_t got = 0;
    // A read may be interrupted or return less than asked, so it is repeated until the buffer is
    // full. The end of the file and an error both stop it.
    while (got < byteCount_) {
        const ssize_t r = ::read(fd_, start_ + got, byteCount_ - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<uint32_t>(r);
    }
    // From here on byteCount_ is the amount read. At the end of the file it reaches 0, and later
    // refills then read nothing until Seek restores it.
    byteCount_ = got;
    delivered_ += got;
    cursor_ = start_;
    end_ = start_ + byteCount_;
    if (IdleHook)
        IdleHook();
}

bool TVorFile::Seek(int64_t offset)
{
    if (fd_ < 0 || !start_ || offset < 0 || offset > length_ || ::lseek(fd_, offset, SEEK_SET) != offset)
        return false;
    blockCursor_ = blockEnd_ = nullptr;
    // The sums describe an unbroken run from the start of the file, so after a jump they stay as
    // they are.
    trackSums_ = false;
    delivered_ = offset;
    byteCount_ = bufferBytes_;
    Refill();
    return true;
}

void TVorFile::FillBuffer()
{
    // Any unread bytes in the buffer are discarded here, unlike in Ready, which refills only an
    // empty buffer.
    if (fd_ >= 0)
        Refill();
}

bool TVorFile::Ready()
{
    if (cursor_ < end_)
        return true;
    Refill();
    return cursor_ < end_;
}

void TVorFile::DropExhaustedBlock()
{
    if (blockCursor_ && blockCursor_ >= blockEnd_)
        blockCursor_ = blockEnd_ = nullptr;
}

// Reads one line without its end, n counting the terminating zero. It returns the stored length
// plus one, 0 for an empty line and -1 at the end: "ab" and a line feed give 3. A longer line
// continues in the next call.
int TVorFile::ReadLn(char* s, int n)
{
    if (n < 1 || !s || fd_ < 0)
        return -1;
    int stored = 0;
    bool lineFeed = false;
    bool exhausted = false;
    while (stored < n - 1) {
        if (!Ready()) {
            exhausted = true;
            break;
        }
        const uint8_t c = *cursor_++;
        if (c == 13)
            continue;
        if (c == 10) {
            lineFeed = true;
            break;
        }
        s[stored++] = static_cast<char>(c);
    }
    // With n = 3 and the line "ab", the buffer is full before the line feed is seen. Without this
    // step the next call would report an extra empty line.
    if (stored == n - 1 && !lineFeed && !exhausted) {
        // A line of exactly n - 1 characters is whole: its end goes with it,
        // carriage returns before the line feed included.
        while (Ready() && *cursor_ == 13)
            ++cursor_;
        if (Ready() && *cursor_ == 10) {
            ++cursor_;
            lineFeed = true;
        }
    }
    s[stored] = 0;
    if (stored > 0)
        return stored + 1;
    return lineFeed || !exhausted ? 0 : -1;
}

int TVorFile::GetChar()
{
    if (fd_ < 0 || !Ready())
        return -1;
    // One carriage return is skipped, so a CR LF pair reads as 10. A carriage return at the very
    // end of the file gives -1.
    if (*cursor_ == 13) {
        ++cursor_;
        if (!Ready())
            return -1;
    }
    return *cursor_++;
}

int TVorFile::GetByte()
{
    if (fd_ < 0)
        return -1;
    if (blockCursor_) {
        if (blockCursor_ < blockEnd_)
            return *blockCursor_++;
        blockCursor_ = blockEnd_ = nullptr;
    }
    if (!Ready())
        return -1;
    return *cursor_++;
}

int TVorFile::ReadBytes(uint8_t* b, int n)
{
    if (n < 1 || !b || fd_ < 0)
        return 0;
    int copied = 0;
    while (copied < n) {
        // The inflated block is used up first and the copy goes on in the file buffer, so one call
        // can span both. A result below n means the file ended.
        if (blockCursor_ && blockCursor_ < blockEnd_) {
            const int take = static_cast<int>(std::min<int64_t>(n - copied, blockEnd_ - blockCursor_));
            std::memcpy(b + copied, blockCursor_, take);
            blockCursor_ += take;
            copied += take;
            continue;
        }
        if (!Ready())
            break;
        const int take = static_cast<int>(std::min<int64_t>(n - copied, end_ - cursor_));
        std::memcpy(b + copied, cursor_, take);
        cursor_ += take;
        copied += take;
    }
    DropExhaustedBlock();
    return copied;
}

bool TVorFile::DeCompress(uint32_t compressed, uint32_t decompressed)
{
    // An unfinished block would be lost, since there is only one block buffer.
    if (blockCursor_ && blockCursor_ < blockEnd_)
        return false;
    // Sizes come from the file: bound them before allocating anything.
    if (fd_ < 0 || compressed > Remaining() || decompressed == UINT32_MAX
        || decompressed > uint64_t{compressed} * kMaxInflateRatio + 64)
        return false;
    std::vector<uint8_t> input;
    try {
        input.resize(size_t{compressed} + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // ReadBytes takes an int, so sizes beyond its range are read in pieces of at most 2^30 bytes.
    for (uint32_t got = 0; got < compressed;) {
        const int chunk = static_cast<int>(std::min<uint32_t>(compressed - got, 1u << 30));
        const int r = ReadBytes(input.data() + got, chunk);
        if (r < chunk)
            return false;
        got += static_cast<uint32_t>(r);
    }
    // Cleared before block_ is reused, so a failure below cannot leave the cursors pointing into
    // the old block.
    blockCursor_ = blockEnd_ = nullptr;
    auto* out = reinterpret_cast<uint8_t*>(block_.Pt_char(decompressed + 1));
    if (!out)
        return false;
    z_stream zs {};
    // Negative window bits select raw deflate data, without a zlib header or trailer.
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    zs.next_in = input.data();
    zs.avail_in = compressed;
    zs.next_out = out;
    zs.avail_out = decompressed;
    const int rc = inflate(&zs, Z_FINISH);
    // The stream must end and fill exactly the stated size. Either one alone would let a truncated
    // block or a wrong size through.
    const bool whole = rc == Z_STREAM_END && zs.total_out == decompressed;
    inflateEnd(&zs);
    if (!whole)
        return false;
    blockCursor_ = out;
    blockEnd_ = out + decompressed;
    return true;
}
