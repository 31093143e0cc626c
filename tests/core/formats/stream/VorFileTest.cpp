/*
 * Checks how TVorFile reads a file through a buffer of chosen size, as text with ReadLn and
 * GetChar and as bytes with GetByte and ReadBytes. The tests write small files into a temporary
 * directory and compare both the data and the position left behind. DeCompress inflates a block at
 * the current position; byte reads then take the block first and go on with the file, while text
 * reads pass it by. Buffers are often tiny so that the cases cross refills.
 */
#include "core/formats/stream/VorFile.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

// Widens byte by byte, which gives the right UTF-16 for ASCII paths.
std::u16string U16(const std::filesystem::path& p)
{
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}

// Raw deflate (no header, no checksum) of the bytes.
std::string Deflate(const std::string& plain)
{
    z_stream zs {};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Room for the worst case lets one Z_FINISH call end the stream; total_out then gives the size
    // to keep.
    std::string out(deflateBound(&zs, plain.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

class VorFileTest : public ::testing::Test {
protected:
    // The counter gives each file of a test its own name. Callers pass c_str() of the returned
    // temporary, which dies at the end of their declaration, so the reader can use that pointer
    // during construction alone.
    std::u16string Make(const std::string& bytes)
    {
        const auto p = dir_ / ("f" + std::to_string(count_++));
        vortest::WriteFile(p, bytes);
        return U16(p);
    }

    vortest::TempDir dir_;
    int count_ = 0;
};

// Collects each text with its return value, up to and including the first negative one. The guard
// ends the loop if a reader never reports the end.
std::vector<std::pair<std::string, int>> Lines(TVorFile& f, int size)
{
    std::vector<std::pair<std::string, int>> lines;
    std::vector<char> buf(size + 1, 'x');
    for (int guard = 0; guard < 100; ++guard) {
        const int r = f.ReadLn(buf.data(), size);
        lines.emplace_back(r < 0 ? std::string() : std::string(buf.data()), r);
        if (r < 0)
            break;
    }
    return lines;
}

using LineList = std::vector<std::pair<std::string, int>>;

TEST_F(VorFileTest, ReadLnSplitsLinesAndDropsCarriageReturns)
{
    // Small buffers make every case cross refills too.
    for (int buffer : {1, 2, 3, 262144}) {
        SCOPED_TRACE(buffer);
        TVorFile a(Make("ab\r\ncd").c_str(), buffer);
        // The return value is the text length plus one, even for a last line without a line feed.
        EXPECT_EQ(Lines(a, 256), (LineList {{"ab", 3}, {"cd", 3}, {"", -1}}));

        TVorFile b(Make("a\rb\n\nc\n").c_str(), buffer);
        // A carriage return inside a line is dropped too. An empty line returns 0, which keeps it
        // apart from the -1 at the end.
        EXPECT_EQ(Lines(b, 256), (LineList {{"ab", 3}, {"", 0}, {"c", 2}, {"", -1}}));

        // Longer than the array: split; exactly size - 1: whole with its end.
        TVorFile c(Make("abcdef\nabc\r\nx").c_str(), buffer);
        // Size 4 leaves room for three characters and the terminator. "abcdef" comes in two parts,
        // and the line feed goes with "def", so no empty line follows it.
        EXPECT_EQ(Lines(c, 4), (LineList {{"abc", 4}, {"def", 4}, {"abc", 4}, {"x", 2}, {"", -1}}));
    }
}

TEST_F(VorFileTest, ReadLnSizeOneConsumesOnlyALineFeed)
{
    TVorFile f(Make("\nab").c_str(), 16);
    char c[1];
    // There is no room for text here, but a waiting line feed is still taken, and the next
    // character shows that nothing else was.
    EXPECT_EQ(f.ReadLn(c, 1), 0);
    EXPECT_EQ(f.GetChar(), 'a');
    EXPECT_EQ(f.ReadLn(c, 0), -1);
    EXPECT_EQ(f.ReadLn(nullptr, 5), -1);
}

TEST_F(VorFileTest, GetCharSkipsOneCarriageReturn)
{
    // With a buffer of 2 the pair of carriage returns is split between two fills. The first is
    // skipped and the second returned as 13. The byte 0xff must come back as 255, not as the end
    // mark -1, and a lone carriage return at the end yields no character.
    TVorFile f(Make("\r\nX\r\r\xff\r").c_str(), 2);
    EXPECT_EQ(f.GetChar(), 10);
    EXPECT_EQ(f.GetChar(), 88);
    EXPECT_EQ(f.GetChar(), 13);
    EXPECT_EQ(f.GetChar(), 255);
    EXPECT_EQ(f.GetChar(), -1);
    EXPECT_EQ(f.GetChar(), -1);
}

TEST_F(VorFileTest, EmptyAndMissingFilesReadAsEnded)
{
    TVorFile empty(Make("").c_str(), 262144);
    TVorFile missing(U16(dir_ / "nope").c_str(), 262144);
    TVorFile folder(U16(dir_.Path()).c_str(), 262144);
    for (TVorFile* f : {&empty, &missing, &folder}) {
        char s[8];
        uint8_t b[8];
        EXPECT_EQ(f->Length(), 0);
        EXPECT_EQ(f->ReadLn(s, 8), -1);
        EXPECT_EQ(f->GetChar(), -1);
        EXPECT_EQ(f->GetByte(), -1);
        EXPECT_EQ(f->ReadBytes(b, 8), 0);
        EXPECT_EQ(f->Remaining(), 0);
        EXPECT_FALSE(f->DeCompress(0, 0));
    }
    // An empty file and a missing one read alike, so IsOpen is what tells them apart.
    EXPECT_TRUE(empty.IsOpen());
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(VorFileTest, PipesAreNotWaitedForAndLinksFollowedOnlyWhenAsked)
{
    // A pipe without a writer would block an ordinary open for ever.
    const auto pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::u16string target = Make("abc");
    const auto link = dir_ / "link";
    std::filesystem::create_symlink(std::filesystem::path(std::string(target.begin(), target.end())), link);
    // The third constructor argument refuses links. It must not affect a regular file, which the
    // last case checks.
    const struct {
        std::u16string path;
        bool noLinks, open;
    } cases[] = {{U16(pipe), false, false}, {U16(link), false, true}, {U16(link), true, false}, {target, true, true}};
    for (const auto& c : cases) {
        TVorFile f(c.path.c_str(), 16, c.noLinks);
        EXPECT_EQ(f.IsOpen(), c.open);
        EXPECT_EQ(f.GetByte(), c.open ? 'a' : -1);
    }
}

TEST_F(VorFileTest, BytesAcrossRefillsAndRemaining)
{
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>(i * 7);
    // The values repeat after 256 bytes, not after 64, so a refill from the wrong buffer would
    // show in the comparison.
    TVorFile f(Make(data).c_str(), 64);
    EXPECT_EQ(f.Length(), 1000);
    EXPECT_EQ(f.Remaining(), 1000);
    EXPECT_EQ(f.GetByte(), 0);
    std::string got(1, '\0');
    std::vector<uint8_t> b(2000);
    EXPECT_EQ(f.ReadBytes(b.data(), 500), 500);
    got.append(b.begin(), b.begin() + 500);
    EXPECT_EQ(f.Remaining(), 499);
    // Asking for more than is left gives a short count: 1 + 500 of 1000 bytes are gone, so 499
    // remain.
    EXPECT_EQ(f.ReadBytes(b.data(), 2000), 499);
    got.append(b.begin(), b.begin() + 499);
    EXPECT_EQ(got, data);
    EXPECT_EQ(f.Remaining(), 0);
    EXPECT_EQ(f.GetByte(), -1);
}

// A seek after the end was reached (the last fill was short) reads on with
// whole buffers; one into a block's middle drops the block; offsets beyond
// the file change nothing.
TEST_F(VorFileTest, SeekGoesOnAtTheOffset)
{
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>(i * 7);
    const std::string packed = Deflate("abc");
    TVorFile f(Make(data + packed).c_str(), 64);
    const auto length = static_cast<int64_t>(data.size() + packed.size());
    std::vector<uint8_t> b(2000);
    EXPECT_EQ(f.ReadBytes(b.data(), 2000), length);
    ASSERT_TRUE(f.Seek(10));
    EXPECT_EQ(f.Remaining(), length - 10);
    // Reading 990 bytes from offset 10 stops at 1000, exactly where the packed data starts, as
    // DeCompress needs.
    EXPECT_EQ(f.ReadBytes(b.data(), 990), 990);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 990), data.substr(10));
    ASSERT_TRUE(f.DeCompress(static_cast<uint32_t>(packed.size()), 3));
    EXPECT_EQ(f.GetByte(), 'a');
    // Two bytes of the block are still unread here, and the seek has to discard them.
    ASSERT_TRUE(f.Seek(999));
    EXPECT_FALSE(f.BlockActive());
    EXPECT_EQ(f.GetByte(), static_cast<uint8_t>(data[999]));
    EXPECT_FALSE(f.Seek(length + 1));
    EXPECT_FALSE(f.Seek(-1));
    // The read of byte 999 left the position at 1000, and the two refused seeks did not move it.
    EXPECT_EQ(f.Remaining(), static_cast<int64_t>(packed.size()));
    // The end itself is a valid offset; one byte further is not.
    ASSERT_TRUE(f.Seek(length));
    EXPECT_EQ(f.GetByte(), -1);
}

TEST_F(VorFileTest, CompressedBlockIsServedFirst)
{
    std::string plain;
    for (int i = 0; i < 5000; ++i)
        plain += static_cast<char>('a' + i % 13);
    const std::string packed = Deflate(plain);
    TVorFile f(Make("H" + packed + "TZ").c_str(), 100);
    EXPECT_EQ(f.GetByte(), 'H');
    ASSERT_TRUE(f.DeCompress(static_cast<uint32_t>(packed.size()), 5000));
    // Counts the unread block and the rest of the file: 5000 + 2.
    EXPECT_EQ(f.Remaining(), 5002);
    // Blocks do not nest while unread bytes remain.
    EXPECT_FALSE(f.DeCompress(2, 1));
    EXPECT_EQ(f.Remaining(), 5002);
    std::string got;
    for (int i = 0; i < 4000; ++i)
        got += static_cast<char>(f.GetByte());
    std::vector<uint8_t> b(1500);
    // One call crosses from the block into the file: 1000 bytes are left in the block, and the
    // last one is the 'T' after it.
    EXPECT_EQ(f.ReadBytes(b.data(), 1001), 1001);
    got.append(b.begin(), b.begin() + 1000);
    EXPECT_EQ(got, plain);
    EXPECT_EQ(b[1000], 'T');
    EXPECT_FALSE(f.BlockActive());
    // Text operations never read the block; they go on with the file.
    EXPECT_EQ(f.GetChar(), 'Z');
}

TEST_F(VorFileTest, ExactlyTheStatedSizeThenTheFile)
{
    const std::string packed = Deflate("xyz");
    // The buffer holds the whole file, so the packed bytes must be taken out of the buffer for 'Q'
    // to come next.
    TVorFile f(Make(packed + "Q").c_str(), 262144);
    ASSERT_TRUE(f.DeCompress(static_cast<uint32_t>(packed.size()), 3));
    EXPECT_EQ(f.GetByte(), 'x');
    EXPECT_EQ(f.GetByte(), 'y');
    EXPECT_EQ(f.GetByte(), 'z');
    EXPECT_EQ(f.GetByte(), 'Q');
    EXPECT_EQ(f.GetByte(), -1);
}

TEST_F(VorFileTest, DamagedBlocksLeaveNoActiveBlock)
{
    const std::string packed = Deflate("hello world");
    const uint32_t n = static_cast<uint32_t>(packed.size());
    struct Case {
        const char* what;
        std::string file;
        uint32_t compressed, decompressed;
    };
    // In the first case the low bits of 0xff select a reserved block type, which inflate rejects.
    // The text has 11 bytes, so 12 and 10 miss it by one on either side, and the last case states
    // the right size for a stream without its end.
    const Case cases[] = {
        {"not deflate", std::string("\xff\xff\xff\xff") + "AB", 4, 10},
        {"stated size too large", packed + "AB", n, 12},
        {"stated size too small", packed + "AB", n, 10},
        {"cut short", packed.substr(0, n - 2) + "AB", n - 2, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVorFile f(Make(c.file).c_str(), 262144);
        EXPECT_FALSE(f.DeCompress(c.compressed, c.decompressed));
        EXPECT_FALSE(f.BlockActive());
        // The reads go on after the compressed bytes.
        EXPECT_EQ(f.GetByte(), 'A');
        EXPECT_EQ(f.GetByte(), 'B');
    }
}

TEST_F(VorFileTest, HostileSizesAreRefusedBeforeAllocating)
{
    const std::string packed = Deflate("abc");
    const uint32_t n = static_cast<uint32_t>(packed.size());
    TVorFile f(Make(packed).c_str(), 262144);
    // More compressed bytes than the file holds: nothing is consumed.
    EXPECT_FALSE(f.DeCompress(n + 1, 3));
    EXPECT_EQ(f.Remaining(), n);
    // A size deflate cannot reach from that input.
    EXPECT_FALSE(f.DeCompress(n, 0xfffffff0u));
    EXPECT_FALSE(f.DeCompress(n, 0xffffffffu));
    EXPECT_EQ(f.Remaining(), n);
    // The refusals consumed nothing, so the same block can still be read with its true size.
    EXPECT_TRUE(f.DeCompress(n, 3));
}

TEST_F(VorFileTest, IdleHookRunsOncePerBlock)
{
    // Being static, the counter needs no capture in the lambda; it also outlives the test, hence
    // the reset.
    static int calls;
    calls = 0;
    TVorFile::IdleHook = [] { ++calls; };
    {
        TVorFile f(Make(std::string(250, 'a')).c_str(), 100);
        uint8_t b[300];
        // Asking for more than 250 bytes forces the extra read at the end: fills of 100, 100, 50
        // and 0.
        EXPECT_EQ(f.ReadBytes(b, 300), 250);
    }
    // The hook is shared by all TVorFile objects, so leaving it set would carry it into later
    // tests.
    TVorFile::IdleHook = nullptr;
    // Three blocks and the read that found the end.
    EXPECT_EQ(calls, 4);
}

} // namespace
