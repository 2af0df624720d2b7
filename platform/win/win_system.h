// Private state of the window service: the one window, the queue and the input state. The
// SDL back end (win_sdl.cpp) is the only file that talks to SDL; with headless on it is never
// started and the scripted desktop stands in for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/win_control.h"
#include "platform/win/win_user.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace plat {

constexpr size_t kMaxWaitingMessages = 10000;
constexpr WORD kFirstClassAtom = 0xC000;

struct WindowClassEntry {
    std::string name;  // CP932
    WNDPROC proc = nullptr;
};

struct MainWindow {
    HWND handle = nullptr;
    WNDPROC proc = nullptr;
    std::string className;  // CP932
    std::string title;      // CP932
    bool visible = false;
    bool minimized = false;
    bool fullScreen = false;
    int x = 0;  // client origin in desktop pixels
    int y = 0;
    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool vsync = false;
};

class WinSystem {
public:
    WinSystem() = default;

    bool Headless();
    bool IsLive(HWND hwnd) const;
    // Queues a translated input message (merging a move into a pending move).
    void QueueInput(const MSG& msg);
    // Applies an event to the key state, pointer and focus, then translates and queues it.
    bool HandleEvent(const InputEvent& event);
    void DestroyNow();  // no messages: test reset and exit

    std::atomic<uintptr_t> liveHandle{0};
    uint32_t generation = 0;
    std::vector<WindowClassEntry> classes;
    MainWindow window;
    bool focused = false;
    bool headlessFocus = true;

    std::mutex queueLock;
    std::deque<MSG> posted;
    std::deque<MSG> input;

    std::array<std::atomic<bool>, 256> keyDown{};
    std::atomic<bool> mouseDown[3] = {};
    int pointerX = 0;  // desktop pixels: the last mouse event's, or the scripted pointer's
    int pointerY = 0;
    bool pointerFromEvents = false;  // a real mouse event has placed the pointer

    int desktopWidth = 1920;
    int desktopHeight = 1080;
    uint32_t desktopBitsPerPixel = 32;
    std::vector<DisplayModeEntry> scriptedModes;
    bool scriptedModesSet = false;
    bool headlessLock = false;

    std::mutex recordLock;
    std::vector<RecordedMessageBox> boxes;
    // The compiler draws a progress line after every token: only the newest lines are kept, in
    // a ring whose strings keep their storage.
    std::array<std::string, kWinTextOutKept> textOut;
    uint64_t textOutCount = 0;
};

extern WinSystem g_WinSystem;

// SDL back end.
bool SdlEnsureVideo();
bool SdlCreateWindow(MainWindow& window, const std::string& titleUtf8, int x, int y);
void SdlDestroyWindow(MainWindow& window);
void SdlShowWindow(MainWindow& window, bool show, bool minimize);
void SdlMoveWindow(MainWindow& window, int x, int y);
void SdlSetTitle(MainWindow& window, const std::string& titleUtf8);
void SdlPumpEvents();
bool SdlDesktop(int* width, int* height);
bool SdlDesktopMode(DisplayModeEntry* mode);
std::vector<DisplayModeEntry> SdlDisplayModes();
bool SdlGlobalPointer(int* x, int* y);
bool SdlDisplayOrigin(int* x, int* y);
bool SdlSetFullScreen(MainWindow& window, bool fullScreen);
bool SdlWindowSize(MainWindow& window, int* width, int* height);
bool SdlPresent(MainWindow& window, const uint32_t* pixels, int width, int height, int pitch);
bool SdlMessageBox(MainWindow* owner, UINT type, const std::string& textUtf8,
                   const std::string& captionUtf8);

}  // namespace plat
