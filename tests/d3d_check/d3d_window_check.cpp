// A check by hand under a real X display, outside the test suite: opens the
// window, shows a test picture, feeds keys and clicks through XTest and prints the messages
// that arrive, switches to full screen and back, and takes a screenshot of each stage with
// ImageMagick's `import` when it is installed. Exit status 0 when every expected message came.
//
// Full screen needs a window manager on the display (bare Xvfb leaves the window its size):
//   Xvfb :99 -screen 0 1920x1080x24 &
//   DISPLAY=:99 openbox &
//   DISPLAY=:99 build/<dir>/tests/d3d_check/d3d_window_check /tmp/shots
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/win/win_control.h"
#include "platform/win/win_user.h"

using namespace plat;

namespace {

// Messages in the order CheckProc receives them. main empties the list just before it sends input,
// so that messages from creation and the first frames do not count, and scans it afterwards.
std::vector<MSG> g_seen;

// Records first, then hands the message to DefWindowProcA, so watching does not change the default
// handling. The time and point fields stay zero, since the check reads just the message and its
// parameters.
LRESULT CheckProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(MSG{hwnd, msg, wParam, lParam, 0, {}});
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// XTest through dlopen: the development headers are not needed for a check tool.
struct FakeInput {
    // Set by Open. Key and Click pass it on without a test, so they may be called only after Open
    // returned true.
    void* display = nullptr;
    // The signatures repeat Xlib's and XTest's C declarations, with void* for Display* and int for
    // Bool. A wrong argument type would compile and fail at run time, because dlsym checks
    // nothing.
    void* (*openDisplay)(const char*) = nullptr;
    unsigned char (*keysymToKeycode)(void*, unsigned long) = nullptr;
    int (*key)(void*, unsigned, int, unsigned long) = nullptr;
    int (*button)(void*, unsigned, int, unsigned long) = nullptr;
    int (*motion)(void*, int, int, int, unsigned long) = nullptr;
    int (*flush)(void*) = nullptr;

    // Returns false when a library, a symbol or the display is missing. main then skips the input
    // stage but still draws the other ones, and ends with status 2 because inputOk stays false.
    bool Open() {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (x11 == nullptr || xtst == nullptr)
            return false;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(x11, "XOpenDisplay"));
        keysymToKeycode =
            reinterpret_cast<decltype(keysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
        key = reinterpret_cast<decltype(key)>(dlsym(xtst, "XTestFakeKeyEvent"));
        button = reinterpret_cast<decltype(button)>(dlsym(xtst, "XTestFakeButtonEvent"));
        motion = reinterpret_cast<decltype(motion)>(dlsym(xtst, "XTestFakeMotionEvent"));
        // Every pointer is tested before the first call through one of them, since dlsym gives
        // null for a name it cannot find.
        if (!openDisplay || !keysymToKeycode || !flush || !key || !button || !motion)
            return false;
        // A null name makes Xlib take the display from the DISPLAY variable.
        display = openDisplay(nullptr);
        return display != nullptr;
    }
    // XTest presses physical keys, so the keysym is first turned into the keycode of the current
    // keyboard map. Press (1) and release (0) follow without delay. Xlib buffers requests, and
    // without the flush they could stay in this process while main waits for the messages.
    void Key(unsigned long keysym) {
        const unsigned code = keysymToKeycode(display, keysym);
        key(display, code, 1, 0);
        key(display, code, 0, 0);
        flush(display);
    }
    // The position is in root window coordinates, so callers add the window's corner; screen -1
    // means the one the pointer is on. The motion comes first because a button event takes place
    // where the pointer is. Button 1 is the left one.
    void Click(int x, int y) {
        motion(display, -1, x, y, 0);
        button(display, 1, 1, 0);
        button(display, 1, 0, 0);
        flush(display);
    }
};

// The field order must match the FVF that main sets: XYZRHW, diffuse colour, one texture
// coordinate pair. That is 16 + 4 + 8 = 28 bytes, the stride given to DrawPrimitiveUP.
struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
};

// Empties the queue without waiting. It has to run between frames, or the input would not reach
// CheckProc.
void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void DrawPicture(IDirect3DDevice9* device, IDirect3DTexture9* picture) {
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000,
                  1.0f, 0);
    device->SetTexture(0, picture);
    // Direct3D 9 puts pixel centres at whole coordinates, so the quad is shifted by half a pixel.
    // Pixel 0 then samples u = 0.5 / 1280, the middle of the first texel, and the one-pixel border
    // stays sharp.
    const V quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                       {1279.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                       {1279.5f, 719.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                       {-0.5f, 719.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
    // The fan gives the triangles 0-1-2 and 0-2-3.
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Messages are handled before each frame. Nothing here sleeps, so count is a number of frames and
// not a fixed time.
void Frames(IDirect3DDevice9* device, IDirect3DTexture9* picture, int count) {
    for (int i = 0; i < count; ++i) {
        Pump();
        DrawPicture(device, picture);
    }
}

// Grabs the root window, so the shot shows the desktop around the window too. A failure is only
// printed and does not change the exit status. The folder must exist already.
void Shot(const std::string& folder, const char* name) {
    const std::string command = "import -window root '" + folder + "/" + name + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        std::printf("no screenshot (%s)\n", name);
}

}  // namespace

// Exits 1 when there is no window or device, and 2 when an input message was missed, XTest could
// not be used or the last Present failed.
int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    WinSetHeadless(false);
    WNDCLASSA wc;
    wc.lpfnWndProc = CheckProc;
    wc.lpszClassName = "Velmora check";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, "Velmora check", "Velmora check",
                        WS_POPUPWINDOW | WS_CAPTION | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (hwnd == nullptr) {
        std::printf("no window\n");
        return 1;
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    // Fake keys go to the window that has the focus, as real ones do.
    SetFocus(hwnd);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // Kept for the whole run: both later Resets reuse it and change only Windowed, so the back
    // buffer stays 1280x720 in full screen.
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1280;
    p.BackBufferHeight = 720;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.hDeviceWindow = hwnd;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                          &device) != D3D_OK)
        return 1;
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    // Test picture: a gradient, a one-pixel white border, a red square at (100, 100).
    IDirect3DTexture9* picture = nullptr;
    // A managed texture survives Reset, so the picture is filled once and drawn in all three
    // stages.
    device->CreateTexture(1280, 720, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr);
    D3DLOCKED_RECT lr;
    picture->LockRect(0, &lr, nullptr, 0);
    auto* px = static_cast<uint32_t*>(lr.pBits);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            // Dividing by 1279 and 719 makes the last column and row reach 255: x = 0 gives red 0,
            // 640 gives 127 and 1279 gives 255.
            uint32_t c = D3DCOLOR_XRGB(x * 255 / 1279, y * 255 / 719, 96);
            if (x == 0 || y == 0 || x == 1279 || y == 719)
                c = 0xFFFFFFFF;
            if (x >= 100 && x < 200 && y >= 100 && y < 200)
                c = 0xFFFF0000;
            px[y * 1280 + x] = c;
        }
    }
    picture->UnlockRect(0);

    Frames(device, picture, 30);
    Shot(folder, "1-window.png");

    RECT rect;
    // The input check counts on this corner being the corner of the client area, since a click at
    // left + 640 must arrive with x 640.
    GetWindowRect(hwnd, &rect);
    FakeInput input;
    bool inputOk = input.Open();
    if (inputOk) {
        g_seen.clear();
        // The pointer is first put somewhere else, so that the move to (640, 360) is a real change
        // and produces a motion event even if the pointer was already there.
        input.motion(input.display, -1, rect.left + 100, rect.top + 100, 0);
        input.flush(input.display);
        Frames(device, picture, 5);
        input.Click(rect.left + 640, rect.top + 360);
        input.Key(0x61);    // XK_a
        input.Key(0xFF0D);  // XK_Return
        input.Key(0xFFC1);  // XK_F4
        // The events go through the X server and come back later, so frames are pumped for a while
        // before the list is read.
        for (int i = 0; i < 30; ++i) {
            Frames(device, picture, 1);
        }
        // Each flag needs one matching message; their order and additional messages do not matter.
        bool move = false, down = false, up = false, a = false, enter = false, f4 = false;
        for (const MSG& m : g_seen) {
            std::printf("message 0x%04x wParam %lu x %d y %d\n", m.message,
                        static_cast<unsigned long>(m.wParam), GET_X_LPARAM(m.lParam),
                        GET_Y_LPARAM(m.lParam));
            if (m.message == WM_MOUSEMOVE && GET_X_LPARAM(m.lParam) == 640 &&
                GET_Y_LPARAM(m.lParam) == 360)
                move = true;
            if (m.message == WM_LBUTTONDOWN && GET_X_LPARAM(m.lParam) == 640 &&
                (m.wParam & MK_LBUTTON))
                down = true;
            if (m.message == WM_LBUTTONUP)
                up = true;
            // Virtual key codes of letters are the capitals, so the keysym of a small a is
            // expected as 'A'.
            if (m.message == WM_KEYDOWN && m.wParam == 'A')
                a = true;
            if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN)
                enter = true;
            if (m.message == WM_KEYDOWN && m.wParam == VK_F4)
                f4 = true;
        }
        // From here inputOk no longer means that XTest opened but that all six messages came.
        inputOk = move && down && up && a && enter && f4;
        std::printf("input %s\n", inputOk ? "as expected" : "MISSING");
    } else {
        std::printf("XTest not available: input not checked\n");
    }

    p.Windowed = FALSE;
    device->Reset(&p);
    // Reset puts the device's states back to their defaults, so the vertex format and culling are
    // set again after each one.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Frames(device, picture, 40);
    Shot(folder, "2-full-screen.png");
    // The last pixel of a 1920x1080 desktop. The mapped point is printed for reading by eye and is
    // not part of the result.
    POINT corner{1919, 1079};
    ScreenToClient(hwnd, &corner);
    std::printf("desktop corner maps to %d,%d\n", static_cast<int>(corner.x),
                static_cast<int>(corner.y));

    p.Windowed = TRUE;
    device->Reset(&p);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Frames(device, picture, 40);
    Shot(folder, "3-window-again.png");

    DestroyWindow(hwnd);
    // The device outlives its window here, and Present must still return D3D_OK for the check to
    // pass.
    const HRESULT after = device->Present(nullptr, nullptr, nullptr, nullptr);
    std::printf("present after DestroyWindow: %s\n", after == D3D_OK ? "ok" : "failed");
    // A bound texture is referenced by the device, so it is unbound before the releases, which go
    // from the picture to the device to the Direct3D object.
    device->SetTexture(0, nullptr);
    picture->Release();
    device->Release();
    d3d->Release();
    return inputOk && after == D3D_OK ? 0 : 2;
}
