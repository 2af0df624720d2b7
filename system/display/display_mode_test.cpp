/*
 * Drives the probe and the switches between window and full screen against a scripted desktop,
 * with a window and device handed to the global services. The fixture sets up that state and takes
 * it out of the globals again, since they outlive each test. The tests script a desktop, call the
 * probe or g_SysMain's switch functions, then compare the configuration byte, display state,
 * window, present parameters or sampled pixels. In the fade test the clock is advanced by hand
 * between frames.
 */
#include "system/display/display_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "screens/rq_system_message_box.h"
#include "system/input/rq_input_control.h"
#include "system/main/testing/sys_main_test_env.h"
#include "system/ui/rq_user_interface.h"

namespace {

// Answers 0 and forwards nothing, so messages to this window cannot reach the stage and disturb
// its count.
plat::LRESULT QuietProc(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) {
    return 0;
}

// The counter only grows; a test that runs several cases must zero it before each switch.
class CountingStage : public RQStage {
public:
    void OnScreenModeChanged() override { ++modeChanges; }
    int modeChanges = 0;
};

// The program's window and device on a scripted desktop, the play screen current.
class DisplayTest : public SysMainTest {
protected:
    // The order matters: the desktop is scripted before the window is created on it, the device
    // needs the window, and the stage is registered before its index becomes current. The probe
    // comes last, so each test starts in the window state with the flag already worked out for
    // 1920x1080 at 32 bits.
    void SetUp() override {
        SysMainTest::SetUp();
        // Any device still held goes first, because the one created below has to belong to this
        // fixture's window.
        g_GraSystem.Release();
        Desktop(1920, 1080, {{1920, 1080, 32, 60}});
        plat::WNDCLASSA wc;
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = "display test";
        plat::RegisterClassA(&wc);
        window_ = plat::CreateWindowExA(
            0, wc.lpszClassName, wc.lpszClassName, plat::WS_POPUPWINDOW | plat::WS_CAPTION,
            plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        g_SysMain.SetWindowHandle(window_);
        ASSERT_TRUE(g_GraSystem.CreateDevice(window_, 1280, 720));
        device_ = g_GraSystem.GetDevice();
        g_SysMain.SetStage(STAGE_PLAY, &stage_);
        g_SysMain.SetStageIndex(STAGE_PLAY);
        g_DisplayState = DISPLAY_WINDOW;
        ASSERT_TRUE(ProbeDisplayModes());
        // The confirmation box's sheets, so that its buttons get their hot spots.
        for (const char* sheet : {"spMsgbox", "spMsgboxBase"}) {
            plat::IDirect3DTexture9* t = nullptr;
            ASSERT_EQ(device_->CreateTexture(1024, 1024, 1, 0, plat::D3DFMT_A8R8G8B8,
                                             plat::D3DPOOL_MANAGED, &t, nullptr),
                      plat::D3D_OK);
            const std::string path = std::string(g_SysMain.GetExeDir()) + "cg\\" + sheet + ".png";
            ASSERT_EQ(plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, t, nullptr),
                      plat::D3D_OK);
            // The texture only serves to write the PNG file, so its reference is dropped as soon
            // as the file is saved.
            t->Release();
        }
    }
    // stage_ is a member of the fixture and dies with it, so g_SysMain must let go of the pointer
    // here. The display globals go back to their initial values for the next test.
    void TearDown() override {
        g_SystemMessageBox.Close();
        g_UserInterface.RemoveAll();
        g_InputControl.ClearHotSpots();
        g_SysMain.SetStage(STAGE_PLAY, nullptr);
        g_SysMain.SetWindowHandle(nullptr);
        g_DisplayState = DISPLAY_WINDOW;
        g_FullScreenModeFound = 0;
        SysMainTest::TearDown();
    }
    // Sets the current desktop and the list of modes separately; the list need not contain the
    // desktop's own mode.
    static void Desktop(int w, int h, std::vector<plat::DisplayModeEntry> modes,
                        uint32_t bitsPerPixel = 32) {
        plat::WinHeadlessSetDesktop(w, h, bitsPerPixel);
        plat::WinHeadlessSetModes(modes);
    }
    // Takes the corner of the whole window rectangle in screen coordinates, which is what the
    // expected origins are compared with.
    plat::POINT ClientOrigin() {
        plat::RECT r;
        plat::GetWindowRect(window_, &r);
        return {r.left, r.top};
    }
    bool PresentedWindowed() { return g_GraSystem.GetPresentParameters()->Windowed != 0; }
    // Draws one frame, then samples it on a grid of 8 by 8 points: x runs from 0 to 1120 in steps
    // of 160, y from 0 to 630 in steps of 90. Two results are equal when all 64 samples match.
    std::vector<uint32_t> Frame() {
        g_GraSystem.BeginFrame();
        g_2DLayerControl.UpdateAndDraw();
        g_GraSystem.EndFrame();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 720; y += 90) {
            for (int x = 0; x < 1280; x += 160) {
                plat::IDirect3DSurface9* back = nullptr;
                device_->GetBackBuffer(0, 0, plat::D3DBACKBUFFER_TYPE_MONO, &back);
                plat::D3DLOCKED_RECT locked;
                // A lock that fails leaves this at 0, so the sample then reads as black.
                uint32_t v = 0;
                if (back->LockRect(&locked, nullptr, plat::D3DLOCK_READONLY) == 0) {
                    // Rows are stepped by Pitch, which may exceed 1280 * 4 bytes; a pixel takes 4
                    // bytes.
                    std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4,
                                4);
                    back->UnlockRect();
                }
                back->Release();
                // The top byte is masked off, so only the three colour channels take part in
                // comparisons.
                pixels.push_back(v & 0xFFFFFFu);
            }
        }
        return pixels;
    }

    plat::HWND window_ = nullptr;
    CountingStage stage_;
};

TEST_F(DisplayTest, TheProbeFindsA1280x720ModeOfTheDesktopsDisplay) {
    // Full screen scales the picture into the desktop's own mode, so a 32-bit desktop of at
    // least 1280x720 always counts; on a desktop of another depth only a listed 32-bit mode does.
    const struct {
        const char* name;
        int w, h;
        uint32_t desktopBits;
        std::vector<plat::DisplayModeEntry> modes;
        bool found;
    } cases[] = {
        {"1920x1080, its own mode only", 1920, 1080, 32, {{1920, 1080, 32, 60}}, true},
        {"1280x720", 1280, 720, 32, {{1280, 720, 32, 60}}, true},
        {"no 1280x720 listed", 1920, 1080, 32, {{1920, 1080, 32, 60}, {1600, 900, 32, 60}}, true},
        {"16 bpp entry", 1920, 1080, 32, {{1280, 720, 16, 60}, {1920, 1080, 32, 60}}, true},
        {"only 16-bit modes", 1920, 1080, 16, {{1920, 1080, 16, 60}, {1280, 720, 16, 60}}, false},
        {"16-bit desktop, no 1280x720",
         1920,
         1080,
         16,
         {{1920, 1080, 16, 60}, {1600, 900, 32, 60}},
         false},
        {"16-bit desktop, a 32-bit 1280x720 mode",
         1920,
         1080,
         16,
         {{1920, 1080, 16, 60}, {1280, 720, 32, 60}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop(c.w, c.h, c.modes, c.desktopBits);
        // Both globals start with the opposite of the expected result. A case that expects no mode
        // begins with the flag at 1, so a probe that forgot to clear it would fail here.
        g_FullScreenModeFound = c.found ? 0 : 1;
        g_DisplayState = DISPLAY_FULL_SCREEN;
        EXPECT_TRUE(ProbeDisplayModes());
        EXPECT_EQ(IsFullScreenModeFound(), c.found);
        EXPECT_EQ(GetDisplayState(), DISPLAY_WINDOW);
    }
    // Emptied first, so the count of 1 below belongs to this probe alone. The desktop is one pixel
    // too narrow and just high enough, which tests the width limit by itself.
    plat::WinClearRecordedMessageBoxes();
    Desktop(1279, 720, {{1279, 720, 32, 60}});
    EXPECT_FALSE(ProbeDisplayModes());
    EXPECT_EQ(plat::WinRecordedMessageBoxes().size(), 1u);
}

TEST_F(DisplayTest, WithoutAFullScreenModeNothingSwitches) {
    Desktop(1920, 1080, {{1920, 1080, 16, 60}}, 16);
    // The probe itself succeeds, as the size is sufficient; only the flag stays 0, and that is the
    // condition under test.
    ASSERT_TRUE(ProbeDisplayModes());
    ASSERT_FALSE(IsFullScreenModeFound());
    g_SysMain.SetFullScreen(false);
    EXPECT_EQ(g_SysConfig.GetData().screenMode, 0);
    EXPECT_EQ(GetDisplayState(), DISPLAY_WINDOW);
    EXPECT_FALSE(plat::WinIsFullScreen(window_));
    EXPECT_EQ(stage_.modeChanges, 0);
}

// Each row gives the state before, the switch asked for and whether it should take effect. Asking
// for the state already in force must leave the device state, the stage and the buttons alone, yet
// still deal with a capture.
TEST_F(DisplayTest, SwitchesResetTheDeviceStoreTheCaptureAndRebuildTheButtons) {
    const struct {
        const char* name;
        bool toFullScreen;
        uint8_t byteBefore;
        bool capture;
        bool switches;
    } cases[] = {
        {"to full screen", true, 0, false, true},
        {"to full screen with a capture", true, 0, true, true},
        {"already full screen", true, 1, true, false},
        {"to the window", false, 1, true, true},
        {"already the window", false, 0, false, false},
    };
    g_SysConfig.GetData().confirmDialogs = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state before: the byte, the display state and the device agree.
        g_SysConfig.GetData().screenMode = c.byteBefore;
        // The configuration byte and DisplayState share their values, 0 for the window and 1 for
        // full screen, so one number sets both.
        g_DisplayState = c.byteBefore;
        // The parameters are changed before ResetDevice because a reset is what applies them.
        g_GraSystem.GetPresentParameters()->Windowed = c.byteBefore == 0 ? plat::TRUE : plat::FALSE;
        g_GraSystem.ResetDevice();
        // Without this, the file written by one case would still be there for the next and spoil
        // its check.
        std::filesystem::remove(folders_.Exe("cg/pSaveThumbChange.png"));
        if (c.capture) {
            g_SysMain.CaptureBackBuffer();
            ASSERT_NE(g_SysMain.GetCapture(), nullptr);
        }
        ASSERT_TRUE(g_SystemMessageBox.Open(CONFIRM_QUIT));
        // As a screen's rebuild does: every widget goes, and the open box must add its own again.
        g_UserInterface.RemoveAll();
        g_InputControl.ClearHotSpots();
        stage_.modeChanges = 0;

        if (c.toFullScreen) {
            g_SysMain.SetFullScreen(false);
        } else {
            g_SysMain.SetWindowed(false);
        }
        // "to the window" switches, so it ends at 0; "already full screen" does not, so it keeps
        // its byte of 1.
        const int after = c.switches ? (c.toFullScreen ? 1 : 0) : c.byteBefore;
        EXPECT_EQ(g_SysConfig.GetData().screenMode, after);
        EXPECT_EQ(GetDisplayState(), after);
        EXPECT_EQ(PresentedWindowed(), after == 0);
        EXPECT_EQ(plat::WinIsFullScreen(window_), after == 1);
        // A pending capture goes to the change file even when nothing switches.
        EXPECT_EQ(FileExists(folders_.Exe("cg/pSaveThumbChange.png")), c.capture);
        EXPECT_EQ(g_SysMain.GetCapture(), nullptr);
        EXPECT_EQ(stage_.modeChanges, c.switches ? 1 : 0);
        // The hot spots were cleared after the box opened, so they are enabled only if the switch
        // made the box add them again.
        EXPECT_EQ(g_InputControl.GetHotSpot(DIALOG_YES)->enabled != 0, c.switches);
        EXPECT_EQ(g_InputControl.GetHotSpot(DIALOG_NO)->enabled != 0, c.switches);
        g_SystemMessageBox.Close();
    }
}

// The origin is half of what 1280x720 leaves over: on 2560x1440 that is (2560 - 1280) / 2 = 640
// and (1440 - 720) / 2 = 360.
TEST_F(DisplayTest, TheWindowIsCentredOnItsDesktop) {
    const struct {
        int w, h;
        plat::POINT origin;
    } cases[] = {{1920, 1080, {320, 180}}, {1280, 720, {0, 0}}, {2560, 1440, {640, 360}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Desktop(c.w, c.h, {{static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h), 32, 60}});
        g_SysMain.ApplyDisplayMode(false);
        EXPECT_EQ(ClientOrigin().x, c.origin.x);
        EXPECT_EQ(ClientOrigin().y, c.origin.y);
    }
    // Full screen keeps the window where it was placed; the picture is letterboxed.
    Desktop(1920, 1080, {{1920, 1080, 32, 60}});
    // Places the window anew, since the loop's last case left it at 640, 360.
    g_SysMain.ApplyDisplayMode(false);
    g_SysMain.SetFullScreen(false);
    EXPECT_TRUE(plat::WinIsFullScreen(window_));
    g_SysMain.SetWindowed(false);
    EXPECT_EQ(ClientOrigin().x, 320);
    EXPECT_EQ(ClientOrigin().y, 180);
}

TEST_F(DisplayTest, TheCoverNeverShowsAndIsDoneAfterItsFade) {
    LayerRecord picture{};
    picture.layer = 600;
    picture.group = GROUP_SCENE;
    picture.width = 1280;
    picture.height = 720;
    picture.srcWidth = 1280;
    picture.srcHeight = 720;
    picture.alpha = 1.0f;
    picture.color = {40.0f, 120.0f, 200.0f, 255.0f};
    picture.visible = 1;
    ASSERT_TRUE(g_2DLayerControl.SetLayer(picture));
    const std::vector<uint32_t> before = Frame();
    // A black picture would look the same under a black cover, so the comparison needs a sample
    // that is not 0.
    ASSERT_NE(before[0], 0u);
    const uint32_t start = plat::timeGetTime();
    g_SysMain.SetFullScreen(false);
    // The switch's own sleep moved the clock.
    EXPECT_GE(plat::timeGetTime() - start, 100u);
    // 30 frames of 16 ms make 480 ms, longer than the 400 ms fade, so the group must be idle after
    // the loop.
    for (int frame = 0; frame < 30; ++frame) {
        EXPECT_EQ(Frame(), before) << "frame " << frame;
        plat::AdvanceManualClock(16);
    }
    EXPECT_FALSE(g_2DLayerControl.IsGroupBusy(GROUP_DISPLAY_COVER));
    g_SysMain.SetWindowed(false);
    for (int frame = 0; frame < 30; ++frame) {
        EXPECT_EQ(Frame(), before) << "frame " << frame;
        plat::AdvanceManualClock(16);
    }
    EXPECT_FALSE(g_2DLayerControl.IsGroupBusy(GROUP_DISPLAY_COVER));
}

}  // namespace
