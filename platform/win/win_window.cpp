// Window classes, the one top-level window, its placement and metrics, and the single-instance
// lock that stands in for looking up another copy's window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/text/cp932.h"
#include "platform/win/win_dialog_state.h"
#include "platform/win/win_system.h"

namespace plat {

WinSystem g_WinSystem;

namespace {

// Stand-in handle for a window of another process: not null, never a live window of ours.
HWND const kOtherProcessWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFF0));

// A null pointer gives an empty string. If the conversion fails, the input bytes replace whatever
// it had written so far, so a title is never half converted.
std::string ToUtf8(LPCSTR cp932) {
    std::string utf8;
    if (cp932 == nullptr)
        return utf8;
    if (!Cp932ToUtf8(cp932, utf8))
        utf8 = cp932;
    return utf8;
}

// O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_CLOEXEC keeps
// the descriptor out of programs started with exec, which would otherwise share the flock and keep
// it alive after this process ends.
int OpenLockFile(const std::string& path, bool create) {
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (create)
        flags |= O_CREAT;
    return ::open(path.c_str(), flags, 0600);
}

// Names compare without regard to case, so "Main" and "MAIN" are one class. A null name matches
// nothing.
bool SameName(const std::string& a, LPCSTR b) {
    return b != nullptr && lstrcmpiA(a.c_str(), b) == 0;
}

}  // namespace

bool WinSystem::Headless() {
    return IsHeadless();
}

// liveHandle is 0 while there is no window, so the null test is needed: without it a null handle
// would count as live then.
bool WinSystem::IsLive(HWND hwnd) const {
    return hwnd != nullptr && reinterpret_cast<uintptr_t>(hwnd) == liveHandle.load();
}

namespace {

// The single-instance locks this process holds, by lock file. A lock is taken by the first check
// (FindWindowA) or window that asks for it and held until the process ends or the platform shuts
// down: a lock taken and dropped again would let a second copy started at the same moment pass
// its check too.
struct HeldLocks {
    // Guards fds. TakeInstanceLock keeps it through the open and the flock, so two threads asking
    // for one path cannot both try to take it.
    std::mutex lock;
    std::unordered_map<std::string, int> fds;
};

// Never destroyed: a global's end may still ask, and the process's end drops the locks anyway.
HeldLocks& Held() {
    static HeldLocks* const held = new HeldLocks;
    return *held;
}

enum class LockTake { Held, Busy, Unavailable };

// Asking again for a path already held answers Held without touching the file. The map has to be
// checked first: flock belongs to the open file description, so a second open in this same process
// would clash with the first and report Busy.
LockTake TakeInstanceLock(const std::string& path) {
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);
    if (held.fds.count(path) != 0)
        return LockTake::Held;
    // No lock folder or no lock file: the game still starts, without the single-instance check.
    const int fd = OpenLockFile(path, true);
    if (fd < 0)
        return LockTake::Unavailable;
    // LOCK_NB returns at once instead of waiting for the other holder to end. EWOULDBLOCK alone
    // means that somebody has the lock; other errors count as no lock being available.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno before close, which may overwrite it.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LockTake::Busy : LockTake::Unavailable;
    }
    // The descriptor stays open on purpose, since closing it would give up the lock.
    held.fds.emplace(path, fd);
    return LockTake::Held;
}

}  // namespace

// The lock files stay on disk; only the locks go. With the map emptied, the next check or window
// opens its file and competes for the lock afresh.
void WinReleaseInstanceLocks() {
    HeldLocks& held = Held();
    std::lock_guard<std::mutex> guard(held.lock);
    for (const auto& entry : held.fds)
        ::close(entry.second);  // closing drops the flock
    held.fds.clear();
}

// Takes the window down without sending WM_DESTROY, which is DestroyWindow's part. The handle is
// cleared first, so it already fails IsLive while the SDL window goes away.
void WinSystem::DestroyNow() {
    liveHandle = 0;
    SdlDestroyWindow(window);
    window = MainWindow{};
    focused = false;
}

// Builds a file name from the title, with each character outside A-Z, a-z, 0-9, '.', '_' and '-'
// turned into '_'. For "Velmora lock test " plus one kana, the spaces give one '_' each and the
// three UTF-8 bytes of the kana give one more, so the name is "Velmora_lock_test__.lock".
std::string WinInstanceLockPath(const char* titleCp932) {
    std::string name;
    for (unsigned char c : ToUtf8(titleCp932)) {
        if ((c & 0xC0) == 0x80)
            continue;  // one '_' per character, not per byte
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        name += plain ? static_cast<char>(c) : '_';
    }
    name += ".lock";
    // Only an absolute path is accepted here and for TMPDIR. A relative one would depend on the
    // working directory, and copies started from different folders would then lock different
    // files.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/" + name;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    // This folder may be shared between users, so the user id keeps their locks apart.
    return folder + "/velmora-" + std::to_string(::getuid()) + "-" + name;
}

// Without this, a headless run takes no lock in CreateWindowExA and FindWindowA reports only this
// process's own window.
void WinHeadlessUseInstanceLock(bool use) {
    g_WinSystem.headlessLock = use;
}

// Gives 0 when the name or the procedure is missing, or when the name is already registered in any
// case. Otherwise the atom follows the position in the list: the first class gets kFirstClassAtom,
// the second one more.
ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr)
        return 0;
    for (const WindowClassEntry& entry : g_WinSystem.classes) {
        if (SameName(entry.name, wc->lpszClassName))
            return 0;
    }
    g_WinSystem.classes.push_back({wc->lpszClassName, wc->lpfnWndProc});
    return static_cast<ATOM>(kFirstClassAtom + g_WinSystem.classes.size() - 1);
}

// A window already made from the class goes on working, because CreateWindowExA stored the
// procedure in the window and DestroyWindow calls it from there.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto& classes = g_WinSystem.classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (SameName(it->name, className)) {
            classes.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

// Succeeds only for a registered class, with no parent and no other live window. The requested
// size is ignored: the client area is kClientWidth by kClientHeight. The window is built in a
// local copy, so a failure on the way leaves the shared state as it was.
HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int x, int y, int, int,
                     HWND parent, HMENU, HINSTANCE, LPVOID) {
    WinSystem& sys = g_WinSystem;
    if (parent != nullptr || sys.liveHandle.load() != 0)
        return nullptr;
    const WindowClassEntry* cls = nullptr;
    for (const WindowClassEntry& entry : sys.classes) {
        if (SameName(entry.name, className))
            cls = &entry;
    }
    if (cls == nullptr)
        return nullptr;

    MainWindow window;
    window.proc = cls->proc;
    window.className = cls->name;
    window.title = windowName != nullptr ? windowName : "";
    int desktopW = 0;
    int desktopH = 0;
    WinDesktopSize(&desktopW, &desktopH);
    // A default x centres both axes, whatever y says; a default y alone centres only vertically.
    // With a 1280x720 client area on a 1920x1080 desktop the corner is (320, 180).
    window.x = x == CW_USEDEFAULT ? (desktopW - kClientWidth) / 2 : x;
    window.y = (x == CW_USEDEFAULT || y == CW_USEDEFAULT) ? (desktopH - kClientHeight) / 2 : y;
    if (!sys.Headless() && !SdlCreateWindow(window, ToUtf8(windowName), window.x, window.y)) {
        return nullptr;
    }
    // The answer is not used: a window is made even if another copy holds the lock. Turning a
    // second copy away is up to the caller, through FindWindowA.
    if (!sys.Headless() || sys.headlessLock)
        TakeInstanceLock(WinInstanceLockPath(windowName));
    // Each window gets a new handle, 16 above the last, so a handle kept from a destroyed window
    // does not match its successor. Generation 1 gives 0x10010.
    ++sys.generation;
    window.handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000 + sys.generation * 16));
    sys.window = window;
    sys.focused = false;
    // Stored last, so IsLive turns true only once the fields behind the handle are filled in.
    sys.liveHandle = reinterpret_cast<uintptr_t>(window.handle);
    return window.handle;
}

// Owned dialogs go first, then the procedure gets WM_DESTROY while the window is still live and
// can be queried, and only then is the state cleared.
BOOL DestroyWindow(HWND hwnd) {
    WinSystem& sys = g_WinSystem;
    if (IsDialogHandle(hwnd))
        return DialogDestroy(hwnd);
    if (!sys.IsLive(hwnd))
        return FALSE;
    DestroyOwnedDialogs(hwnd);
    // Checked again because the window may have gone along with its dialogs. That still counts as
    // success, and its procedure must not be called after that.
    if (!sys.IsLive(hwnd))
        return TRUE;
    WNDPROC proc = sys.window.proc;
    proc(hwnd, WM_DESTROY, 0, 0);
    if (sys.IsLive(hwnd))
        sys.DestroyNow();  // the procedure may already have destroyed it
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return g_WinSystem.IsLive(hwnd) || IsDialogHandle(hwnd) ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call worked. A minimized window
// still counts as visible.
BOOL ShowWindow(HWND hwnd, int cmdShow) {
    WinSystem& sys = g_WinSystem;
    if (IsDialogHandle(hwnd))
        return DialogShow(hwnd, cmdShow);
    if (!sys.IsLive(hwnd))
        return FALSE;
    const BOOL wasVisible = sys.window.visible ? TRUE : FALSE;
    const bool show = cmdShow != SW_HIDE;
    const bool minimize = cmdShow == SW_MINIMIZE || cmdShow == SW_SHOWMINIMIZED;
    sys.window.visible = show;
    sys.window.minimized = minimize;
    if (sys.Headless()) {
        // With no display to send focus events, showing the window grants the focus here, unless
        // WinHeadlessSetFocus(false) has withheld it.
        if (show && !minimize && sys.headlessFocus)
            sys.focused = true;
    } else {
        SdlShowWindow(sys.window, show, minimize);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
    return IsWindow(hwnd);
}

// Dialogs are asked first, and toDialog tells whether one took the focus. The main window takes it
// only while visible. The return value is the window that was active before the call.
HWND SetFocus(HWND hwnd) {
    WinSystem& sys = g_WinSystem;
    HWND previous = GetActiveWindow();
    bool toDialog = false;
    DialogSetFocus(hwnd, &toDialog);
    if (toDialog)
        return previous;
    if (sys.IsLive(hwnd) && sys.window.visible && (!sys.Headless() || sys.headlessFocus)) {
        sys.focused = true;
    }
    return previous;
}

// A focused dialog wins over the main window, even if the main window is also marked as focused.
HWND GetActiveWindow() {
    const WinSystem& sys = g_WinSystem;
    if (g_DialogSystem.focusDialog != nullptr)
        return g_DialogSystem.focusDialog;
    return (sys.liveHandle.load() != 0 && sys.focused) ? sys.window.handle : nullptr;
}

// The setting outlives the call: later ShowWindow and SetFocus calls obey it too. A hidden or
// missing window does not become focused.
void WinHeadlessSetFocus(bool focused) {
    WinSystem& sys = g_WinSystem;
    sys.headlessFocus = focused;
    if (sys.Headless())
        sys.focused = focused && sys.liveHandle.load() != 0 && sys.window.visible;
}

// The main window has a fixed size, so cx and cy matter only for dialogs. If both the show and the
// hide flag are set, the hide runs last and wins.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    WinSystem& sys = g_WinSystem;
    if (IsDialogHandle(hwnd))
        return DialogSetPos(hwnd, x, y, cx, cy, flags);
    if (!sys.IsLive(hwnd))
        return FALSE;
    if (sys.window.fullScreen)
        return TRUE;  // the desktop-wide window does not move
    if ((flags & SWP_NOMOVE) == 0) {
        sys.window.x = x;
        sys.window.y = y;
        if (!sys.Headless())
            SdlMoveWindow(sys.window, x, y);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    const WinSystem& sys = g_WinSystem;
    if (rect != nullptr && IsDialogHandle(hwnd))
        return DialogGetRect(hwnd, rect);
    if (!sys.IsLive(hwnd) || rect == nullptr)
        return FALSE;
    rect->left = sys.window.x;
    rect->top = sys.window.y;
    rect->right = sys.window.x + kClientWidth;
    rect->bottom = sys.window.y + kClientHeight;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (rect != nullptr && FindDialog(hwnd) != nullptr) {
        // The dialog's rectangle is moved to the origin: {100, 50, 420, 290} becomes {0, 0, 320,
        // 240}.
        DialogGetRect(hwnd, rect);
        *rect = RECT{0, 0, rect->right - rect->left, rect->bottom - rect->top};
        return TRUE;
    }
    if (!g_WinSystem.IsLive(hwnd) || rect == nullptr)
        return FALSE;
    *rect = RECT{0, 0, kClientWidth, kClientHeight};
    return TRUE;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0)
        return 0;
    // The buffer becomes an empty string before the handle is checked, so the caller can read it
    // even when the call returns 0.
    text[0] = '\0';
    if (!g_WinSystem.IsLive(hwnd))
        return 0;
    const std::string& title = g_WinSystem.window.title;
    size_t n = std::min<size_t>(title.size(), static_cast<size_t>(maxCount - 1));
    // Never cut a CP932 character in half.
    size_t safe = 0;
    // Steps over whole characters and remembers the last boundary that fits. For the title
    // "A\x82\xb2" and maxCount 3, n is 2: "A" moves safe to 1, the two-byte character would end at
    // 3, and the result is "A" with length 1.
    for (size_t i = 0; i < n;) {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(title[i])) ? 2 : 1;
        if (i + step > n)
            break;
        i += step;
        safe = i;
    }
    std::memcpy(text, title.data(), safe);
    text[safe] = '\0';
    return static_cast<int>(safe);
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    WinSystem& sys = g_WinSystem;
    if (!sys.IsLive(hwnd))
        return FALSE;
    // The title is kept in CP932 as given, which is what GetWindowTextA returns and FindWindowA
    // compares byte for byte. Only SDL gets UTF-8. The instance lock stays with the title the
    // window was created with.
    sys.window.title = text != nullptr ? text : "";
    if (!sys.Headless())
        SdlSetTitle(sys.window, ToUtf8(text));
    return TRUE;
}

// Looks at this process's window first, then at the lock file for the title; the class name plays
// no part in that second step. Asking has a side effect: if the lock is free, this process now
// holds it, and later copies will find it busy.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    WinSystem& sys = g_WinSystem;
    if (sys.liveHandle.load() != 0 &&
        (className == nullptr || SameName(sys.window.className, className)) &&
        (windowName == nullptr || sys.window.title == windowName)) {
        return sys.window.handle;
    }
    if (windowName == nullptr || (sys.Headless() && !sys.headlessLock))
        return nullptr;
    return TakeInstanceLock(WinInstanceLockPath(windowName)) == LockTake::Busy ? kOtherProcessWindow
                                                                               : nullptr;
}

// The whole client area is reported as needing paint each time, since no smaller dirty region is
// tracked.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (paint == nullptr || !g_WinSystem.IsLive(hwnd))
        return nullptr;
    *paint = PAINTSTRUCT{};
    paint->rcPaint = RECT{0, 0, kClientWidth, kClientHeight};
    paint->hdc = reinterpret_cast<HDC>(hwnd);  // never drawn on; only handed back to EndPaint
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*) {
    return IsWindow(hwnd);
}

HICON LoadIconA(HINSTANCE, LPCSTR) {
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x104));
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    // Only the system arrow exists; it is SDL's default cursor and stays visible.
    if (name != IDC_ARROW)
        return nullptr;
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(32512));
}

HCURSOR SetCursor(HCURSOR cursor) {
    return cursor;
}

// No display count is kept. Win32 hides the cursor once the count is below zero, so a caller
// looping until it sees a negative count stops after one call.
int ShowCursor(BOOL show) {
    return show ? 0 : -1;
}

HGDIOBJ GetStockObject(int which) {
    if (which != NULL_BRUSH)
        return nullptr;
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x50));
}

HIMC ImmAssociateContext(HWND, HIMC) {
    return nullptr;
}

// Frame and caption sizes come out as 0, so a caller that adds them to the client size to get a
// window size still ends up with the client size.
int GetSystemMetrics(int index) {
    int w = 0;
    int h = 0;
    switch (index) {
        case SM_CXSCREEN:
            WinDesktopSize(&w, &h);
            return w;
        case SM_CYSCREEN:
            WinDesktopSize(&w, &h);
            return h;
        default:
            return 0;  // no caption or frame: rectangles are the client area
    }
}

// Refused while a window lives: it was created with or without an SDL window, and later calls
// choose their path by the current mode.
BOOL WinSetHeadless(bool headless) {
    WinSystem& sys = g_WinSystem;
    if (sys.liveHandle.load() != 0)
        return FALSE;
    SetHeadless(headless);
    return TRUE;
}

bool WinIsHeadless() {
    return g_WinSystem.Headless();
}

// The window is dropped without WM_DESTROY, so no test procedure is called from here. The
// generation count is left alone, so handles from an earlier test stay dead.
void WinResetForTests() {
    WinSystem& sys = g_WinSystem;
    DialogResetForTests();
    sys.DestroyNow();
    WinReleaseInstanceLocks();
    sys.classes.clear();
    {
        // The inner block releases queueLock before recordLock is taken below, so the two are not
        // held together here.
        std::lock_guard<std::mutex> lock(sys.queueLock);
        sys.posted.clear();
        sys.input.clear();
    }
    for (auto& key : sys.keyDown)
        key = false;
    for (auto& button : sys.mouseDown)
        button = false;
    sys.pointerX = 0;
    sys.pointerY = 0;
    sys.pointerFromEvents = false;
    sys.desktopWidth = 1920;
    sys.desktopHeight = 1080;
    sys.desktopBitsPerPixel = 32;
    sys.scriptedModes.clear();
    sys.scriptedModesSet = false;
    sys.headlessLock = false;
    sys.headlessFocus = true;
    std::lock_guard<std::mutex> lock(sys.recordLock);
    sys.boxes.clear();
    sys.textOut = {};
    sys.textOutCount = 0;
}

}  // namespace plat
