/*
 * Feeds small texts to GFileAnalyze and checks the tokens, line numbers and result codes that come
 * back. Most texts are put straight into the inherited memory buffer by a helper; the last test
 * loads a file from a temporary folder instead. Each test then draws tokens in order, since every
 * call continues where the one before it stopped.
 */
#include "base/file/g_file_analyze.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/fs/testing/fs_test_folder.h"

namespace {

// Works for a non-empty text: with zero bytes Alloc leaves no buffer and the Seek would give
// FILE_NO_BUFFER.
void SetText(GFileMem& file, const std::string& bytes) {
    ASSERT_EQ(file.Alloc(static_cast<uint32_t>(bytes.size())), FILE_OK);
    std::memcpy(file.GetBuffer(), bytes.data(), bytes.size());
    ASSERT_EQ(file.Seek(0), FILE_OK);
}

TEST(GFileAnalyze, SourceLinesWithLfAsOnlySeparator) {
    GFileAnalyze lines;
    ASSERT_EQ(lines.SetSeparators("\n"), FILE_OK);
    SetText(lines, "a b\r\n\nc,d");
    std::array<char, 16> dst{};
    ASSERT_EQ(lines.NextToken(dst), FILE_OK);
    EXPECT_STREQ(dst.data(), "a b\r");
    EXPECT_EQ(lines.GetLine(), 0);
    ASSERT_EQ(lines.NextToken(dst), FILE_OK);
    EXPECT_STREQ(dst.data(), "c,d");
    EXPECT_EQ(lines.GetLine(), 2);
    EXPECT_EQ(lines.NextToken(dst), FILE_END);
    EXPECT_STREQ(dst.data(), "");
}

TEST(GFileAnalyze, RefusesWithoutDestinationTextOrSeparators) {
    GFileAnalyze t;
    std::array<char, 4> dst{'x', 'x', 'x', 0};
    EXPECT_EQ(t.NextToken(dst), FILE_NOT_READY);
    EXPECT_STREQ(dst.data(), "");
    SetText(t, "abc");
    EXPECT_EQ(t.NextToken(std::span<char>()), FILE_NULL_ARGUMENT);
    // A refused separator set leaves the current one in force, as the next token shows.
    EXPECT_EQ(t.SetSeparators(nullptr), FILE_NULL_ARGUMENT);
    EXPECT_EQ(t.NextToken(dst), FILE_OK);
    EXPECT_STREQ(dst.data(), "abc");
}

TEST(GFileAnalyze, CutsAnOverlongTokenOnACharacterBoundary) {
    GFileAnalyze t;
    // "あいう" is 6 bytes; a span of 6 keeps 5 bytes, so only "あい" fits whole.
    SetText(t, "\x82\xA0\x82\xA2\x82\xA4 z");
    std::array<char, 6> dst{};
    ASSERT_EQ(t.NextToken(dst), FILE_OK);
    EXPECT_STREQ(dst.data(), "\x82\xA0\x82\xA2");
    EXPECT_TRUE(t.TokenWasCut());
    // The rest of the cut token has been skipped, so this call gives "z" and not the third
    // character.
    ASSERT_EQ(t.NextTokenBounded(dst), FILE_OK);
    EXPECT_STREQ(dst.data(), "z");
    EXPECT_FALSE(t.TokenWasCut());
}

TEST(GFileAnalyze, LoadReadsFromTheTop) {
    TestFolder dir;
    dir.Write("sce.txt", "one two");
    GFileAnalyze t;
    std::array<char, 8> dst{};
    const std::string path = dir.Windows() + "sce.txt";
    ASSERT_EQ(t.Load(path.c_str()), FILE_OK);
    ASSERT_EQ(t.NextToken(dst), FILE_OK);
    // The text has a single line, so a line number other than 0 is planted to show that Load
    // resets it.
    t.SetLine(7);
    ASSERT_EQ(t.Load(path.c_str()), FILE_OK);
    EXPECT_EQ(t.GetLine(), 0);
    ASSERT_EQ(t.NextToken(dst), FILE_OK);
    EXPECT_STREQ(dst.data(), "one");
    EXPECT_EQ(t.Load((dir.Windows() + "missing.txt").c_str()), FILE_OPEN_FAILED);
}

}  // namespace
