#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "platform/core/program.h"
#include "platform/win/win_control.h"
#include "system/data/rq_sys_config.h"
#include "system/display/display_mode.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The smallest game with a system file whose screen-mode byte the test chooses.
class DisplayStartupTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        game_ = fs::temp_directory_path() / ("velmora_display_" + std::to_string(::getpid()) + "_" +
                                             std::to_string(GetParam()));
        fs::create_directories(game_);
        ASSERT_TRUE(WriteMinimalGame(game_.string() + "/"));
        plat::SetProgramFolder(game_.string());
        g_SysConfig.ResetToFirstStart();
        g_SysConfig.GetData().screenMode = static_cast<uint8_t>(GetParam());
        ASSERT_TRUE(g_SysConfig.WriteFile());
        plat::SetProgramFolder("");
    }
    void TearDown() override { fs::remove_all(game_); }
    fs::path game_;
};

TEST_P(DisplayStartupTest, StartsInTheSavedModeCentredOnTheDesktop) {
    HarnessOptions options;
    options.fixtureFolder = game_.string();
    Harness h(options);
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Run(3), 3);
    const bool full = GetParam() == 1;
    EXPECT_EQ(g_SysConfig.GetData().screenMode, GetParam());
    EXPECT_EQ(GetDisplayState(), GetParam());
    EXPECT_EQ(plat::WinIsFullScreen(h.Window()), full);
    EXPECT_EQ(g_GraSystem.GetPresentParameters()->Windowed == 0, full);
    if (full) {
        // The picture fills the 1920x1080 desktop at 1.5.
        const plat::Letterbox box = plat::WinCurrentLetterbox(h.Window());
        EXPECT_EQ(box.width, 1920);
        EXPECT_EQ(box.height, 1080);
    } else {
        plat::RECT r;
        ASSERT_TRUE(plat::GetWindowRect(h.Window(), &r));
        EXPECT_EQ(r.left, 320);
        EXPECT_EQ(r.top, 180);
    }
    EXPECT_EQ(h.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(ScreenModeByte, DisplayStartupTest, ::testing::Values(0, 1));

}  // namespace
