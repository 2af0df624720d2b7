/*
 * Runs GFile and GFileRW on real files and checks result codes, position, end flag and open modes.
 * A GFile holds one file at a time: opening another drops the first and starts at position 0.
 * Reads and writes move a shared position, which is why the tests seek between writing and reading
 * back. The fixture supplies the folder, and names are sometimes given in another case to show
 * that lookup ignores it.
 */
#include "base/file/g_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/testing/fs_test_folder.h"

namespace {

class Files : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.Windows() + name; }
    TestFolder dir_;
};

TEST_F(Files, ShortReadThenEndFlagThenSeekClearsIt) {
    dir_.Write("four.bin", "abcd");
    GFile file;
    ASSERT_EQ(file.OpenRead(Path("FOUR.bin").c_str()), FILE_OK);
    EXPECT_EQ(file.GetSize(), 4u);
    char buffer[10] = {};
    // Ten bytes are asked for and four arrive, which still counts as success, so callers must use
    // the position to learn the amount. The end flag rises only on the next read, which gets
    // nothing.
    EXPECT_EQ(file.Read(buffer, 10), FILE_OK);
    EXPECT_EQ(file.GetPosition(), 4);
    EXPECT_EQ(file.IsAtEnd(), 0);
    // The buffer began as zeros and only four bytes were read, so the text is terminated.
    EXPECT_EQ(std::string(buffer), "abcd");
    EXPECT_EQ(file.Read(buffer, 10), FILE_OK);
    EXPECT_EQ(file.GetPosition(), 4);
    EXPECT_EQ(file.IsAtEnd(), 1);
    EXPECT_EQ(file.Seek(1), FILE_OK);
    EXPECT_EQ(file.IsAtEnd(), 0);
    EXPECT_EQ(file.Read(buffer, 2), FILE_OK);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(file.GetPosition(), 3);
    // A refused seek leaves the position where it was.
    EXPECT_EQ(file.Seek(-1), FILE_SEEK_FAILED);
    EXPECT_EQ(file.GetPosition(), 3);
    EXPECT_EQ(file.SeekToEnd(), FILE_OK);
    EXPECT_EQ(file.GetPosition(), 4);
    EXPECT_EQ(file.Close(), FILE_OK);
    EXPECT_EQ(file.GetPosition(), 0);
}

TEST_F(Files, ChecksRunInOrderHandleBufferCount) {
    dir_.Write("a.bin", "x");
    GFile file;
    char byte = 0;
    // Several conditions are wrong in the same call, so the returned code tells which check comes
    // first.
    EXPECT_EQ(file.Read(nullptr, 0), FILE_NOT_OPEN);
    EXPECT_EQ(file.Write(nullptr, 0), FILE_NOT_OPEN);
    EXPECT_EQ(file.Seek(0), FILE_NOT_OPEN);
    EXPECT_EQ(file.SeekToEnd(), FILE_NOT_OPEN);
    // The size is unsigned, so the error code comes back as a small number that looks like a size.
    // Check IsOpen first.
    EXPECT_EQ(file.GetSize(), static_cast<uint32_t>(FILE_NOT_OPEN));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(file.OpenAlways(Path("a.bin").c_str()), FILE_OK);
    EXPECT_EQ(file.Read(nullptr, 0), FILE_NULL_ARGUMENT);
    EXPECT_EQ(file.Read(&byte, 0), FILE_ZERO_LENGTH);
    EXPECT_EQ(file.Write(nullptr, 1), FILE_NULL_ARGUMENT);
    EXPECT_EQ(file.Write(&byte, 0), FILE_ZERO_LENGTH);
}

TEST_F(Files, OpenModes) {
    GFile file;
    EXPECT_EQ(file.OpenRead(Path("missing.bin").c_str()), FILE_OPEN_FAILED);
    EXPECT_EQ(file.OpenRead(nullptr), FILE_OPEN_FAILED);
    EXPECT_FALSE(dir_.Exists("missing.bin"));

    GFileRW shared;  // reading never creates a file
    EXPECT_EQ(shared.OpenAlways(Path("missing.bin").c_str()), FILE_OPEN_FAILED);
    EXPECT_FALSE(dir_.Exists("missing.bin"));
    dir_.Write("pack.dat", "entry");
    ASSERT_EQ(shared.OpenAlways(Path("PACK.DAT").c_str()), FILE_OK);
    EXPECT_EQ(shared.Write("z", 1), FILE_IO_FAILED);  // read-only
    EXPECT_EQ(dir_.Read("pack.dat"), "entry");

    // The log's mode creates, then appends after SeekToEnd.
    ASSERT_EQ(file.OpenAlways(Path("compile.log").c_str()), FILE_OK);
    ASSERT_EQ(file.Write("one", 3), FILE_OK);
    ASSERT_EQ(file.OpenAlways(Path("Compile.LOG").c_str()), FILE_OK);
    // Without this seek the second write would not be placed after "one".
    ASSERT_EQ(file.SeekToEnd(), FILE_OK);
    ASSERT_EQ(file.Write("two", 3), FILE_OK);
    EXPECT_EQ(file.GetPosition(), 6);
    file.Close();
    EXPECT_EQ(dir_.Read("compile.log"), "onetwo");

    ASSERT_EQ(file.CreateWrite(Path("compile.log").c_str()), FILE_OK);
    // Creating over the existing six-byte log empties it.
    EXPECT_EQ(file.GetSize(), 0u);
    ASSERT_EQ(file.CreateReadWrite(Path("rw.bin").c_str()), FILE_OK);
    ASSERT_EQ(file.Write("abc", 3), FILE_OK);
    // The write left the position at 3, behind the data to be read back.
    ASSERT_EQ(file.Seek(0), FILE_OK);
    char back[3] = {};
    ASSERT_EQ(file.Read(back, 3), FILE_OK);
    EXPECT_EQ(std::string(back, 3), "abc");
}

TEST_F(Files, OpeningASecondFileClosesTheFirst) {
    dir_.Write("one", "1");
    dir_.Write("two", "22");
    GFile file;
    ASSERT_EQ(file.OpenRead(Path("one").c_str()), FILE_OK);
    char byte = 0;
    // Moves the position to 1, so that the 0 expected below proves a reset.
    ASSERT_EQ(file.Read(&byte, 1), FILE_OK);
    ASSERT_EQ(file.OpenRead(Path("two").c_str()), FILE_OK);
    EXPECT_EQ(file.GetPosition(), 0);
    EXPECT_EQ(file.GetSize(), 2u);
    // A failed open leaves the object closed.
    EXPECT_EQ(file.OpenRead(Path("three").c_str()), FILE_OPEN_FAILED);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(Files, AShortWriteFails) {
    GFile file;
    ASSERT_EQ(file.CreateWrite(Path("big.bin").c_str()), FILE_OK);
    {
        // The limit lets 4 of the 10 bytes through. The block ends its lifetime before the checks
        // that follow.
        FileSizeLimit limit(4);
        EXPECT_EQ(file.Write("0123456789", 10), FILE_IO_FAILED);
    }
    EXPECT_EQ(file.GetPosition(), 4);  // follows the bytes that reached the file
    EXPECT_TRUE(file.IsOpen());
}

}  // namespace
