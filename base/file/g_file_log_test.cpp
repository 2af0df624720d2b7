/*
 * Runs a log through a series of appends in a temporary folder and compares the whole file after
 * each one, then checks that a log without a path refuses both kinds of append.
 */
#include "base/file/g_file_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/testing/fs_test_folder.h"

namespace {

TEST(GFileLog, AppendsAndClosesOnEveryCall) {
    TestFolder dir;
    GFileLog log;
    ASSERT_EQ(log.SetPath((dir.Windows() + "compile.log").c_str()), FILE_OK);
    // Setting the path creates nothing; the first append does.
    ASSERT_FALSE(dir.Exists("compile.log"));

    // Each step: the call, its result and the whole file after it.
    struct Step {
        const char* text;  // null: AppendNewlines
        int32_t lineEnds;
        FileResult result;
        const char* file;
    };
    // The rows build on each other, so their order matters: each expected file is the previous one
    // plus what the row adds. A lineEnds of 0 adds one CR LF.
    const Step steps[] = {
        {"first", 1, FILE_OK, "first\r\n"},  // a missing file is created
        {"second", 0, FILE_OK, "first\r\nsecond\r\n"},
        {"", 3, FILE_ZERO_LENGTH, "first\r\nsecond\r\n"},
        {"third", 2, FILE_OK, "first\r\nsecond\r\nthird\r\n\r\n"},
        {nullptr, 0, FILE_OK, "first\r\nsecond\r\nthird\r\n\r\n\r\n"},
    };
    for (const Step& s : steps) {
        const FileResult r =
            s.text != nullptr ? log.AppendLine(s.text, s.lineEnds) : log.AppendNewlines(s.lineEnds);
        EXPECT_EQ(r, s.result) << (s.text ? s.text : "newlines");
        // Checked after the refused empty text as well, where the file had already been opened.
        EXPECT_FALSE(log.IsOpen());
        EXPECT_EQ(dir.Read("compile.log"), s.file);
    }
}

TEST(GFileLog, WithoutPathNothingOpens) {
    GFileLog log;
    EXPECT_EQ(log.AppendLine("x", 1), FILE_OPEN_FAILED);
    EXPECT_EQ(log.AppendNewlines(1), FILE_OPEN_FAILED);
}

}  // namespace
