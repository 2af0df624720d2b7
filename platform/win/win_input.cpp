// Key and pointer state, message boxes, display modes and the presentation hooks: the calls
// whose answers come from the desktop (SDL's, or the scripted one of the headless form).
#include <cstdio>
#include <cstring>

#include "platform/text/cp932.h"
#include "platform/win/win_dialog_state.h"
#include "platform/win/win_system.h"

namespace plat {

namespace {

// The one device name EnumDisplaySettingsA accepts besides null, and the one it reports back.
constexpr char kDisplayName[] = "\\\\.\\DISPLAY1";

std::string ToUtf8(LPCSTR cp932) {
    std::string utf8;
    if (cp932 == nullptr)
        return utf8;
    // If the conversion fails, the bytes are passed on as they came, so a message is still shown
    // rather than lost.
    if (!Cp932ToUtf8(cp932, utf8))
        utf8 = cp932;
    return utf8;
}

// The desktop's current mode: SDL's, or the scripted one of the headless form.
bool DesktopMode(DisplayModeEntry* out) {
    // The headless form cannot fail here, but SDL can, so callers check the result before using
    // the mode.
    WinSystem& sys = g_WinSystem;
    if (!sys.Headless())
        return SdlDesktopMode(out);
    *out = {static_cast<uint32_t>(sys.desktopWidth), static_cast<uint32_t>(sys.desktopHeight),
            sys.desktopBitsPerPixel, 60};
    return true;
}

// The display's own modes, plus the 1280x720 picture at the desktop's depth: full screen is
// SDL's desktop full screen, which keeps the desktop mode and scales the picture into it, so a
// desktop at least that large shows it whether or not the display lists such a mode. A desktop
// of another depth cannot show a 32-bit picture that way, and gets no such entry.
std::vector<DisplayModeEntry> ModeList() {
    WinSystem& sys = g_WinSystem;
    DisplayModeEntry desktop;
    const bool haveDesktop = DesktopMode(&desktop);
    std::vector<DisplayModeEntry> modes;
    // A scripted list takes precedence even outside the headless form; the desktop mode above
    // still comes from its usual source.
    if (sys.scriptedModesSet) {
        modes = sys.scriptedModes;
    } else if (sys.Headless()) {
        modes.push_back(desktop);
    } else {
        modes = SdlDisplayModes();
    }
    // On a 1024x768 desktop the list stays as it is. On 1920x1080 at 16 bits the added entry is
    // 1280x720 at 16 bits, which does not satisfy a request for 32.
    if (!haveDesktop || desktop.width < 1280 || desktop.height < 720)
        return modes;
    const DisplayModeEntry scaled{1280, 720, desktop.bitsPerPixel, desktop.refreshRate};
    // The refresh rate is not compared: a listed 1280x720 of the same depth at another rate
    // already counts. A new entry goes at the end, so the display's own modes keep their indices.
    for (const DisplayModeEntry& mode : modes) {
        if (mode.width == scaled.width && mode.height == scaled.height &&
            mode.bitsPerPixel == scaled.bitsPerPixel)
            return modes;
    }
    modes.push_back(scaled);
    return modes;
}

void FillMode(DEVMODEA* out, const DisplayModeEntry& mode) {
    *out = DEVMODEA{};
    // The size of the array includes its terminator, so the name is copied complete.
    std::memcpy(out->dmDeviceName, kDisplayName, sizeof(kDisplayName));
    out->dmSize = sizeof(DEVMODEA);
    // The depth flag matters when a caller hands this structure back: ChangeDisplaySettingsA
    // compares the depth only if it is set.
    out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    out->dmBitsPerPel = mode.bitsPerPixel;
    out->dmPelsWidth = mode.width;
    out->dmPelsHeight = mode.height;
    out->dmDisplayFrequency = mode.refreshRate;
}

}  // namespace

SHORT GetAsyncKeyState(int vKey) {
    // Codes 1 to 255 are looked up; anything else reads as not pressed. A held key sets just the
    // top bit, which makes the SHORT negative.
    if (vKey <= 0 || vKey >= 256)
        return 0;
    return g_WinSystem.keyDown[static_cast<size_t>(vKey)] ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr)
        return FALSE;
    WinSystem& sys = g_WinSystem;
    // Must come before the pointer state, so that a procedure asking during a click gets the point
    // of that click even if the pointer has since moved.
    if (Dialog* d = FindDialog(g_DialogSystem.clickDialog)) {
        // While a click is dispatched the cursor reads the click point.
        point->x = d->x + g_DialogSystem.clickPoint.x;
        point->y = d->y + g_DialogSystem.clickPoint.y;
        return TRUE;
    }
    int x = sys.pointerX;
    int y = sys.pointerY;
    // Once positions come from events, the stored one is used and SDL is not asked.
    if (!sys.Headless() && !sys.pointerFromEvents)
        SdlGlobalPointer(&x, &y);
    point->x = x;
    point->y = y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    WinSystem& sys = g_WinSystem;
    // Dialogs are tried first because the code after this handles the main window alone.
    if (point != nullptr && FindDialog(hwnd) != nullptr) {
        RECT r;
        DialogGetRect(hwnd, &r);
        point->x -= r.left;
        point->y -= r.top;
        return TRUE;
    }
    if (point == nullptr || !sys.IsLive(hwnd))
        return FALSE;
    // In full screen the picture may be scaled and have borders, so the point is first made
    // relative to the display and then mapped through the letterbox. In a window, taking off the
    // client origin is enough.
    if (sys.window.fullScreen) {
        int ox = 0;
        int oy = 0;
        if (!sys.Headless())
            SdlDisplayOrigin(&ox, &oy);
        *point = WindowToClient(WinCurrentLetterbox(hwnd), point->x - ox, point->y - oy);
    } else {
        point->x -= sys.window.x;
        point->y -= sys.window.y;
    }
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    WinSystem& sys = g_WinSystem;
    if (point == nullptr || !sys.IsLive(hwnd))
        return FALSE;
    if (sys.window.fullScreen) {
        const Letterbox box = WinCurrentLetterbox(hwnd);
        // Multiplied before dividing: in integers, dividing first would lose the fraction of the
        // scale.
        point->x = box.x + point->x * box.width / kClientWidth;
        point->y = box.y + point->y * box.height / kClientHeight;
    } else {
        point->x += sys.window.x;
        point->y += sys.window.y;
    }
    return TRUE;
}

void WinHeadlessSetPointer(int x, int y) {
    g_WinSystem.pointerX = x;
    g_WinSystem.pointerY = y;
}

void WinHeadlessSetDesktop(int width, int height, uint32_t bitsPerPixel) {
    g_WinSystem.desktopWidth = width;
    g_WinSystem.desktopHeight = height;
    g_WinSystem.desktopBitsPerPixel = bitsPerPixel;
}

void WinHeadlessSetModes(std::span<const DisplayModeEntry> modes) {
    // The modes are copied, so the span need not outlive the call. The separate flag lets an empty
    // list count as scripted: with a 1920x1080 desktop, ModeList then holds only the 1280x720
    // entry.
    g_WinSystem.scriptedModes.assign(modes.begin(), modes.end());
    g_WinSystem.scriptedModesSet = true;
}

void WinDesktopSize(int* width, int* height) {
    WinSystem& sys = g_WinSystem;
    int w = sys.desktopWidth;
    int h = sys.desktopHeight;
    if (!sys.Headless())
        SdlDesktop(&w, &h);
    // Either pointer may be null when the caller wants one dimension.
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    WinSystem& sys = g_WinSystem;
    const std::string textUtf8 = ToUtf8(text);
    const std::string captionUtf8 = ToUtf8(caption);
    // A handle that is not the live main window gives a box without a parent.
    MainWindow* parent = sys.IsLive(owner) ? &sys.window : nullptr;
    // The answer is IDOK whatever buttons the type asks for. Headless, or when SDL cannot show the
    // box, the call goes on to record it and print it.
    if (!sys.Headless() && SdlMessageBox(parent, type, textUtf8, captionUtf8))
        return IDOK;
    {
        // The lock covers only the record, not the printing. The record keeps the caller's
        // original bytes, not the UTF-8 form.
        std::lock_guard<std::mutex> lock(sys.recordLock);
        sys.boxes.push_back(
            {owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
    }
    std::string line = "[message box] " + captionUtf8 + ": " + textUtf8;
    // Keeps one box on one output line. Going byte by byte is sound in UTF-8, where the bytes of a
    // multi-byte character never equal CR or LF.
    for (char& c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return IDOK;
}

std::vector<RecordedMessageBox> WinRecordedMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_WinSystem.recordLock);
    return g_WinSystem.boxes;
}

void WinClearRecordedMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_WinSystem.recordLock);
    g_WinSystem.boxes.clear();
}

// Draws nothing and ignores the position; the text goes into a ring that overwrites its oldest
// entry. The length decides how much is taken, so the text needs no terminator.
BOOL TextOutA(HDC, int, int, LPCSTR text, int length) {
    if (text == nullptr || length < 0)
        return FALSE;
    std::lock_guard<std::mutex> lock(g_WinSystem.recordLock);
    g_WinSystem.textOut[g_WinSystem.textOutCount % kWinTextOutKept].assign(
        text, static_cast<size_t>(length));
    ++g_WinSystem.textOutCount;
    return TRUE;
}

std::vector<std::string> WinRecordedTextOut() {
    std::lock_guard<std::mutex> lock(g_WinSystem.recordLock);
    const uint64_t count = g_WinSystem.textOutCount;
    // Oldest kept text first. After kWinTextOutKept + 3 calls the count starts at 3, and the last
    // three come from slots 0 to 2, which were written over.
    const uint64_t first = count > kWinTextOutKept ? count - kWinTextOutKept : 0;
    std::vector<std::string> out;
    for (uint64_t i = first; i < count; ++i) {
        out.push_back(g_WinSystem.textOut[i % kWinTextOutKept]);
    }
    return out;
}

uint64_t WinTextOutCount() {
    std::lock_guard<std::mutex> lock(g_WinSystem.recordLock);
    // Counts every recorded call, including those whose text has left the ring.
    return g_WinSystem.textOutCount;
}

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* mode) {
    if (mode == nullptr)
        return FALSE;
    if (deviceName != nullptr && std::strcmp(deviceName, kDisplayName) != 0)
        return FALSE;
    // Handled before the index check, since this special value is far beyond the end of any list.
    if (modeNum == ENUM_CURRENT_SETTINGS) {
        // No display to ask: no current mode, as Windows answers without a display device.
        DisplayModeEntry desktop;
        if (!DesktopMode(&desktop))
            return FALSE;
        FillMode(mode, desktop);
        return TRUE;
    }
    // Built anew on each call, so an index means the same mode only while the desktop and its
    // modes stay unchanged. FALSE past the end is what stops a caller's enumeration.
    const std::vector<DisplayModeEntry> modes = ModeList();
    if (modeNum >= modes.size())
        return FALSE;
    FillMode(mode, modes[modeNum]);
    return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    // The desktop mode is never switched: without the test flag, a null mode (back to the default)
    // succeeds and a real one fails.
    if ((flags & CDS_TEST) == 0)
        return mode == nullptr ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
    if (mode == nullptr)
        return DISP_CHANGE_SUCCESSFUL;
    for (const DisplayModeEntry& entry : ModeList()) {
        // Width and height must match exactly, the depth only if the caller marked it as set; the
        // refresh rate plays no part.
        if (entry.width == mode->dmPelsWidth && entry.height == mode->dmPelsHeight &&
            ((mode->dmFields & DM_BITSPERPEL) == 0 || entry.bitsPerPixel == mode->dmBitsPerPel)) {
            return DISP_CHANGE_SUCCESSFUL;
        }
    }
    return DISP_CHANGE_BADMODE;
}

BOOL WinSetFullScreen(HWND hwnd, bool fullScreen) {
    WinSystem& sys = g_WinSystem;
    if (!sys.IsLive(hwnd))
        return FALSE;
    if (sys.window.fullScreen == fullScreen)
        return TRUE;
    // The flag below changes only after SDL has agreed, so a failed switch leaves the state, and
    // the pointer mapping that relies on it, as they were.
    if (!sys.Headless() && !SdlSetFullScreen(sys.window, fullScreen))
        return FALSE;
    sys.window.fullScreen = fullScreen;
    return TRUE;
}

bool WinIsFullScreen(HWND hwnd) {
    return g_WinSystem.IsLive(hwnd) && g_WinSystem.window.fullScreen;
}

Letterbox WinCurrentLetterbox(HWND hwnd) {
    WinSystem& sys = g_WinSystem;
    if (!sys.IsLive(hwnd) || !sys.window.fullScreen)
        return Letterbox{};
    int w = 0;
    int h = 0;
    // Without a window size to ask for, the desktop's stands in, as a full-screen window covers
    // it.
    if (sys.Headless() || !SdlWindowSize(sys.window, &w, &h))
        WinDesktopSize(&w, &h);
    return ComputeLetterbox(w, h);
}

bool WinPresentPicture(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch) {
    WinSystem& sys = g_WinSystem;
    if (sys.Headless() || !sys.IsLive(hwnd) || pixels == nullptr)
        return false;
    // False here tells the caller that nothing was shown, as it does for the headless form.
    if (!sys.window.visible || sys.window.minimized)
        return false;
    return SdlPresent(sys.window, pixels, width, height, pitch);
}

HMONITOR WinDefaultMonitor() {
    // A fixed non-null value that serves as an identifier only; it points to no object and must
    // not be dereferenced.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x1));
}

}  // namespace plat
