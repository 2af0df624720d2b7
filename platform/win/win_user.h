// The Win32 user-interface subset the engine is written against: one top-level window with its
// owned modeless dialogs, the message queue and window procedures, message boxes, cursor and key
// state, display modes and single-instance lookup. Built on SDL2's video subsystem (never audio),
// or headless with no SDL at all. Callers: start-up and the main loop, the window procedure, the
// sound layer (posting from its timer thread), the scenario compiler's pump, the input codes and
// the display switch.
//
// Differences from Win32 that callers rely on:
// - There is one top-level window; dialogs are its owned windows, each on a display window of its
// own and painted by the toolkit in software. No WM_PAINT, WM_CHAR or
// double-click message is ever made.
// - PostMessageA works from any thread; everything else belongs to the main thread.
// - MessageBoxA dispatches nothing while it is open, and returns IDOK.
// - Window rectangles speak of the client area in desktop pixels (no frame, no caption).
// - The desktop mode is never changed; ChangeDisplaySettingsA only tests.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/program.h"
#include "platform/core/win_types.h"

namespace plat {

// HINSTANCE and HMODULE come from program.h; HWND, HDC and HGDIOBJ are spelt as in gdi.h.
struct HWND__;
struct HICON__;
struct HCURSOR__;
struct HMENU__;
struct HDC__;
struct HMONITOR__;
struct HIMC__;
using HWND = HWND__*;
using HICON = HICON__*;
using HCURSOR = HCURSOR__*;
using HMENU = HMENU__*;
using HDC = HDC__*;
using HGDIOBJ = void*;
using HBRUSH = void*;
using HMONITOR = HMONITOR__*;
using HIMC = HIMC__*;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// Display mode record of EnumDisplaySettingsA; only the fields the engine reads.
struct DEVMODEA {
    CHAR dmDeviceName[32] = {};
    WORD dmSize = 0;
    DWORD dmFields = 0;
    DWORD dmBitsPerPel = 0;
    DWORD dmPelsWidth = 0;
    DWORD dmPelsHeight = 0;
    DWORD dmDisplayFrequency = 0;
};

// Messages (Windows' numbers, so logs and dumps read the same).
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_MOUSELAST = 0x020E;
constexpr UINT MM_MCINOTIFY = 0x03B9;
constexpr UINT WM_APP = 0x8000;

constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;

// Key-state bits carried in wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

constexpr int WHEEL_DELTA = 120;

// Virtual-key codes: Windows' values, which the input codes of the screens are built on.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;
constexpr int VK_F4 = 0x73;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;

// Message boxes.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// System metrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_BYTEALIGNCLIENT = 0x1000;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

// Resource names given as numbers, as MAKEINTRESOURCE does.
inline LPCSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id));
}
inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDI_APPLICATION = MAKEINTRESOURCEA(32512);

constexpr int NULL_BRUSH = 5;

// Display settings.
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr DWORD CDS_TEST = 0x00000002;
constexpr DWORD CDS_FULLSCREEN = 0x00000004;
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;

// Word helpers for message parameters.
constexpr WORD LOWORD(uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr SHORT GET_X_LPARAM(LPARAM v) {
    return static_cast<SHORT>(static_cast<uintptr_t>(v) & 0xFFFF);
}
constexpr SHORT GET_Y_LPARAM(LPARAM v) {
    return static_cast<SHORT>((static_cast<uintptr_t>(v) >> 16) & 0xFFFF);
}
constexpr SHORT GET_WHEEL_DELTA_WPARAM(WPARAM v) {
    return static_cast<SHORT>(HIWORD(v));
}
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<intptr_t>(static_cast<int32_t>(
        (static_cast<uint32_t>(hi & 0xFFFF) << 16) | static_cast<uint32_t>(lo & 0xFFFF))));
}

// Window classes and windows.
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// The title is CP932. Only one top-level window exists at a time; a second returns NULL.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Sends WM_DESTROY synchronously, to the owned dialogs first (newest first); FALSE for a handle
// that is not a live window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL UpdateWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetActiveWindow();
// Rectangles are the client area in desktop pixels; SetWindowPos is ignored in full screen.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
// Our own window if it has this class and title, a non-null stand-in (IsWindow FALSE) when another
// process holds the instance lock for that title, else NULL.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(BOOL show);
HGDIOBJ GetStockObject(int which);
// Text input is off from window creation on, so this only records the detachment.
HIMC ImmAssociateContext(HWND hwnd, HIMC context);
int GetSystemMetrics(int index);

// Device contexts come from platform/gdi (GetDC, ReleaseDC). Nothing is drawn on the window,
// which the frames own; the text is remembered for tests.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);

// Queue. PeekMessageA takes hwnd NULL; it pumps SDL events first. A range other than 0-0 gives
// the oldest message inside it, posted ones before input as always, and leaves the rest waiting.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Any thread. FALSE for a dead handle or a full queue (10,000 waiting messages).
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once (main thread only).
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Input state.
SHORT GetAsyncKeyState(int vKey);
// The pointer is never captured here (SDL keeps the button's window), so there is nothing to free.
BOOL ReleaseCapture();
BOOL GetCursorPos(POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);

// Modeless dialogs from numbered templates (the developer windows of the debug launch modes).
// Templates are our own tables, registered by number before the first dialog is made. Dialogs
// are owned windows of their own: they never take the instance lock, their input never reaches
// the main window's procedure, and handles of dialogs and controls are never reused in a run.
// Edits and list boxes send no notifications; Tab and Enter do nothing.
enum class DialogControlKind : uint8_t { Static, Edit, Button, ListBox };

struct DialogControlTemplate {
    DialogControlKind kind = DialogControlKind::Static;
    int id = 0;
    RECT rect;                   // client pixels
    const char* text = nullptr;  // CP932
    bool hidden = false;
};

struct DialogTemplate {
    WORD number = 0;
    const char* caption = nullptr;  // CP932
    int width = 0;                  // client size
    int height = 0;
    int x = 0;  // default client origin in desktop pixels
    int y = 0;
    std::span<const DialogControlTemplate> controls;
};

// Replaces the registered templates; the tables must outlive every dialog made from them.
void RegisterDialogTemplates(std::span<const DialogTemplate> templates);
// MAKEINTRESOURCEA(n) of a registered template: the dialog, hidden, after WM_INITDIALOG. NULL
// with one line for an unknown number, and while no dialog can be shown (headless without
// headless dialogs, or no display window).
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam);
HWND GetDlgItem(HWND dialog, int control);
// The text is CP932.
BOOL SetDlgItemTextA(HWND dialog, int control, LPCSTR text);
// At most maxCount - 1 bytes, never half a double-byte character, always terminated.
UINT GetDlgItemTextA(HWND dialog, int control, LPSTR text, int maxCount);
LRESULT SendDlgItemMessageA(HWND dialog, int control, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindowVisible(HWND hwnd);
// Hides the dialog; it stays alive until DestroyWindow.
BOOL EndDialog(HWND dialog, INT_PTR result);

constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;

// Text and caption are CP932. Headless (or when no box can be shown) the box is recorded,
// logged to stderr as one UTF-8 line, and the call returns IDOK at once.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Display modes: the list is the display's modes, plus a 1280x720 32-bit entry when the desktop
// is large enough and the list has none.
BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* mode);
// CDS_TEST answers for listed modes; without it nothing changes and the result is FAILED.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

}  // namespace plat
