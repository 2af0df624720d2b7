#include "system/entry/services.h"

#include <cstring>
#include <memory>

#include "base/sound/g_d_sound.h"
#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_other_effect.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/shutdown/shutdown.h"
#include "platform/win/win_user.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "screens/rq_stage_sl_base.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/display/display_mode.h"
#include "system/entry/debug_window_settings.h"
#include "system/entry/win_main.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

// Ends a service and builds it again in the same storage, zeroed first as static storage is
// before its constructor runs: exactly the state before main, including every field added
// later, which a hand-kept list of member resets would miss. The name goes on naming the new
// object, since it is of the same type in the same place.
template <typename Service>
void Rebuild(Service& service) {
    std::destroy_at(&service);
    std::memset(static_cast<void*>(&service), 0, sizeof(Service));
    std::construct_at(&service);
}

}  // namespace

// In reverse start-up order. The movie's threads present into a layer and mix into the sound
// device, so they stop before the layers, the graphics device and the sound device go.
void ReleaseServices() {
    g_DShow.Stop(0);
    g_SysDrawEffect.ReleaseRenderTargets();
    // The screen capture is a texture of the table released below.
    g_SysMain.ReleaseCapture();
    g_2DLayerControl.RemoveAllLayers();
    // A removed layer keeps its texture pointer, which would outlive the texture table below.
    for (int32_t n = 0; n < LAYER_COUNT; ++n) {
        g_2DLayerControl.ClearTexture(n);
    }
    g_TextureControl.ReleaseAll();
    g_SysMain.DeleteStages();
    g_GraSystem.Release();
    // The close path may have destroyed the window already; DestroyWindow then does nothing.
    if (plat::HWND window = g_SysMain.GetWindowHandle()) {
        plat::DestroyWindow(window);
    }
    // Here, not in static destruction, where the mixer and the audio layer may be gone already.
    g_SysMain.ReleaseSound();
}

void ResetServices() {
    ReleaseServices();
    // Start-up order: the system main, the scenario, saves and settings, the define data, the
    // debug windows, text, effects, input, then graphics.
    Rebuild(g_SysMain);
    Rebuild(g_SceMain);
    Rebuild(g_SysSave);
    Rebuild(g_SysConfig);
    Rebuild(g_SceSystem);
    Rebuild(g_SysFlagWindow);
    ResetDebugWindowSettings();
    AllowWindowSettingsWrite(false);
    Rebuild(g_FontControl);
    for (GString& name : g_FontNames) {
        name.Assign("");
    }
    g_FontNameCount = 0;
    Rebuild(g_SysMessage);
    Rebuild(g_SysSelect);
    Rebuild(g_OtherEffect);
    Rebuild(g_UserInterface);
    Rebuild(g_SystemMessageBox);
    g_SaveLoadPage = 0;
    Rebuild(g_InputControl);
    Rebuild(g_TextureControl);
    Rebuild(g_SysDrawEffect);
    Rebuild(g_SysAnime);
    Rebuild(g_2DLayerControl);
    Rebuild(g_GraSystem);
    g_DisplayState = DISPLAY_WINDOW;
    g_FullScreenModeFound = 0;
    Rebuild(g_DShow);
}

void ShutdownServices() {
    ReleaseServices();
    plat::Shutdown();
}
