// Controls of the window service that are not Win32 calls: the headless switch, the scripted
// desktop, pointer, focus and input of tests, the message-box recorder, and the presentation
// hooks that platform/d3d uses to show its back buffer (SDL video stays inside this folder).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win/win_input_event.h"
#include "platform/win/win_user.h"

namespace plat {

// Headless is chosen before any window exists: by this call, or by the environment variable
// VELMORA_HEADLESS=1. Headless never starts SDL video. Returns FALSE once a window exists.
BOOL WinSetHeadless(bool headless);
bool WinIsHeadless();

// Scripted desktop of the headless form (default 1920x1080, one display "\\.\DISPLAY1").
struct DisplayModeEntry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 32;
    uint32_t refreshRate = 60;
};
void WinHeadlessSetDesktop(int width, int height, uint32_t bitsPerPixel = 32);
// The display's own mode list; EnumDisplaySettingsA adds the picture the desktop shows scaled.
void WinHeadlessSetModes(std::span<const DisplayModeEntry> modes);
void WinHeadlessSetFocus(bool focused);
// Pointer position in desktop pixels.
void WinHeadlessSetPointer(int x, int y);

// Puts a scripted event through the same translation and queue as a real one; also updates
// the key state, the pointer (for motion) and focus. FALSE when it made no message.
BOOL WinInjectInput(const InputEvent& event);

struct RecordedMessageBox {
    HWND owner = nullptr;
    std::string text;     // CP932, as passed
    std::string caption;  // CP932, as passed
    UINT type = 0;
};
std::vector<RecordedMessageBox> WinRecordedMessageBoxes();
void WinClearRecordedMessageBoxes();
// The newest texts given to TextOutA (at most kWinTextOutKept), oldest first (CP932), and how
// many calls there were in all.
inline constexpr size_t kWinTextOutKept = 64;
std::vector<std::string> WinRecordedTextOut();
uint64_t WinTextOutCount();

// Headless windows take the single-instance lock only when asked.
void WinHeadlessUseInstanceLock(bool use);
// The lock file that a title maps to (empty when no folder is available).
std::string WinInstanceLockPath(const char* titleCp932);
// Drops the single-instance locks this process holds (they are otherwise held until it ends).
void WinReleaseInstanceLocks();

// Headless dialogs: the dialog toolkit without display windows, for tests. Off by default, so a
// headless run opens no developer window.
void WinSetHeadlessDialogs(bool on);
// The newest live dialog with this caption (CP932), or NULL.
HWND WinFindDialog(const char* captionCp932);
HWND WinFocusedControl();
// Input into a dialog at client points, through the queue as real input goes (pump to deliver).
BOOL WinDialogInjectClick(HWND dialog, int x, int y);
BOOL WinDialogInjectDrag(HWND dialog, int downX, int downY, int upX, int upY);
BOOL WinDialogInjectKey(HWND dialog, int vk);
BOOL WinDialogInjectWheel(HWND dialog, int x, int y, int delta);
BOOL WinDialogInjectClose(HWND dialog);
// A list box's lines and its first visible line (-1 for no list box).
std::vector<std::string> WinDialogListLines(HWND dialog, int control);
int WinDialogListTop(HWND dialog, int control);
// The dialog's client area as painted, 0xFFRRGGBB, rows of *width pixels; a dialog with
// changes is painted first. Empty for an unknown handle.
std::vector<uint32_t> WinDialogPixels(HWND dialog, int* width, int* height);

// Back to the state before the first window: windows and dialogs destroyed without messages,
// templates forgotten, headless dialogs off, classes,
// queue, key state, records and scripted desktop cleared. Headless choice is kept.
void WinResetForTests();

// Presentation hooks for the Direct3D layer.
// Desktop size in pixels (headless: the scripted desktop).
void WinDesktopSize(int* width, int* height);
// Full screen: SDL desktop full screen with the picture letterboxed; the mode is never changed.
BOOL WinSetFullScreen(HWND hwnd, bool fullScreen);
bool WinIsFullScreen(HWND hwnd);
// Current picture rectangle inside the window.
Letterbox WinCurrentLetterbox(HWND hwnd);
// Shows one 1280x720-or-other X8R8G8B8 picture (rows `pitch` bytes apart). Returns true when the
// picture was shown with vsync, so the caller need not pace; false when nothing was shown
// (headless, hidden, minimised, destroyed) or vsync is not available.
bool WinPresentPicture(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch);
HMONITOR WinDefaultMonitor();

}  // namespace plat
