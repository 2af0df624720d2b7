/*
 * Checks GFileText on small buffers whose sizes put writes just inside or just outside the limit,
 * and on files saved to and loaded from a test folder. Writing and reading share one cursor, so
 * tests set it back to 0 before reusing a buffer. Expected counts and columns always refer to the
 * bytes before that cursor.
 */
#include "base/file/g_file_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/fs/testing/fs_test_folder.h"

namespace {

// Fills a text buffer with exactly these bytes, cursor at 0.
void SetBytes(GFileText& text, const std::string& bytes) {
    // The buffer is exactly as large as the text, so the end of the text and GetBufferSize()
    // coincide for the read tests.
    ASSERT_EQ(text.Alloc(static_cast<uint32_t>(bytes.size())), FILE_OK);
    std::memcpy(text.GetBuffer(), bytes.data(), bytes.size());
    ASSERT_EQ(text.SetCursor(0), FILE_OK);
}

TEST(GFileText, WritesAlwaysLeaveOneByteFree) {
    GFileText text;
    ASSERT_EQ(text.AllocZeroed(10), FILE_OK);
    // Ten bytes would use the whole buffer. The write is refused as a whole and the cursor does
    // not move.
    EXPECT_EQ(text.WriteText("0123456789"), FILE_END);
    EXPECT_EQ(text.GetCursor(), 0u);

    EXPECT_EQ(text.WriteText("012345678"), FILE_OK);
    // Nine bytes are used, and two more would make 11.
    EXPECT_EQ(text.WriteNewlines(1), FILE_END);
    EXPECT_EQ(text.GetCursor(), 9u);

    ASSERT_EQ(text.SetCursor(0), FILE_OK);
    EXPECT_EQ(text.WriteText("0123456"), FILE_OK);
    // 7 + 2 = 9 is the most a buffer of 10 accepts.
    EXPECT_EQ(text.WriteNewlines(1), FILE_OK);
    EXPECT_EQ(text.GetCursor(), 9u);
    EXPECT_EQ(std::memcmp(text.GetBuffer(), "0123456\r\n", 9), 0);

    // A line whose text fits but whose line end does not keeps the text.
    ASSERT_EQ(text.SetCursor(0), FILE_OK);
    // The text ends at 8, but 8 + 2 = 10 would take the byte that must stay free.
    EXPECT_EQ(text.WriteLine("01234567"), FILE_END);
    EXPECT_EQ(text.GetCursor(), 8u);
}

TEST(GFileText, SavesTheTextWrittenSoFar) {
    TestFolder dir;
    const std::string path = dir.Windows() + "out.ini";
    GFileText text;
    ASSERT_EQ(text.AllocZeroed(100), FILE_OK);
    ASSERT_EQ(text.WriteNewlines(1), FILE_OK);
    ASSERT_EQ(text.WriteLine("a=1"), FILE_OK);
    ASSERT_EQ(text.Save(path.c_str()), FILE_OK);
    // Of the 100 allocated bytes, just the 2 + 3 + 2 = 7 before the cursor reach the file.
    EXPECT_EQ(dir.Read("out.ini"), "\r\na=1\r\n");

    GFileText empty;
    ASSERT_EQ(empty.AllocZeroed(10), FILE_OK);
    EXPECT_EQ(empty.Save((dir.Windows() + "empty.ini").c_str()), FILE_ZERO_LENGTH);
}

TEST(GFileText, ReadsLinesAndPieces) {
    struct Case {
        std::string bytes;
        size_t span;
        // A null entry ends a list with fewer than four lines.
        std::array<const char*, 4> lines;  // then the cursor is at the size
    };
    // The third case has room for 2 bytes and the NUL, so "abcde" comes back as "ab", "cd" and
    // "e"; the last piece also passes the line break.
    const Case cases[] = {
        {"ab\r\ncd\r\n", 10, {"ab", "cd", "", nullptr}},
        {"ab\r\ncd\r", 10, {"ab", "cd", "", nullptr}},  // a bare CR at the end
        {"abcde\r\n", 3, {"ab", "cd", "e", ""}},        // pieces of at most 2 bytes
    };
    for (const Case& c : cases) {
        GFileText text;
        SetBytes(text, c.bytes);
        // The filler makes a missing NUL visible in the comparison.
        std::string dst(c.span, 'x');
        for (const char* line : c.lines) {
            if (line == nullptr) {
                break;
            }
            const char* got = text.ReadLine(dst);
            ASSERT_EQ(got, dst.data()) << c.bytes;
            EXPECT_STREQ(got, line) << c.bytes;
        }
        EXPECT_EQ(text.GetCursor(), text.GetBufferSize()) << c.bytes;
        EXPECT_STREQ(text.ReadLine(dst), "") << "the end gives an empty line, not null";
    }

    GFileText none;
    std::array<char, 4> dst{};
    EXPECT_EQ(none.ReadLine(dst), nullptr);
    GFileText text;
    SetBytes(text, "ab");
    EXPECT_EQ(text.ReadLine(std::span<char>()), nullptr);
}

TEST(GFileText, ColumnPaddingAndLineCount) {
    GFileText text;
    EXPECT_EQ(text.GetColumn(), FILE_NO_BUFFER);
    EXPECT_EQ(text.GetLineCount(), FILE_NO_BUFFER);
    EXPECT_EQ(text.PadToColumn(4), FILE_NO_BUFFER);

    ASSERT_EQ(text.AllocZeroed(64), FILE_OK);
    ASSERT_EQ(text.WriteText("abcde"), FILE_OK);
    EXPECT_EQ(text.GetColumn(), 5);
    EXPECT_EQ(text.PadToColumn(8), FILE_OK);
    EXPECT_EQ(text.GetCursor(), 8u);
    EXPECT_EQ(std::memcmp(text.GetBuffer(), "abcde   ", 8), 0);
    // Moving back from 8 to 2 erases nothing. The line break that follows overwrites "cd" and
    // leaves the cursor right behind its LF, hence column 0.
    EXPECT_EQ(text.PadToColumn(2), FILE_OK);
    EXPECT_EQ(text.GetCursor(), 2u);
    ASSERT_EQ(text.WriteNewlines(1), FILE_OK);
    EXPECT_EQ(text.GetColumn(), 0);

    // The count follows every kind of write and cursor move, not only WriteText.
    ASSERT_EQ(text.SetCursor(0), FILE_OK);
    ASSERT_EQ(text.WriteLine("x"), FILE_OK);
    ASSERT_EQ(text.WriteLine("y"), FILE_OK);
    ASSERT_EQ(text.WriteNewlines(1), FILE_OK);
    EXPECT_EQ(text.GetLineCount(), 3);
    // The text is 3 + 3 + 2 = 8 bytes long, so the cursor lands on 4, behind "y", with one break
    // before it.
    ASSERT_EQ(text.MoveCursor(-4), FILE_OK);
    EXPECT_EQ(text.GetLineCount(), 1);
    // The column is 1 here, so nine spaces are written over the later line breaks. The count must
    // stay 1.
    ASSERT_EQ(text.PadToColumn(10), FILE_OK);
    EXPECT_EQ(text.GetLineCount(), 1);
}

TEST(GFileText, LoadStartsAtTheTopEvenForTheSameSize) {
    TestFolder dir;
    dir.Write("a.ini", "one\r\ntwo\r\n");
    const std::string path = dir.Windows() + "a.ini";
    GFileText text;
    std::array<char, 201> line{};
    ASSERT_EQ(text.Load(path.c_str()), FILE_OK);
    EXPECT_STREQ(text.ReadLine(line), "one");
    // The first ReadLine left the cursor at 5; if loading kept it, the next line would be "two".
    ASSERT_EQ(text.Load(path.c_str()), FILE_OK);
    EXPECT_STREQ(text.ReadLine(line), "one");
    EXPECT_EQ(text.GetLineCount(), 1);
}

}  // namespace
