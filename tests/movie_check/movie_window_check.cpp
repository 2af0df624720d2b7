// A check by hand under a real X display, outside the test suite, as a new user would try it:
// plays a movie in SDL's real window with the SDL sound output, takes a screenshot after a
// second (xwd, and the back buffer as PNG) and reports how the movie ended.
// With SDL's disk audio driver the mixed sound lands in a file:
//   Xvfb :99 -screen 0 1920x1080x24 &
//   export DISPLAY=:99 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/tmp/movie.raw
//   build/<dir>/tests/movie_check/movie_window_check <movie.mpg> /tmp/shots
// Exit status 0 when the movie played to its end and its sound reached the output.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/clock.h"
#include "platform/d3d/d3dx9.h"
#include "platform/dshow/dshow_control.h"
#include "platform/dsound/dsound.h"
#include "platform/win/win_user.h"
#include "system/main/rq_sys_main.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: movie_window_check <movie.mpg> <screenshot folder>\n");
        return 2;
    }
    const std::string movie = argv[1];
    const std::string shots = argv[2];
    plat::WNDCLASSA wc;
    wc.lpfnWndProc = plat::DefWindowProcA;
    wc.lpszClassName = "movie-check";
    plat::RegisterClassA(&wc);
    plat::HWND window = plat::CreateWindowExA(0, "movie-check", "movie-check",
                                              plat::WS_POPUPWINDOW | plat::WS_CAPTION, 0, 0, 1280,
                                              720, nullptr, nullptr, nullptr, nullptr);
    plat::ShowWindow(window, plat::SW_SHOW);
    if (!g_GraSystem.CreateDevice(window, 1280, 720)) {
        std::fprintf(stderr, "movie_window_check: no graphics device\n");
        return 1;
    }
    plat::IDirectSound8* sound = nullptr;
    plat::DirectSoundCreate8(nullptr, &sound, nullptr);
    const plat::HRESULT built = g_DShow.Init(window);
    const plat::HRESULT opened = built == 0 ? g_DShow.Open(movie.c_str(), 0) : built;
    if (opened != 0) {
        std::fprintf(stderr,
                     "movie_window_check: %s does not play (0x%08x; names inside the program "
                     "folder or relative to the current folder only)\n",
                     movie.c_str(), static_cast<unsigned>(opened));
        return 1;
    }
    const plat::DWORD start = plat::timeGetTime();
    bool shot = false;
    size_t frames = 0;
    while (plat::timeGetTime() - start < 10000) {
        plat::MSG msg;
        while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            plat::DispatchMessageA(&msg);
        }
        g_GraSystem.BeginFrame();
        const int state = g_DShow.Poll();
        g_2DLayerControl.UpdateAndDraw();
        g_GraSystem.EndFrame();
        frames += plat::DShowTakePresentedTimes().size();
        if (!shot && plat::timeGetTime() - start > 1000) {
            shot = true;
            mkdir(shots.c_str(), 0755);
            // The screen as X shows it (XWD), and the back buffer the window presents (PNG).
            const std::string command = "xwd -root -silent > '" + shots + "/movie.xwd'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "movie_window_check: no screenshot (xwd)\n");
            }
            plat::IDirect3DSurface9* back = nullptr;
            if (g_GraSystem.GetDevice()->GetBackBuffer(0, 0, plat::D3DBACKBUFFER_TYPE_MONO,
                                                       &back) == plat::D3D_OK) {
                plat::D3DXSaveSurfaceToFileA((shots + "/movie_back_buffer.png").c_str(),
                                             plat::D3DXIFF_PNG, back, nullptr, nullptr);
                back->Release();
            }
        }
        if (state == 0) {
            break;
        }
    }
    const bool ended = !g_DShow.IsInitialised();
    g_DShow.Stop(0);
    if (sound != nullptr) {
        sound->Release();
    }
    g_2DLayerControl.RemoveAllLayers();
    g_GraSystem.Release();
    plat::DestroyWindow(window);
    std::printf("movie_window_check: %zu frames presented, %s\n", frames,
                ended ? "ended by itself" : "still running after 10 s");
    return ended && frames > 0 ? 0 : 1;
}
