// The switch between the centred window and full screen: the device reset with new present
// parameters, the window placed on its display, and the movie and the buttons put back.
#include <algorithm>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/clock.h"
#include "platform/win/win_user.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/display/display_mode.h"
#include "system/main/rq_sys_main.h"

namespace {

// The current screen rebuilds its buttons for the new mode, and an open box its own.
void AfterSwitch() {
    if (RQStage* stage = g_SysMain.GetStage(g_SysMain.GetStageIndex())) {
        stage->OnScreenModeChanged();
    }
    g_SystemMessageBox.AddButtons();
}

}  // namespace

void RQSysMain::SetFullScreen(bool keepMovie) {
    if (!IsFullScreenModeFound()) {
        return;
    }
    StoreCapture();
    SystemData& data = g_SysConfig.GetData();
    if (data.screenMode == 1) {
        return;
    }
    data.screenMode = 1;
    EnterFullScreenState(screenWidth_, screenHeight_);
    ApplyDisplayMode(keepMovie);
    AfterSwitch();
}

void RQSysMain::SetWindowed(bool keepMovie) {
    StoreCapture();
    SystemData& data = g_SysConfig.GetData();
    if (data.screenMode == 0) {
        return;
    }
    data.screenMode = 0;
    EnterWindowState();
    ApplyDisplayMode(keepMovie);
    AfterSwitch();
}

void RQSysMain::ApplyDisplayMode(bool keepMovie) {
    const int caption = plat::GetSystemMetrics(plat::SM_CYCAPTION);
    g_DShow.Stop(0);

    const int outerWidth = screenWidth_ + 2 * plat::GetSystemMetrics(plat::SM_CXDLGFRAME);
    const int outerHeight = screenHeight_ + 2 * plat::GetSystemMetrics(plat::SM_CYDLGFRAME);
    g_GraSystem.SetBackBufferSize(screenWidth_, screenHeight_);
    plat::D3DPRESENT_PARAMETERS* params = g_GraSystem.GetPresentParameters();
    params->BackBufferWidth = static_cast<plat::UINT>(screenWidth_);
    params->BackBufferHeight = static_cast<plat::UINT>(screenHeight_);
    params->Windowed = g_DisplayState == DISPLAY_WINDOW ? plat::TRUE : plat::FALSE;
    g_GraSystem.ResetDevice();

    // Centred on the desktop of the window's display; a desktop smaller than the window puts
    // it at the top left rather than off screen.
    const int x = (plat::GetSystemMetrics(plat::SM_CXSCREEN) - outerWidth) / 2;
    const int y = (plat::GetSystemMetrics(plat::SM_CYSCREEN) - outerHeight) / 2 - caption;
    plat::SetWindowPos(windowHandle_, plat::HWND_NOTOPMOST, std::max(x, 0), std::max(y, 0),
                       outerWidth, outerHeight + caption, plat::SWP_SHOWWINDOW);
    plat::Sleep(100);

    g_2DLayerControl.FadeOutGroup(GROUP_DISPLAY_COVER, 400, false);

    const SaveRecord& record = *g_SysSave.GetCurrentRecord();
    if (!keepMovie && record.movieName[0] != '\0') {
        PlayMovie(record.movieName.data(), g_DShow.IsLooping() ? 1 : 0, movieLayerMode_);
        SetMovieVolume(g_SysConfig.GetData().volumes.levels[VOLUME_BGM]);
    } else {
        // The cover kept the movie's position for this reopening only.
        g_DShow.ForgetKeptPosition();
    }
    g_GraSystem.BeginFrame();
}
