// The SDL back end of the window service: video only; the main window with one streaming
// texture, and the dialogs' windows, shown through their window surfaces. Nothing here runs
// while the service is headless.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/clock.h"
#include "platform/shutdown/service_ends.h"
#include "platform/win/win_dialog_state.h"
#include "platform/win/win_system.h"

namespace plat {

namespace {

bool g_videoStarted = false;
// Buttons held, from the events themselves: SDL's live state is already past the queued events.
uint32_t g_buttons = 0;

InputEvent FromSdl(const SDL_Event& e) {
    InputEvent out;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            out.type = e.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
            out.scancode = e.key.keysym.scancode;
            out.keycode = e.key.keysym.sym;
            out.mod = e.key.keysym.mod;
            out.repeat = e.key.repeat != 0;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEventType::ButtonDown
                                                     : InputEventType::ButtonUp;
            out.button = e.button.button;
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                g_buttons |= SDL_BUTTON(e.button.button);
            } else {
                g_buttons &= ~SDL_BUTTON(e.button.button);
            }
            out.buttons = g_buttons;
            out.mod = static_cast<uint16_t>(SDL_GetModState());
            out.x = e.button.x;
            out.y = e.button.y;
            break;
        case SDL_MOUSEMOTION:
            out.type = InputEventType::Motion;
            out.buttons = e.motion.state;
            g_buttons = e.motion.state;
            out.mod = static_cast<uint16_t>(SDL_GetModState());
            out.x = e.motion.x;
            out.y = e.motion.y;
            break;
        case SDL_MOUSEWHEEL:
            out.type = InputEventType::Wheel;
            out.wheelX = e.wheel.x;
            out.wheelY = e.wheel.y;
            out.flipped = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
            out.buttons = g_buttons;
            out.mod = static_cast<uint16_t>(SDL_GetModState());
            out.x = e.wheel.mouseX;
            out.y = e.wheel.mouseY;
            break;
        case SDL_QUIT:
            out.type = InputEventType::Quit;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    out.type = InputEventType::CloseRequest;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out.type = InputEventType::FocusGained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out.type = InputEventType::FocusLost;
                    break;
                default:
                    out.type = InputEventType::Other;
                    break;
            }
            break;
        default:
            out.type = InputEventType::Other;
            break;
    }
    return out;
}

uint32_t EventWindowId(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        default:
            return 0;
    }
}

void QueueForDialog(const Dialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg;
    msg.hwnd = dialog.handle;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = timeGetTime();
    GetCursorPos(&msg.pt);
    g_WinSystem.QueueInput(msg);
}

// A dialog's own input: messages for that dialog alone, at its client pixels (no letterbox).
// Motion over it gives none, and nothing of it reaches the main window's key state.
void DialogEvent(Dialog& dialog, const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN: {
            const int vk =
                VirtualKeyFromEvent(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod);
            if (vk > 0)
                QueueForDialog(dialog, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // A click activates the window it lands in, as on Windows, where some X set-ups
            // (no window manager) would leave the keyboard where it was.
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                dialog.focusAsked = true;
                if (SDL_GetKeyboardFocus() != dialog.sdlWindow)
                    SDL_SetWindowInputFocus(dialog.sdlWindow);
            }
            if (e.button.button == SDL_BUTTON_LEFT) {
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                QueueForDialog(dialog, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                               MAKELPARAM(e.button.x, e.button.y));
            }
            break;
        case SDL_MOUSEWHEEL: {
            const int notches =
                e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (notches == 0)
                break;
            const auto delta = static_cast<uint16_t>(notches * WHEEL_DELTA);
            QueueForDialog(dialog, WM_MOUSEWHEEL, static_cast<WPARAM>(delta) << 16,
                           MAKELPARAM(e.wheel.mouseX, e.wheel.mouseY));
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    QueueForDialog(dialog, WM_CLOSE, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    if (!dialog.focusAsked) {
                        // Only a click takes the keyboard into a developer window: one that
                        // got it by being shown (X gives it to the newest window when no
                        // window manager decides) hands it back to the game.
                        MainWindow& main = g_WinSystem.window;
                        if (main.sdlWindow != nullptr && main.visible)
                            SDL_SetWindowInputFocus(main.sdlWindow);
                        break;
                    }
                    if (g_DialogSystem.focusDialog != dialog.handle) {
                        g_DialogSystem.focusDialog = dialog.handle;
                        g_DialogSystem.focusControl = nullptr;
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    dialog.focusAsked = false;
                    if (g_DialogSystem.focusDialog == dialog.handle)
                        DialogDropFocus();
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    dialog.x = e.window.data1;  // a dialog moved by hand keeps its new place
                    dialog.y = e.window.data2;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    SdlPresentDialog(dialog);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

}  // namespace

namespace {

// The display window is made when the dialog is first shown, where it is placed by then: a
// hidden X window moved before its first mapping can still appear where it was made.
bool MakeDialogWindow(Dialog& dialog) {
    if (dialog.sdlWindow != nullptr)
        return true;
    dialog.sdlWindow =
        SDL_CreateWindow(dialog.titleUtf8.c_str(), dialog.x, dialog.y, std::max(dialog.width, 1),
                         std::max(dialog.height, 1), SDL_WINDOW_HIDDEN);
    if (dialog.sdlWindow == nullptr) {
        std::fprintf(stderr, "Dialog: the window \"%s\" cannot be made on this display (%s)\n",
                     dialog.titleUtf8.c_str(), SDL_GetError());
        return false;
    }
    dialog.sdlWindowId = SDL_GetWindowID(dialog.sdlWindow);
    return true;
}

}  // namespace

bool SdlCreateDialogWindow(Dialog& dialog, const std::string& titleUtf8) {
    if (!SdlEnsureVideo())
        return false;
    dialog.onDisplay = true;
    dialog.titleUtf8 = titleUtf8;
    return true;
}

void SdlDestroyDialogWindow(Dialog& dialog) {
    if (dialog.sdlWindow != nullptr)
        SDL_DestroyWindow(dialog.sdlWindow);
    dialog.sdlWindow = nullptr;
    dialog.sdlWindowId = 0;
}

void SdlShowDialogWindow(Dialog& dialog, bool show) {
    if (!dialog.onDisplay || (show && !MakeDialogWindow(dialog)) || dialog.sdlWindow == nullptr)
        return;
    if (show) {
        SDL_ShowWindow(dialog.sdlWindow);
    } else {
        SDL_HideWindow(dialog.sdlWindow);
    }
}

void SdlPlaceDialogWindow(Dialog& dialog) {
    if (dialog.sdlWindow == nullptr)
        return;
    SDL_SetWindowSize(dialog.sdlWindow, std::max(dialog.width, 1), std::max(dialog.height, 1));
    SDL_SetWindowPosition(dialog.sdlWindow, dialog.x, dialog.y);
}

void SdlPresentDialog(Dialog& dialog) {
    if (dialog.sdlWindow == nullptr || !dialog.visible || dialog.pixels.empty())
        return;
    SDL_Surface* target = SDL_GetWindowSurface(dialog.sdlWindow);
    if (target == nullptr)
        return;
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
        dialog.pixels.data(), dialog.paintedWidth, dialog.paintedHeight, 32,
        dialog.paintedWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (picture == nullptr)
        return;
    SDL_BlitSurface(picture, nullptr, target, nullptr);
    SDL_FreeSurface(picture);
    SDL_UpdateWindowSurface(dialog.sdlWindow);
}

bool SdlEnsureVideo() {
    if (g_videoStarted)
        return true;
    // Win32 neither captures the mouse on a press nor minimises a full-screen window that
    // loses focus; the engine expects neither.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A developer window opening beside the game leaves the keyboard with the game.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    g_videoStarted = true;
    return true;
}

namespace {

// Whether the machine has a graphics device that OpenGL can render on. Without one, Mesa's
// OpenGL is llvmpipe, which maps LLVM and its own threads (some 80 MB resident under Xvfb) to
// do on the processor what SDL's software renderer does with a copy a frame.
bool HasGraphicsDevice() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0)
            return true;
    }
    return std::filesystem::exists("/dev/nvidia0", ec);
}

void CreateRenderer(MainWindow& window) {
    if (window.texture != nullptr)
        SDL_DestroyTexture(window.texture);
    if (window.renderer != nullptr)
        SDL_DestroyRenderer(window.renderer);
    window.texture = nullptr;
    window.renderer = nullptr;
    // A renderer the user asked SDL for is left to SDL to choose.
    static const bool accelerated =
        SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr || HasGraphicsDevice();
    if (accelerated) {
        window.renderer = SDL_CreateRenderer(window.sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
    } else {
        // The window's surface is then the X server's own: SDL would otherwise try an OpenGL
        // texture for it, loading the same llvmpipe just to find it slow.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (window.renderer == nullptr)
        window.renderer = SDL_CreateRenderer(window.sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    if (window.renderer != nullptr) {
        SDL_RendererInfo info;
        window.vsync = SDL_GetRendererInfo(window.renderer, &info) == 0 &&
                       (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    }
}

}  // namespace

bool SdlCreateWindow(MainWindow& window, const std::string& titleUtf8, int x, int y) {
    if (!SdlEnsureVideo())
        return false;
    window.sdlWindow =
        SDL_CreateWindow(titleUtf8.c_str(), x, y, kClientWidth, kClientHeight, SDL_WINDOW_HIDDEN);
    if (window.sdlWindow == nullptr)
        return false;
    SDL_StopTextInput();  // no IME, no WM_CHAR
    CreateRenderer(window);
    return true;
}

void SdlDestroyWindow(MainWindow& window) {
    if (window.texture != nullptr)
        SDL_DestroyTexture(window.texture);
    if (window.renderer != nullptr)
        SDL_DestroyRenderer(window.renderer);
    if (window.sdlWindow != nullptr)
        SDL_DestroyWindow(window.sdlWindow);
    window.texture = nullptr;
    window.renderer = nullptr;
    window.sdlWindow = nullptr;
}

void SdlShowWindow(MainWindow& window, bool show, bool minimize) {
    if (window.sdlWindow == nullptr)
        return;
    if (!show) {
        SDL_HideWindow(window.sdlWindow);
        return;
    }
    SDL_ShowWindow(window.sdlWindow);
    if (minimize) {
        SDL_MinimizeWindow(window.sdlWindow);
    } else {
        SDL_RaiseWindow(window.sdlWindow);
    }
}

void SdlMoveWindow(MainWindow& window, int x, int y) {
    if (window.sdlWindow != nullptr)
        SDL_SetWindowPosition(window.sdlWindow, x, y);
}

void SdlSetTitle(MainWindow& window, const std::string& titleUtf8) {
    if (window.sdlWindow != nullptr)
        SDL_SetWindowTitle(window.sdlWindow, titleUtf8.c_str());
}

void SdlPumpEvents() {
    if (!g_videoStarted)
        return;
    WinSystem& sys = g_WinSystem;
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        const uint32_t id = EventWindowId(e);
        if (Dialog* d = FindDialogBySdlId(id)) {
            DialogEvent(*d, e);
            continue;
        }
        if (id != 0 &&
            (sys.window.sdlWindow == nullptr || id != SDL_GetWindowID(sys.window.sdlWindow)))
            continue;  // left over from a window destroyed since: never the game's

        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            DialogDropFocus();  // the main window has the keyboard again
        if (e.type == SDL_MOUSEBUTTONDOWN && sys.window.sdlWindow != nullptr &&
            SDL_GetKeyboardFocus() != sys.window.sdlWindow) {
            // A click on the game takes the keyboard back from a developer window before the
            // click itself is read.
            SDL_SetWindowInputFocus(sys.window.sdlWindow);
            DialogDropFocus();
            sys.focused = true;
        }
        if (e.type == SDL_WINDOWEVENT && sys.window.sdlWindow != nullptr) {
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                    sys.window.minimized = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    sys.window.minimized = false;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    if (!sys.window.fullScreen) {
                        sys.window.x = e.window.data1;
                        sys.window.y = e.window.data2;
                    }
                    break;
                default:
                    break;
            }
        }
        sys.HandleEvent(FromSdl(e));
    }
}

namespace {

DisplayModeEntry ToEntry(const SDL_DisplayMode& mode) {
    const uint32_t bpp = SDL_BYTESPERPIXEL(mode.format) == 4 ? 32 : SDL_BITSPERPIXEL(mode.format);
    return {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h), bpp,
            static_cast<uint32_t>(mode.refresh_rate)};
}

}  // namespace

bool SdlDesktopMode(DisplayModeEntry* out) {
    if (!SdlEnsureVideo())
        return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return false;
    *out = ToEntry(mode);
    return true;
}

bool SdlDesktop(int* width, int* height) {
    DisplayModeEntry mode;
    if (!SdlDesktopMode(&mode))
        return false;
    *width = static_cast<int>(mode.width);
    *height = static_cast<int>(mode.height);
    return true;
}

std::vector<DisplayModeEntry> SdlDisplayModes() {
    std::vector<DisplayModeEntry> modes;
    if (!SdlEnsureVideo())
        return modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        modes.push_back(ToEntry(mode));
    }
    return modes;
}

bool SdlGlobalPointer(int* x, int* y) {
    if (!g_videoStarted)
        return false;
    SDL_GetGlobalMouseState(x, y);
    return true;
}

bool SdlDisplayOrigin(int* x, int* y) {
    SDL_Rect bounds;
    if (!g_videoStarted || SDL_GetDisplayBounds(0, &bounds) != 0)
        return false;
    *x = bounds.x;
    *y = bounds.y;
    return true;
}

bool SdlSetFullScreen(MainWindow& window, bool fullScreen) {
    if (window.sdlWindow == nullptr)
        return false;
    if (SDL_SetWindowFullscreen(window.sdlWindow, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) !=
        0)
        return false;
    if (!fullScreen) {
        SDL_SetWindowSize(window.sdlWindow, kClientWidth, kClientHeight);
        SDL_SetWindowPosition(window.sdlWindow, window.x, window.y);
    }
    // A renderer made for the old window size would keep drawing at that size.
    SDL_PumpEvents();
    CreateRenderer(window);
    return true;
}

bool SdlWindowSize(MainWindow& window, int* width, int* height) {
    if (window.sdlWindow == nullptr)
        return false;
    if (window.renderer != nullptr &&
        SDL_GetRendererOutputSize(window.renderer, width, height) == 0)
        return true;
    SDL_GetWindowSize(window.sdlWindow, width, height);
    return true;
}

bool SdlPresent(MainWindow& window, const uint32_t* pixels, int width, int height, int pitch) {
    if (window.renderer == nullptr)
        return false;
    if (window.texture == nullptr || window.textureWidth != width ||
        window.textureHeight != height) {
        if (window.texture != nullptr)
            SDL_DestroyTexture(window.texture);
        window.texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
        window.textureWidth = width;
        window.textureHeight = height;
        if (window.texture == nullptr)
            return false;
    }
    SDL_UpdateTexture(window.texture, nullptr, pixels, pitch);
    SDL_SetRenderDrawColor(window.renderer, 0, 0, 0, 255);
    SDL_RenderClear(window.renderer);
    SDL_Rect dest{0, 0, width, height};
    if (window.fullScreen) {
        int w = 0;
        int h = 0;
        SdlWindowSize(window, &w, &h);
        const Letterbox box = ComputeLetterbox(w, h);
        dest = SDL_Rect{box.x, box.y, box.width, box.height};
    }
    SDL_RenderCopy(window.renderer, window.texture, nullptr, &dest);
    SDL_RenderPresent(window.renderer);
    return window.vsync;
}

bool SdlMessageBox(MainWindow* owner, UINT type, const std::string& textUtf8,
                   const std::string& captionUtf8) {
    if (!SdlEnsureVideo())
        return false;
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            flags = SDL_MESSAGEBOX_ERROR;
            break;
        case MB_ICONWARNING:
            flags = SDL_MESSAGEBOX_WARNING;
            break;
        default:
            break;
    }
    SDL_Window* parent = owner != nullptr ? owner->sdlWindow : nullptr;
    return SDL_ShowSimpleMessageBox(flags, captionUtf8.c_str(), textUtf8.c_str(), parent) == 0;
}

void EndSdl() {
    SDL_Quit();
    g_videoStarted = false;
}

}  // namespace plat
