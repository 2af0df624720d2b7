/*
 * Checks the launch-mode parser and the reader and writer of DebugWindowSetting.ini. The parser
 * runs over a table of command lines. The file tests work in a folder that SetUp makes and names
 * as the program folder, so the functions under test find their file there, while Put and Get go
 * around them and handle the raw bytes.
 */
#include "system/entry/win_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/program.h"
#include "system/entry/debug_window_settings.h"

namespace {

// Puts what atoi accepts (blanks, a plus sign, trailing text) next to values outside the range;
// the number of eleven digits does not fit an int and must still give 0.
TEST(LaunchModeTest, ReadAsAtoiWithinZeroToEight) {
    const struct {
        const char* line;
        int32_t mode;
    } cases[] = {
        {"", 0},  {"  +5x", 5},   {"\t7", 7}, {"-1", 0}, {"9", 0}, {"99999999999", 0},
        {"8", 8}, {"3 extra", 3}, {"x3", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLaunchMode(c.line), c.mode) << '"' << c.line << '"';
    }
    EXPECT_EQ(ParseLaunchMode(nullptr), 0);
}

class DebugWindowSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("dws_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        plat::SetProgramFolder(folder_.string() + "/");
        // Comes after the folder is set, so the test starts without settings left over from an
        // earlier one.
        ResetDebugWindowSettings();
    }
    void TearDown() override {
        plat::SetProgramFolder("");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path File() const { return folder_ / "DebugWindowSetting.ini"; }
    void Put(const std::string& bytes) { std::ofstream(File(), std::ios::binary) << bytes; }
    std::string Get() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path folder_;
};

TEST_F(DebugWindowSettingsTest, Reader) {
    const std::string longLine(200, 'z');
    const struct {
        const char* name;
        std::string file;
        const char* tag;
        bool loaded;
        int32_t x, y;
    } cases[] = {
        {"pair", "\r\nWINDDW:12\r\nWINDDW:34", kMainWindowTag, true, 12, 34},
        {"negatives", "\r\nWINDDW:-3\r\nWINDDW:-26", kMainWindowTag, true, -3, -26},
        {"no tag", "\r\nFLAGDW:5\r\nFLAGDW:6", kMainWindowTag, true, 7, 8},
        {"tag on the last line keeps y", "\r\nWINDDW:40", kMainWindowTag, true, 40, 8},
        {"short next line keeps y", "\r\nWINDDW:40\r\nab\r\nWINDDW:1", kMainWindowTag, true, 40, 8},
        {"next line of any tag", "SCENDW:1\r\nSCENDW:2\r\nFLAGDW:9", kScenarioWindowTag, true, 1,
         2},
        {"200-byte lines", longLine + "\r\n" + longLine + "\r\nWINDDW:5\r\nWINDDW:6",
         kMainWindowTag, true, 5, 6},
        {"three windows",
         "\r\nSCENDW:1\r\nSCENDW:2\r\nFLAGDW:3\r\nFLAGDW:4\r\nWINDDW:5\r\nWINDDW:6", kFlagWindowTag,
         true, 3, 4},
    };
    for (const auto& c : cases) {
        Put(c.file);
        // 7 and 8 stand for untouched: a coordinate the reader does not find keeps them, as in the
        // row with the tag on the last line, which gives 40 and 8. The reader still answers true
        // there; false is for the missing file below.
        int32_t x = 7;
        int32_t y = 8;
        EXPECT_EQ(ReadDebugWindowPosition(c.tag, &x, &y), c.loaded) << c.name;
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
    std::filesystem::remove(File());
    int32_t x = 7;
    int32_t y = 8;
    EXPECT_FALSE(ReadDebugWindowPosition(kMainWindowTag, &x, &y)) << "no file";
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

TEST_F(DebugWindowSettingsTest, WriterAppendsPairsWhole) {
    // A coordinate takes one line that begins with its line break: -3 needs 2 + 7 + 2 = 11 bytes
    // and -26 needs 12, so this pair is 23 bytes.
    ASSERT_TRUE(WriteDebugWindowPosition(kMainWindowTag, -3, -26));
    EXPECT_EQ(Get(), "\r\nWINDDW:-3\r\nWINDDW:-26");
    ASSERT_TRUE(WriteDebugWindowPosition(kFlagWindowTag, 10, 20));
    EXPECT_EQ(Get(), "\r\nWINDDW:-3\r\nWINDDW:-26\r\nFLAGDW:10\r\nFLAGDW:20");

    // Fill up to near the end: a pair that does not fit leaves the file and the buffer as they
    // were, so no half pair is ever saved.
    while (WriteDebugWindowPosition(kScenarioWindowTag, 1000, 1000)) {
    }
    const std::string full = Get();
    EXPECT_LT(full.size(), kDebugWindowSettingsBytes);
    // The last 13 bytes are one whole line: 2 for the break, 7 for the tag with its colon, 4 for
    // 1000. A line cut short would show here.
    EXPECT_EQ(full.substr(full.size() - 13), "\r\nSCENDW:1000");
    EXPECT_FALSE(WriteDebugWindowPosition(kMainWindowTag, 1, 2));
    EXPECT_EQ(Get(), full);
    // A shorter pair may still fit after a longer one was refused.
    const size_t room = kDebugWindowSettingsBytes - 1 - full.size();
    EXPECT_EQ(WriteDebugWindowPosition(kMainWindowTag, 1, 2), room >= 22u);
}

}  // namespace
