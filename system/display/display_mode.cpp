#include "system/display/display_mode.h"

#include "platform/win/win_user.h"
#include "system/main/rq_sys_main.h"

int32_t g_DisplayState = DISPLAY_WINDOW;
int32_t g_FullScreenModeFound = 0;

namespace {

void FindFullScreenMode() {}  // PENDING

}  // namespace

bool ProbeDisplayModes() {
    g_DisplayState = DISPLAY_WINDOW;
    plat::DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    if (plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &mode) &&
        (mode.dmPelsWidth < 1280 || mode.dmPelsHeight < 720)) {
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
