/*
 * Starts the program through the harness on a minimal game and checks that the screen mode held in
 * the configuration, the window, the Direct3D present parameters and the drawn picture agree. The
 * parameterised test writes the mode byte to disk before the start and checks what the program
 * makes of it. The other test switches modes while the save screen is open and follows the
 * captured play picture from memory into a file, into a slot thumbnail and out again. Both work on
 * process-wide globals such as g_SysConfig and g_SysMain, so a harness has to be started before
 * those are checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "graphics/device/rq_gra_system.h"
#include "platform/core/program.h"
#include "platform/d3d/d3dx9.h"
#include "platform/win/win_control.h"
#include "system/data/rq_sys_config.h"
#include "system/display/display_mode.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The smallest game with a system file whose screen-mode byte the test chooses.
class DisplayStartupTest : public ::testing::TestWithParam<int> {
protected:
    // The program folder points at the game while the configuration is written and is emptied
    // again afterwards, so the setting does not outlive the write.
    void SetUp() override {
        // Process id and parameter are both in the name, so parallel runs and the two modes do not
        // share a folder.
        game_ = fs::temp_directory_path() / ("velmora_display_" + std::to_string(::getpid()) + "_" +
                                             std::to_string(GetParam()));
        fs::create_directories(game_);
        ASSERT_TRUE(WriteMinimalGame(game_.string() + "/"));
        plat::SetProgramFolder(game_.string());
        // The global may hold values from an earlier test in this process; after the reset, the
        // mode byte is the one setting chosen here.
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
    // A result equal to the request shows that the loop did not end early.
    EXPECT_EQ(h.Run(3), 3);
    const bool full = GetParam() == 1;
    EXPECT_EQ(g_SysConfig.GetData().screenMode, GetParam());
    EXPECT_EQ(GetDisplayState(), GetParam());
    EXPECT_EQ(plat::WinIsFullScreen(h.Window()), full);
    // Windowed is a Win32 BOOL, so it is compared with zero and not with a bool.
    EXPECT_EQ(g_GraSystem.GetPresentParameters()->Windowed == 0, full);
    if (full) {
        // The picture fills the 1920x1080 desktop at 1.5.
        const plat::Letterbox box = plat::WinCurrentLetterbox(h.Window());
        EXPECT_EQ(box.width, 1920);
        EXPECT_EQ(box.height, 1080);
    } else {
        plat::RECT r;
        ASSERT_TRUE(plat::GetWindowRect(h.Window(), &r));
        // Centred on the same 1920x1080 desktop: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 =
        // 180.
        EXPECT_EQ(r.left, 320);
        EXPECT_EQ(r.top, 180);
    }
    EXPECT_EQ(h.Finish(), 0);
}

// The value serves both as the byte saved and as the state expected: 0 for the window, 1 for full
// screen.
INSTANTIATE_TEST_SUITE_P(ScreenModeByte, DisplayStartupTest, ::testing::Values(0, 1));

// The play screen shows its picture; the save screen, opened from it, a picture of its own.
TEST(DisplaySwitchTest, SwitchingWithTheSaveScreenOpenKeepsThePlayPictureForTheThumbnail) {
    const fs::path game =
        fs::temp_directory_path() / ("velmora_display_switch_" + std::to_string(::getpid()));
    fs::create_directories(game);
    ASSERT_TRUE(WriteMinimalGame(game.string() + "/"));
    std::vector<std::string> log;
    ProbeStage play("6", &log);
    ProbeStage save("7", &log);
    // Two distinct colours let a single pixel tell which stage was drawn. They are given as
    // RRGGBB, and Pixel returns them with an opaque alpha: 0x2060A0 reads back as 0xFF2060A0.
    play.colour = 0x2060A0;
    save.colour = 0x30A050;
    HarnessOptions options;
    options.fixtureFolder = game.string();
    options.probes = {{STAGE_PLAY, &play}, {STAGE_SAVE, &save}};
    Harness h(options);
    ASSERT_TRUE(h.Start());
    g_SysMain.RequestStage(STAGE_PLAY, 1, true);
    h.Run(3);
    ASSERT_EQ(h.Pixel(640, 360), 0xFF2060A0u);

    // The save screen opened from play catches the play picture.
    g_SysMain.RequestStage(STAGE_SAVE, 6, true);
    // Checked before another frame runs: the request itself has to take the capture, while the
    // play picture is still the last one drawn.
    ASSERT_NE(g_SysMain.GetCapture(), nullptr);
    h.Run(3);
    ASSERT_EQ(h.Pixel(640, 360), 0xFF30A050u);

    // Its F key switches to full screen.
    std::vector<uint32_t> before;
    // The whole frame before the switch is the reference for both loops below.
    ASSERT_TRUE(h.ReadBackBuffer(before));
    g_SysMain.SetFullScreen(false);
    const std::string change = h.FilePath("cg/pSaveThumbChange.png");
    EXPECT_TRUE(fs::exists(change));
    // The switch moves the capture from memory to the change file, so the file exists and the
    // pointer is null.
    EXPECT_EQ(g_SysMain.GetCapture(), nullptr);
    EXPECT_EQ(g_GraSystem.GetPresentParameters()->Windowed, plat::FALSE);
    EXPECT_TRUE(plat::WinIsFullScreen(h.Window()));
    EXPECT_EQ(g_SysConfig.GetData().screenMode, 1);
    // Comparing whole frames pass by pass catches even a single blank or rescaled frame, and the
    // assert names the first pass that differs.
    for (int pass = 0; pass < 30; ++pass) {
        h.Run(1);
        std::vector<uint32_t> now;
        ASSERT_TRUE(h.ReadBackBuffer(now));
        ASSERT_EQ(now, before) << "pass " << pass;
    }

    // A slot written now gets the play picture, from the change file.
    g_SysMain.SaveSlotThumbnail(5);
    {
        // Slot 5 is written with three digits, as 005.
        std::ifstream in(h.FilePath("cg/pSaveThumb005.png"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        plat::IDirect3DTexture9* thumb = nullptr;
        ASSERT_EQ(
            plat::D3DXCreateTextureFromFileInMemory(g_GraSystem.GetDevice(), bytes.data(),
                                                    static_cast<plat::UINT>(bytes.size()), &thumb),
            plat::D3D_OK);
        plat::D3DLOCKED_RECT locked;
        ASSERT_EQ(thumb->LockRect(0, &locked, nullptr, plat::D3DLOCK_READONLY), plat::D3D_OK);
        uint32_t pixel = 0;
        // Rows are stepped by Pitch, in bytes, since a row may be padded; at 4 bytes a pixel,
        // column 640 starts 2560 bytes into row 360.
        std::memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + 360 * locked.Pitch + 640 * 4, 4);
        thumb->UnlockRect(0);
        thumb->Release();
        // The play colour, although the save screen's 0x30A050 has been on the back buffer since
        // before the switch.
        EXPECT_EQ(pixel, 0xFF2060A0u);
    }

    // Back to the window, still on the save screen: the frames do not change either.
    g_SysMain.SetWindowed(false);
    EXPECT_FALSE(plat::WinIsFullScreen(h.Window()));
    for (int pass = 0; pass < 30; ++pass) {
        h.Run(1);
        std::vector<uint32_t> now;
        ASSERT_TRUE(h.ReadBackBuffer(now));
        ASSERT_EQ(now, before) << "pass " << pass;
    }
    // Leaving for play deletes the change file.
    g_SysMain.RequestStage(STAGE_PLAY, 7, true);
    // No frame has run since the request, so the file has to go during the request itself.
    EXPECT_FALSE(fs::exists(change));
    EXPECT_EQ(h.Finish(), 0);
    fs::remove_all(game);
}

}  // namespace
