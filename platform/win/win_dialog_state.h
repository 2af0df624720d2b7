// Private state of the dialog toolkit: the registered templates and the live dialogs with their
// controls. The window calls forward here for any handle that is not the main window's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/win_user.h"

struct SDL_Window;

namespace plat {

struct DialogControl {
    HWND handle = nullptr;
    DialogControlKind kind = DialogControlKind::Static;
    int id = 0;
    RECT rect;
    std::string text;  // CP932
    bool visible = true;
    // Edits: caret and selection as byte offsets.
    size_t caret = 0;
    size_t selStart = 0;
    size_t selEnd = 0;
    // List boxes.
    std::vector<std::string> lines;
    size_t top = 0;  // first visible line, kept across a refill
    // The lines of the last painting: a refill with the same lines repaints nothing.
    std::vector<std::string> paintedLines;
};

struct Dialog {
    HWND handle = nullptr;
    HWND owner = nullptr;
    DLGPROC proc = nullptr;
    std::string caption;  // CP932
    int x = 0;            // client origin in desktop pixels
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
    bool dirty = true;
    std::vector<DialogControl> controls;
    HWND pressedButton = nullptr;  // between a button's down and up
    // The last painting of the client area, 0xFFRRGGBB.
    std::vector<uint32_t> pixels;
    int paintedWidth = 0;
    int paintedHeight = 0;
    // The display window (none headless), made at the first show.
    bool onDisplay = false;
    std::string titleUtf8;
    SDL_Window* sdlWindow = nullptr;
    uint32_t sdlWindowId = 0;
    bool focusAsked = false;  // a click came in since it last lost the keyboard
};

struct DialogSystem {
    std::vector<DialogTemplate> templates;
    std::vector<std::unique_ptr<Dialog>> dialogs;  // oldest first
    uintptr_t handlesMade = 0;                     // never reset: handles are not reused
    bool headlessDialogs = false;
    HWND focusDialog = nullptr;
    HWND focusControl = nullptr;
    POINT clickPoint;  // client point of the button-down being dispatched
    HWND clickDialog = nullptr;
    bool paintedOnce = false;
    DWORD lastPaintMs = 0;
};

extern DialogSystem g_DialogSystem;

Dialog* FindDialog(HWND hwnd);
// The control and the dialog that holds it.
DialogControl* FindControl(HWND hwnd, Dialog** dialog = nullptr);
bool IsDialogHandle(HWND hwnd);

LRESULT DialogDispatch(const MSG& msg);
LRESULT DialogSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL DialogShow(HWND hwnd, int cmdShow);
BOOL DialogSetPos(HWND hwnd, int x, int y, int cx, int cy, UINT flags);
BOOL DialogGetRect(HWND hwnd, RECT* rect);
BOOL DialogDestroy(HWND hwnd);
void DestroyOwnedDialogs(HWND owner);
HWND DialogSetFocus(HWND hwnd, bool* handled);
void DialogDropFocus();
void DialogResetForTests();
// The dialog whose display window has this SDL id, or null.
Dialog* FindDialogBySdlId(uint32_t id);

// Painting (win_dialog_paint.cpp): the client area into the dialog's buffer; the dirty visible
// dialogs, at most once per 1/60 s, each shown on its display window.
void PaintDialog(Dialog& dialog);
void PaintDirtyDialogs();

// Display windows of dialogs (SDL back end). Each does nothing for a dialog without one.
bool SdlCreateDialogWindow(Dialog& dialog, const std::string& titleUtf8);
void SdlDestroyDialogWindow(Dialog& dialog);
void SdlShowDialogWindow(Dialog& dialog, bool show);
void SdlPlaceDialogWindow(Dialog& dialog);
void SdlPresentDialog(Dialog& dialog);

// Controls (win_dialog_controls.cpp).
void ControlSetText(Dialog& dialog, DialogControl& control, const std::string& text);
LRESULT ControlMessage(Dialog& dialog, DialogControl& control, UINT message, WPARAM wParam,
                       LPARAM lParam);
// A key for the dialog's focused edit; true when the edit took it.
bool EditKey(Dialog& dialog, DialogControl& edit, int vk);
void ListWheel(Dialog& dialog, DialogControl& list, int delta);

}  // namespace plat
