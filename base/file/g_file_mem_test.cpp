/*
 * Exercises the in-memory file and the typed layer on top of it. The first tests stay in memory
 * and check cursor, clamping and buffer reuse; the MemFiles tests work on files in a temporary
 * folder and include failed saves and very large sizes. The GFileBin tests write values, seek back
 * to 0 and read them in the same order, then look at cut strings and the sticky error.
 */
#include "base/file/g_file_mem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <string>

#include "base/file/g_file_bin.h"
#include "platform/fs/testing/fs_test_folder.h"

namespace {

TEST(GFileMem, SeekAndCursorClampAtBothEnds) {
    GFileMem mem;
    EXPECT_EQ(mem.Seek(0), FILE_NO_BUFFER);
    EXPECT_EQ(mem.SeekToEnd(), FILE_NO_BUFFER);
    EXPECT_EQ(mem.MoveCursor(1), FILE_NO_BUFFER);
    ASSERT_EQ(mem.Alloc(10), FILE_OK);

    enum Op { kSeek, kMove, kEnd };
    // All steps run on one buffer of 10 bytes, each starting from the cursor the previous one
    // left. For instance, the move by -5 starts at 3, so it stops at 0 with FILE_END, while the
    // later move by -10 starts at 10 and reaches 0 with FILE_OK.
    const struct {
        Op op;
        int32_t arg;
        FileResult result;
        uint32_t cursor;
    } steps[] = {
        {kSeek, 9, FILE_OK, 9},   {kSeek, 10, FILE_END, 10},      {kSeek, 3, FILE_OK, 3},
        {kMove, -5, FILE_END, 0}, {kMove, 4, FILE_OK, 4},         {kMove, 0, FILE_OK, 4},
        {kMove, 6, FILE_END, 10}, {kMove, -10, FILE_OK, 0},       {kSeek, -1, FILE_END, 10},
        {kSeek, 0, FILE_OK, 0},   {kMove, 5, FILE_OK, 5},         {kMove, 4, FILE_OK, 9},
        {kMove, 1, FILE_END, 10}, {kMove, INT_MAX, FILE_END, 10}, {kMove, INT_MIN, FILE_END, 0},
        {kEnd, 0, FILE_OK, 10},
    };
    for (const auto& s : steps) {
        const FileResult r = s.op == kSeek   ? mem.Seek(s.arg)
                             : s.op == kMove ? mem.MoveCursor(s.arg)
                                             : mem.SeekToEnd();
        EXPECT_EQ(r, s.result) << s.op << " " << s.arg;
        EXPECT_EQ(mem.GetCursor(), s.cursor) << s.op << " " << s.arg;
    }
}

TEST(GFileMem, AllocKeepsTheSameSizeAndTransfersAreCut) {
    GFileMem mem;
    ASSERT_EQ(mem.Alloc(8), FILE_OK);
    ASSERT_EQ(mem.Fill(0xAB), FILE_OK);
    ASSERT_EQ(mem.Seek(6), FILE_OK);
    ASSERT_EQ(mem.Alloc(8), FILE_OK);  // same size: buffer, bytes and cursor stay
    EXPECT_EQ(mem.GetCursor(), 6u);
    EXPECT_EQ(mem.GetBuffer()[0], 0xAB);

    // Starts at a value no call here reports, so a count that was not written would show.
    uint32_t moved = 99;
    // Two bytes are left after cursor 6, so "01" is stored behind six bytes of 0xAB.
    EXPECT_EQ(mem.WriteBytes("0123456789", 10, &moved), FILE_OK);
    EXPECT_EQ(moved, 2u);
    EXPECT_EQ(mem.GetCursor(), 8u);
    // At the end nothing fits, which is a success with a count of 0 and not an error.
    EXPECT_EQ(mem.WriteBytes("x", 1, &moved), FILE_OK);
    EXPECT_EQ(moved, 0u);
    // The count pointer may be null, as in these two calls; the source may not.
    EXPECT_EQ(mem.WriteBytes(nullptr, 1, nullptr), FILE_NULL_ARGUMENT);
    EXPECT_EQ(mem.WriteBytes("x", 0, nullptr), FILE_ZERO_LENGTH);

    // From offset 5 the three remaining bytes are the last 0xAB and the "01" written above.
    ASSERT_EQ(mem.Seek(5), FILE_OK);
    char out[8] = {};
    EXPECT_EQ(mem.ReadBytes(out, 8, &moved), FILE_OK);
    EXPECT_EQ(moved, 3u);
    // The literal is split because a hex escape takes in every hex digit after it: "\xAB01" would
    // be read as one oversized character.
    EXPECT_EQ(std::memcmp(out,
                          "\xAB"
                          "01",
                          3),
              0);

    ASSERT_EQ(mem.Alloc(4), FILE_OK);  // another size: a fresh buffer, cursor 0
    EXPECT_EQ(mem.GetCursor(), 0u);
    EXPECT_EQ(mem.GetBufferSize(), 4u);
    ASSERT_EQ(mem.Free(), FILE_OK);
    EXPECT_EQ(mem.GetBuffer(), nullptr);
    // Also shows that the missing buffer is reported for a call whose other arguments are valid.
    EXPECT_EQ(mem.ReadBytes(out, 1, &moved), FILE_NO_BUFFER);
    EXPECT_EQ(mem.Fill(0), FILE_NO_BUFFER);
}

// A new fixture object is made for each test, so every test begins with its own folder. Path
// appends the name directly, so the folder string has to end in a separator.
class MemFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.Windows() + name; }
    TestFolder dir_;
};

TEST_F(MemFiles, LoadWholeOrCountedAndAlwaysFromTheStart) {
    dir_.Write("hundred.bin", std::string(100, 'h'));
    dir_.Write("empty.bin", "");
    GFileMem mem;
    // The buffer gets the file's size and a cursor of 40 beforehand. Alloc then keeps both, so the
    // cursor of 0 seen later must come from the load itself.
    ASSERT_EQ(mem.Alloc(100), FILE_OK);
    ASSERT_EQ(mem.Seek(40), FILE_OK);
    // The name differs from the file's in case, which the platform layer has to ignore as Windows
    // does.
    ASSERT_EQ(mem.LoadFromFile(Path("Hundred.bin").c_str()), FILE_OK);
    EXPECT_EQ(mem.GetBufferSize(), 100u);
    EXPECT_EQ(mem.GetCursor(), 0u);
    EXPECT_EQ(mem.GetBuffer()[99], 'h');
    EXPECT_FALSE(mem.IsOpen());

    // The size differs from the current one, so the buffer is new and its last 50 bytes are zeros.
    ASSERT_EQ(mem.LoadFromFile(Path("hundred.bin").c_str(), 150), FILE_OK);
    EXPECT_EQ(mem.GetBufferSize(), 150u);  // a short file fills its length only
    EXPECT_EQ(mem.GetBuffer()[99], 'h');
    ASSERT_EQ(mem.LoadFromFile(Path("hundred.bin").c_str(), 10), FILE_OK);
    EXPECT_EQ(mem.GetBufferSize(), 10u);

    // The 10 bytes of the previous load are gone afterwards, since Alloc with 0 frees the buffer.
    EXPECT_EQ(mem.LoadFromFile(Path("empty.bin").c_str()), FILE_NULL_ARGUMENT);
    EXPECT_EQ(mem.GetBuffer(), nullptr);
    EXPECT_EQ(mem.LoadFromFile(Path("missing.bin").c_str()), FILE_OPEN_FAILED);
}

TEST_F(MemFiles, SaveWritesUpToTheCursorOrTheCount) {
    GFileMem mem;
    EXPECT_EQ(mem.SaveToFile(Path("x.bin").c_str()), FILE_NO_BUFFER);
    ASSERT_EQ(mem.Alloc(32), FILE_OK);
    ASSERT_EQ(mem.WriteBytes("twelve bytes", 12, nullptr), FILE_OK);
    // No count is given, so the 12 bytes before the cursor are saved and not all 32.
    ASSERT_EQ(mem.SaveToFile(Path("x.bin").c_str()), FILE_OK);
    EXPECT_EQ(dir_.Read("x.bin"), "twelve bytes");
    // An explicit count starts at the first byte wherever the cursor is. The shorter result also
    // shows that the old file is replaced, not overwritten in place, and that the name's case does
    // not matter.
    ASSERT_EQ(mem.SaveToFile(Path("X.BIN").c_str(), 3), FILE_OK);
    EXPECT_EQ(dir_.Read("x.bin"), "twe");

    EXPECT_EQ(mem.SaveToFile(Path("x.bin").c_str(), 33), FILE_END);  // beyond the data
    // With the cursor at 0 and no count there is nothing to save.
    ASSERT_EQ(mem.Seek(0), FILE_OK);
    EXPECT_EQ(mem.SaveToFile(Path("x.bin").c_str()), FILE_ZERO_LENGTH);
    EXPECT_EQ(dir_.Read("x.bin"), "twe");  // neither touched the old file
    EXPECT_EQ(mem.SaveToFile(Path("nofolder\\x.bin").c_str(), 3), FILE_OPEN_FAILED);
}

TEST_F(MemFiles, AFailedSaveLeavesTheOldFileIntact) {
    dir_.Write("mira_save.dat", "the old save");
    GFileMem mem;
    ASSERT_EQ(mem.Alloc(4096), FILE_OK);
    ASSERT_EQ(mem.Fill('n'), FILE_OK);
    {
        // The save needs 4096 bytes and the limit is 100, so it fails after the temporary file has
        // been opened. The inner block ends the limit before the checks that follow.
        FileSizeLimit limit(100);  // the disk fills up in the middle of the save
        EXPECT_EQ(mem.SaveToFile(Path("mira_save.dat").c_str(), 4096), FILE_IO_FAILED);
    }
    EXPECT_EQ(dir_.Read("mira_save.dat"), "the old save");

    if (geteuid() != 0) {  // root writes into read-only folders
        // Without write permission on the folder the temporary file cannot be created, so this
        // failure comes at opening and not at writing.
        ASSERT_EQ(chmod(dir_.Root().c_str(), 0555), 0);
        // EXPECT and not ASSERT, so a mismatch here does not skip restoring the permissions.
        EXPECT_EQ(mem.SaveToFile(Path("mira_save.dat").c_str(), 4096), FILE_OPEN_FAILED);
        ASSERT_EQ(chmod(dir_.Root().c_str(), 0755), 0);
        EXPECT_EQ(dir_.Read("mira_save.dat"), "the old save");
    }
    // One entry means that the failed saves left no temporary file beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Root()), {}), 1);
}

// Sparse files make the large cases cheap: only the size is set, nothing is written.
TEST_F(MemFiles, LoadUpToNeverReadsPastItsCeiling) {
    // A loaded value of 0 also stands for having no buffer at all. The low 32 bits of the 4 GiB
    // case are just 10, so it would pass as a small file if the high half were ignored.
    const struct {
        const char* what;
        uint64_t size;
        GFileMem::Oversize oversize;
        FileResult result;
        uint32_t loaded;
    } cases[] = {
        {"at the ceiling", 4096, GFileMem::Oversize::Refuse, FILE_OK, 4096},
        {"under it", 17, GFileMem::Oversize::Refuse, FILE_OK, 17},
        {"one byte over", 4097, GFileMem::Oversize::Refuse, FILE_TOO_LARGE, 0},
        {"over, prefix wanted", 1 << 30, GFileMem::Oversize::ReadPrefix, FILE_OK, 4096},
        {"4 GiB and 10 bytes", (uint64_t{1} << 32) + 10, GFileMem::Oversize::Refuse, FILE_TOO_LARGE,
         0},
        {"empty", 0, GFileMem::Oversize::Refuse, FILE_NULL_ARGUMENT, 0},
    };
    for (const auto& c : cases) {
        // The sizes all differ, so putting the size in the name gives each case its own file.
        const std::string name = std::string("sparse_") + std::to_string(c.size) + ".bin";
        dir_.Write(name, "");
        // truncate is a POSIX call and needs the host path, while the loader below gets the
        // Windows form.
        ASSERT_EQ(truncate((dir_.Root() + "/" + name).c_str(), static_cast<off_t>(c.size)), 0);
        GFileMem mem;
        // An earlier buffer of 3 bytes shows that a refused load drops the old contents instead of
        // leaving them.
        ASSERT_EQ(mem.Alloc(3), FILE_OK);
        EXPECT_EQ(mem.LoadFromFileUpTo(Path(name).c_str(), 4096, c.oversize), c.result) << c.what;
        EXPECT_EQ(mem.GetBufferSize(), c.loaded) << c.what;
        EXPECT_EQ(mem.GetBuffer() != nullptr, c.loaded > 0) << c.what;
    }
    GFileMem mem;
    EXPECT_EQ(mem.LoadFromFileUpTo(Path("missing.bin").c_str(), 4096), FILE_OPEN_FAILED);
    dir_.Write("text.bin", "twelve bytes");
    ASSERT_EQ(mem.LoadFromFileUpTo(Path("text.bin").c_str(), 100), FILE_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.GetBuffer()), 12), "twelve bytes");
    // The first six bytes stay where they are; the rest simply stop counting.
    mem.Shrink(6);
    EXPECT_EQ(mem.GetBufferSize(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.GetBuffer()), 6), "twelve");
}

TEST(GFileBin, TypedValuesRoundTripUnalignedAndLittleEndian) {
    GFileBin bin;
    ASSERT_EQ(bin.Alloc(64), FILE_OK);
    bin.PutInt8(static_cast<uint8_t>(0xFE));  // everything after is unaligned
    bin.PutInt32(INT32_MIN);
    bin.PutInt32(static_cast<uint32_t>(0xDEADBEEFu));
    bin.PutInt16(static_cast<int16_t>(-2));
    bin.PutInt16(static_cast<uint16_t>(0xBEEF));
    bin.PutInt8(static_cast<int8_t>(-128));
    bin.PutFloat(-0.0f);
    bin.PutFloat(std::numeric_limits<float>::quiet_NaN());
    bin.PutDouble(-1.0 / 3.0);
    bin.PutString("\x83\x41z");
    bin.PutBytes("\x01\x02", 2);
    const uint32_t written = bin.GetCursor();
    // The string counts 4, its three bytes and the NUL; the whole sum is 36.
    EXPECT_EQ(written, 1 + 4 + 4 + 2 + 2 + 1 + 4 + 4 + 8 + 4 + 2u);
    EXPECT_FALSE(bin.HasError());
    // Little-endian on disk: INT32_MIN at offset 1 is 00 00 00 80.
    EXPECT_EQ(std::memcmp(bin.GetBuffer() + 1, "\x00\x00\x00\x80\xEF\xBE\xAD\xDE", 8), 0);

    ASSERT_EQ(bin.Seek(0), FILE_OK);
    // The gets must follow the order and widths of the puts, because nothing in the buffer marks
    // the type of a value.
    EXPECT_EQ(bin.GetUInt8(), 0xFE);
    EXPECT_EQ(bin.GetInt32(), INT32_MIN);
    EXPECT_EQ(bin.GetUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(bin.GetInt16(), -2);
    EXPECT_EQ(bin.GetUInt16(), 0xBEEF);
    EXPECT_EQ(bin.GetInt8(), -128);
    // Compared as bits, since -0.0 equals 0.0 as a float and NaN does not equal itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(bin.GetFloat()), 0x80000000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(bin.GetFloat()),
              std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(std::bit_cast<uint64_t>(bin.GetDouble()), std::bit_cast<uint64_t>(-1.0 / 3.0));
    char text[8] = {};
    // One less than the array, which leaves room for the NUL.
    bin.GetString(text, 7);
    EXPECT_STREQ(text, "\x83\x41z");
    char bytes[2] = {};
    bin.GetBytes(bytes, 2);
    EXPECT_EQ(std::memcmp(bytes, "\x01\x02", 2), 0);
    EXPECT_EQ(bin.GetCursor(), written);
    EXPECT_FALSE(bin.HasError());
}

TEST(GFileBin, IntShortAndStringTakeNineBytes) {
    GFileBin bin;
    // Exactly 4 + 2 + 3 bytes, so the last put ends at the end of the buffer and must still count
    // as fitting.
    ASSERT_EQ(bin.Alloc(9), FILE_OK);
    bin.PutInt32(static_cast<int32_t>(-7));
    bin.PutInt16(static_cast<int16_t>(300));
    bin.PutString("ab");
    EXPECT_EQ(bin.GetCursor(), 9u);
    ASSERT_EQ(bin.Seek(0), FILE_OK);
    EXPECT_EQ(bin.GetInt32(), -7);
    EXPECT_EQ(bin.GetInt16(), 300);
    char s[4];
    bin.GetString(s, 3);
    EXPECT_STREQ(s, "ab");
    EXPECT_FALSE(bin.HasError());
}

TEST(GFileBin, ALongStringIsCutAndTheNextGetStartsAfterIt) {
    GFileBin bin;
    ASSERT_EQ(bin.Alloc(16), FILE_OK);
    bin.PutString("abcdefgh");
    bin.PutInt8(static_cast<uint8_t>(42));
    ASSERT_EQ(bin.Seek(0), FILE_OK);
    // Filled with other characters so that a missing NUL would show in the comparison.
    char s[4] = {'x', 'x', 'x', 'x'};
    bin.GetString(s, 3);
    EXPECT_STREQ(s, "abc");
    // The stored string takes 9 bytes, so the cursor is at 9, where 42 was put, although 3
    // characters were copied.
    EXPECT_EQ(bin.GetUInt8(), 42);
    EXPECT_FALSE(bin.HasError());
}

TEST(GFileBin, ATruncatedBufferGivesZerosAndAStickyError) {
    GFileBin bin;
    bin.PutInt32(static_cast<int32_t>(1));  // no buffer at all
    EXPECT_TRUE(bin.HasError());
    ASSERT_EQ(bin.Alloc(6), FILE_OK);  // a new buffer clears the error
    EXPECT_FALSE(bin.HasError());
    bin.PutInt32(static_cast<int32_t>(0x11223344));
    bin.PutInt16(static_cast<int16_t>(0x5566));
    EXPECT_FALSE(bin.HasError());
    bin.PutInt8(static_cast<int8_t>(1));  // one byte too many
    EXPECT_TRUE(bin.HasError());
    // Clears the flag alone; the cursor stays at the end until the Seek.
    bin.ClearError();

    ASSERT_EQ(bin.Seek(3), FILE_OK);
    EXPECT_EQ(bin.GetInt32(), 0);  // only 3 bytes left: nothing is read
    EXPECT_TRUE(bin.HasError());
    EXPECT_EQ(bin.GetCursor(), 6u);
    // The failed get moved the cursor from 3 to the end, so even a single byte no longer fits and
    // the three bytes left over are not taken for another value.
    EXPECT_EQ(bin.GetInt8(), 0);
    EXPECT_EQ(bin.GetDouble(), 0.0);
    EXPECT_TRUE(bin.HasError());  // sticky until cleared

    // A string without its NUL stops at the end of the buffer.
    bin.ClearError();
    ASSERT_EQ(bin.Seek(0), FILE_OK);
    // Fills the buffer completely without a NUL, so the search from offset 2 runs into its end.
    bin.PutBytes("abcdef", 6);
    ASSERT_EQ(bin.Seek(2), FILE_OK);
    char s[16];
    bin.GetString(s, 15);
    EXPECT_STREQ(s, "cdef");
    EXPECT_TRUE(bin.HasError());
    EXPECT_EQ(bin.GetCursor(), 6u);
    // With no byte left the destination is still terminated, so the earlier "cdef" does not remain
    // in it.
    bin.GetString(s, 15);
    EXPECT_STREQ(s, "");
}

}  // namespace
