/*
 * Decides at start-up whether the desktop can run the program and whether full screen can be
 * offered, and keeps that second answer and the current display state in two globals.
 * ProbeDisplayModes has to run before IsFullScreenModeFound means anything. The two Enter
 * functions raise the cover and record the new state, but they touch neither window nor device and
 * do not consult the probe's answer; that is left to the caller.
 */
#include "system/display/display_mode.h"

#include <cstdio>
#include <cstring>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/win/win_user.h"
#include "system/main/rq_sys_main.h"

int32_t g_DisplayState = DISPLAY_WINDOW;
int32_t g_FullScreenModeFound = 0;

namespace {

// Only ever sets the flag, so ProbeDisplayModes clears it first; a failed query or a list without
// a match leaves it 0.
void FindFullScreenMode() {
    plat::DEVMODEA desktop{};
    desktop.dmSize = sizeof(desktop);
    if (!plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &desktop)) {
        return;
    }
    plat::DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    for (plat::DWORD n = 0; plat::EnumDisplaySettingsA(nullptr, n, &mode); ++n) {
        // The plain comparisons come first, so CDS_TEST, which asks whether a mode would work
        // without switching to it, runs just for candidates. The refresh rate is not compared.
        if (mode.dmPelsWidth == 1280 && mode.dmPelsHeight == 720 && mode.dmBitsPerPel == 32 &&
            std::strncmp(mode.dmDeviceName, desktop.dmDeviceName, sizeof(mode.dmDeviceName)) == 0 &&
            plat::ChangeDisplaySettingsA(&mode, plat::CDS_TEST) == plat::DISP_CHANGE_SUCCESSFUL) {
            g_FullScreenModeFound = 1;
            return;
        }
    }
}

}  // namespace

bool ProbeDisplayModes() {
    g_DisplayState = DISPLAY_WINDOW;
    plat::DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    if (!plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &mode)) {
        // Not a desktop too small but none at all: the box could not be shown either.
        std::fputs("no display found: set DISPLAY, or VELMORA_HEADLESS=1 for a headless run\n",
                   stderr);
        return false;
    }
    // One side too short is enough to refuse: 1279x720 fails on its width, 1280x720 passes.
    if (mode.dmPelsWidth < 1280 || mode.dmPelsHeight < 720) {
        // "現在の解像度ではゲームをプレイできません。\r\n1280x720
        // 以上の設定でゲームを起動してください。"
        plat::MessageBoxA(
            nullptr,
            "\x8c\xbb\x8d\xdd\x82\xcc\x89\xf0\x91\x9c\x93\x78\x82\xc5\x82\xcd\x83\x51"
            "\x81\x5b\x83\x80\x82\xf0\x83\x76\x83\x8c\x83\x43\x82\xc5\x82\xab\x82\xdc"
            "\x82\xb9\x82\xf1\x81\x42\r\n1280x720 \x88\xc8\x8f\xe3\x82\xcc\x90\xdd\x92"
            "\xe8\x82\xc5\x83\x51\x81\x5b\x83\x80\x82\xf0\x8b\x4e\x93\xae\x82\xb5\x82"
            "\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42",
            g_SysMain.GetTitle(), plat::MB_OK);
        return false;
    }
    // Reached only on success, so after a false return the flag still holds its earlier value.
    g_FullScreenModeFound = 0;
    FindFullScreenMode();
    return true;
}

int32_t GetDisplayState() {
    return g_DisplayState;
}

bool IsFullScreenModeFound() {
    return g_FullScreenModeFound == 1;
}

int EnterFullScreenState(int /*width*/, int /*height*/) {
    CoverDisplayChange();
    g_DisplayState = DISPLAY_FULL_SCREEN;
    return 1;
}

void EnterWindowState() {
    CoverDisplayChange();
    g_DisplayState = DISPLAY_WINDOW;
}

void CoverDisplayChange() {
    LayerRecord cover{};
    cover.layer = LAYER_DISPLAY_COVER;
    cover.group = GROUP_DISPLAY_COVER;
    cover.width = 1280;
    cover.height = 720;
    cover.srcWidth = 1280;
    cover.srcHeight = 720;
    cover.alpha = 0.0f;
    cover.color = {0.0f, 0.0f, 0.0f, 0.0f};
    cover.visible = 1;
    g_2DLayerControl.SetLayer(cover);
    g_2DLayerControl.FadeInGroup(GROUP_DISPLAY_COVER, 400);
    if (g_DShow.Poll() == 1) {
        g_DShow.Stop(1);
    }
}
