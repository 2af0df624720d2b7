// Dialog windows of the window layer: creation from registered templates, routing of their
// messages, placement, visibility, focus and destruction.
#include <algorithm>
#include <cstdio>

#include "platform/text/cp932.h"
#include "platform/win/win_dialog_state.h"
#include "platform/win/win_system.h"

namespace plat {

// Keeps all dialog state in one global record and reaches dialogs and controls by handle.
// CreateDialogParamA builds a dialog from a registered template, lists it, then sends
// WM_INITDIALOG. Posted messages arrive in DialogDispatch, which hands control messages to
// ControlMessage, turns mouse and key input into presses, focus changes, edits and WM_COMMAND, and
// passes the rest to the dialog procedure. Showing, hiding, focus and destruction work on the same
// record. A procedure may destroy dialogs while it runs, so code that needs a dialog after such a
// call looks its handle up again.
DialogSystem g_DialogSystem;

namespace {

// Main-window handles are multiples of 16; odd ones can never meet them.
HWND NewHandle() {
    // The counter goes up before use and is never reset, not even by DialogResetForTests, so a
    // handle kept from a destroyed dialog does not match a later one. Dialogs and controls draw
    // from the same sequence; a count of 1 gives 0x40000003, a count of 2 gives 0x40000005.
    DialogSystem& ds = g_DialogSystem;
    ++ds.handlesMade;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x40000001u) + 2 * ds.handlesMade);
}

// Right and bottom edges are outside: a rectangle from 10 to 20 takes x = 19 but not x = 20, so
// adjoining controls never share a pixel.
bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Works in coordinates relative to the dialog. Where visible controls overlap, the first in
// template order wins.
DialogControl* ControlAt(Dialog& dialog, int x, int y) {
    for (DialogControl& c : dialog.controls) {
        if (c.visible && Inside(c.rect, x, y))
            return &c;
    }
    return nullptr;
}

// The procedure may destroy the dialog it is called for, so the reference must not be used after
// this returns unless the handle is looked up again.
LRESULT CallProc(Dialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialog.proc != nullptr ? dialog.proc(dialog.handle, message, wParam, lParam) : 0;
}

// Removes a dialog without telling its procedure; DialogDestroy sends WM_DESTROY first. An unknown
// handle changes nothing.
void DropDialog(HWND hwnd) {
    DialogSystem& ds = g_DialogSystem;
    if (ds.focusDialog == hwnd)
        DialogDropFocus();
    if (Dialog* d = FindDialog(hwnd))
        SdlDestroyDialogWindow(*d);
    // This frees the dialog and its controls, so pointers to them end here. The other dialogs keep
    // their addresses, because the list holds owning pointers and not the objects.
    std::erase_if(ds.dialogs,
                  [hwnd](const std::unique_ptr<Dialog>& d) { return d->handle == hwnd; });
}

LRESULT MouseDown(Dialog& dialog, int x, int y) {
    DialogSystem& ds = g_DialogSystem;
    if (!dialog.visible || x < 0 || y < 0 || x >= dialog.width || y >= dialog.height)
        return 0;  // a hidden part of a dialog cannot be clicked
    DialogControl* c = ControlAt(dialog, x, y);
    if (c != nullptr && c->kind == DialogControlKind::Button) {
        // A press on a button only records it; the command goes out from MouseUp, once the release
        // lands on the same button.
        dialog.pressedButton = c->handle;
        return 0;
    }
    if (c != nullptr && c->kind == DialogControlKind::Edit) {
        ds.focusDialog = dialog.handle;
        ds.focusControl = c->handle;
        return 0;
    }
    ds.focusDialog = dialog.handle;  // a click anywhere in a dialog takes the keyboard
    if (c != nullptr && c->kind == DialogControlKind::ListBox)
        return 0;
    // The click position is on record only while the procedure handles this message.
    ds.clickDialog = dialog.handle;
    ds.clickPoint = POINT{x, y};
    // The handle is copied because the procedure may destroy the dialog, after which the reference
    // is dead.
    const HWND self = dialog.handle;
    const LRESULT r = CallProc(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    // Cleared only if it still names this dialog, so that a value set by other code during the
    // call is left alone.
    if (ds.clickDialog == self)
        ds.clickDialog = nullptr;
    return r;
}

// Completes a click: press and release must meet on the same visible button. Releasing elsewhere
// cancels the press without any message.
LRESULT MouseUp(Dialog& dialog, int x, int y) {
    const HWND pressed = dialog.pressedButton;
    // Forgotten before anything else, so a press counts for one release at most and nothing is
    // written to the dialog after its procedure has run.
    dialog.pressedButton = nullptr;
    DialogControl* c = ControlAt(dialog, x, y);
    if (pressed == nullptr || c == nullptr || c->handle != pressed)
        return 0;
    // The control id sits in the low word and the high word is 0, which is the BN_CLICKED
    // notification. lParam is 0 and does not carry the button's handle.
    return CallProc(dialog, WM_COMMAND, static_cast<WPARAM>(LOWORD(c->id)), 0);
}

}  // namespace

// The pointer stays good while other dialogs come and go, but not past the destruction of this
// one.
Dialog* FindDialog(HWND hwnd) {
    if (hwnd == nullptr)
        return nullptr;
    for (auto& d : g_DialogSystem.dialogs) {
        if (d->handle == hwnd)
            return d.get();
    }
    return nullptr;
}

// Writes the owning dialog only when the control is found, so callers set their pointer to null
// beforehand.
DialogControl* FindControl(HWND hwnd, Dialog** dialog) {
    if (hwnd == nullptr)
        return nullptr;
    for (auto& d : g_DialogSystem.dialogs) {
        for (DialogControl& c : d->controls) {
            if (c.handle == hwnd) {
                if (dialog != nullptr)
                    *dialog = d.get();
                return &c;
            }
        }
    }
    return nullptr;
}

Dialog* FindDialogBySdlId(uint32_t id) {
    // SDL uses 0 for an invalid window id, so it must not match a dialog.
    if (id == 0)
        return nullptr;
    for (auto& d : g_DialogSystem.dialogs) {
        if (d->sdlWindowId == id)
            return d.get();
    }
    return nullptr;
}

bool IsDialogHandle(HWND hwnd) {
    return FindDialog(hwnd) != nullptr || FindControl(hwnd) != nullptr;
}

// Replaces the whole set: templates of an earlier call can no longer be opened, while dialogs
// already made stay as they are.
void RegisterDialogTemplates(std::span<const DialogTemplate> templates) {
    g_DialogSystem.templates.assign(templates.begin(), templates.end());
}

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam) {
    DialogSystem& ds = g_DialogSystem;
    // Templates are known by number, passed in the pointer itself as MAKEINTRESOURCE does. A value
    // above 0xFFFF is a real string pointer and matches nothing below; only its low 16 bits then
    // show in the message.
    const auto number = static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName));
    const DialogTemplate* found = nullptr;
    for (const DialogTemplate& t : ds.templates) {
        // The search runs on after a match, so of two templates with the same number the later one
        // is used.
        if (reinterpret_cast<uintptr_t>(templateName) <= 0xFFFF && t.number == number)
            found = &t;
    }
    if (found == nullptr) {
        std::fprintf(stderr, "Dialog: template %u is not registered; no window is opened\n",
                     static_cast<unsigned>(number));
        return nullptr;
    }
    // With a display the dialog gets an SDL window. Without one it exists as state only, and only
    // when headless dialogs were switched on.
    const bool onDisplay = !g_WinSystem.Headless();
    if (!onDisplay && !ds.headlessDialogs)
        return nullptr;  // headless runs have no developer windows unless a test asks for them
    auto dialog = std::make_unique<Dialog>();
    dialog->handle = NewHandle();
    dialog->owner = owner;
    dialog->proc = dialogProc;
    dialog->caption = found->caption != nullptr ? found->caption : "";
    dialog->x = found->x;
    dialog->y = found->y;
    dialog->width = found->width;
    dialog->height = found->height;
    for (const DialogControlTemplate& t : found->controls) {
        DialogControl c;
        c.handle = NewHandle();
        c.kind = t.kind;
        c.id = t.id;
        c.rect = t.rect;
        c.text = t.text != nullptr ? t.text : "";
        c.visible = !t.hidden;
        dialog->controls.push_back(std::move(c));
    }
    if (onDisplay) {
        std::string title;
        // SDL takes UTF-8 titles. If conversion fails the raw bytes serve as the title; the stored
        // caption stays in CP932 either way, since WinFindDialog compares with that.
        if (!Cp932ToUtf8(dialog->caption, title))
            title = dialog->caption;
        // The dialog is not listed yet, so on failure it is simply freed and its procedure never
        // hears of it.
        if (!SdlCreateDialogWindow(*dialog, title)) {
            std::fprintf(stderr,
                         "Dialog: the window for template %u cannot be made on this display; it "
                         "is not opened\n",
                         static_cast<unsigned>(number));
            return nullptr;
        }
    }
    const HWND handle = dialog->handle;
    // Must be listed before WM_INITDIALOG, because the procedure reaches its controls through
    // GetDlgItem, which searches this list.
    ds.dialogs.push_back(std::move(dialog));
    Dialog* made = FindDialog(handle);
    CallProc(*made, WM_INITDIALOG, 0, initParam);
    // The procedure may have destroyed the dialog during WM_INITDIALOG; the caller then gets null
    // and not a dead handle. The procedure's own result is ignored.
    return FindDialog(handle) != nullptr ? handle : nullptr;
}

// Returns the first control with the id. A missing one gives null, which FindControl also answers
// with null, so the two can be chained without a check between them.
HWND GetDlgItem(HWND dialog, int control) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr)
        return nullptr;
    for (DialogControl& c : d->controls) {
        if (c.id == control)
            return c.handle;
    }
    return nullptr;
}

// Takes a message from the queue and interprets raw input, unlike DialogSend. A handle that is no
// longer known, such as one destroyed after the message was posted, gives 0.
LRESULT DialogDispatch(const MSG& msg) {
    Dialog* owner = nullptr;
    if (DialogControl* c = FindControl(msg.hwnd, &owner))
        return ControlMessage(*owner, *c, msg.message, msg.wParam, msg.lParam);
    Dialog* d = FindDialog(msg.hwnd);
    if (d == nullptr)
        return 0;
    switch (msg.message) {
        case WM_LBUTTONDOWN:
            return MouseDown(*d, GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        case WM_LBUTTONUP:
            return MouseUp(*d, GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        case WM_KEYDOWN: {
            // Escape is turned into the cancel command before any edit sees it. Key-downs as such
            // are not forwarded to the procedure from here.
            if (msg.wParam == static_cast<WPARAM>(VK_ESCAPE))
                return CallProc(*d, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
            DialogControl* edit = FindControl(g_DialogSystem.focusControl);
            if (edit != nullptr && g_DialogSystem.focusDialog == d->handle)
                EditKey(*d, *edit, static_cast<int>(msg.wParam));
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // The wheel goes to the list under the pointer, whichever control has the focus. The
            // position is read as relative to the dialog, not to the screen.
            DialogControl* c = ControlAt(*d, GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
            if (c != nullptr && c->kind == DialogControlKind::ListBox)
                ListWheel(*d, *c, GET_WHEEL_DELTA_WPARAM(msg.wParam));
            return 0;
        }
        default:
            // WM_CLOSE comes through here too: nothing hides or destroys the dialog unless its
            // procedure does so.
            return CallProc(*d, msg.message, msg.wParam, msg.lParam);
    }
}

// Delivers at once and without interpretation: a mouse or key message sent to a dialog reaches its
// procedure as it is, with no button, focus or edit handling.
LRESULT DialogSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* owner = nullptr;
    if (DialogControl* c = FindControl(hwnd, &owner))
        return ControlMessage(*owner, *c, message, wParam, lParam);
    Dialog* d = FindDialog(hwnd);
    return d != nullptr ? CallProc(*d, message, wParam, lParam) : 0;
}

// Serves dialogs and controls and returns the earlier visibility, as ShowWindow does. Every
// command other than SW_HIDE counts as show.
BOOL DialogShow(HWND hwnd, int cmdShow) {
    const bool show = cmdShow != SW_HIDE;
    Dialog* owner = nullptr;
    if (DialogControl* c = FindControl(hwnd, &owner)) {
        const BOOL was = c->visible ? TRUE : FALSE;
        if (c->visible != show) {
            c->visible = show;
            owner->dirty = true;
            // A hidden control must not keep the keyboard; its dialog keeps the focus.
            if (!show && g_DialogSystem.focusControl == hwnd)
                g_DialogSystem.focusControl = nullptr;
        }
        return was;
    }
    Dialog* d = FindDialog(hwnd);
    if (d == nullptr)
        return FALSE;
    const BOOL was = d->visible ? TRUE : FALSE;
    if (d->visible != show) {
        d->visible = show;
        d->dirty = true;
        if (!show && g_DialogSystem.focusDialog == hwnd)
            DialogDropFocus();
        // A dialog without an SDL window only changes its state. With one, the order is paint,
        // show, present, so the pixels exist before the window appears.
        if (d->onDisplay) {
            if (show)
                PaintDialog(*d);  // the window opens painted, not blank until the next pump
            SdlShowDialogWindow(*d, show);
            if (show)
                SdlPresentDialog(*d);
        }
    }
    return was;
}

// A control counts as visible only if its dialog is too. Handles that belong to neither are
// checked against the main window.
BOOL IsWindowVisible(HWND hwnd) {
    Dialog* owner = nullptr;
    if (DialogControl* c = FindControl(hwnd, &owner))
        return c->visible && owner->visible ? TRUE : FALSE;
    if (Dialog* d = FindDialog(hwnd))
        return d->visible ? TRUE : FALSE;
    const WinSystem& sys = g_WinSystem;
    return sys.IsLive(hwnd) && sys.window.visible ? TRUE : FALSE;
}

// Only hides the dialog: its texts, lists and handle live on and it can be shown again until
// DialogDestroy. The result code is dropped.
BOOL EndDialog(HWND dialog, INT_PTR) {
    if (FindDialog(dialog) == nullptr)
        return FALSE;
    DialogShow(dialog, SW_HIDE);
    return TRUE;
}

// Moves or resizes dialogs only; the handle of a control gives FALSE.
BOOL DialogSetPos(HWND hwnd, int x, int y, int cx, int cy, UINT flags) {
    Dialog* d = FindDialog(hwnd);
    if (d == nullptr)
        return FALSE;
    if ((flags & SWP_NOMOVE) == 0) {
        d->x = x;
        d->y = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
        // A new size needs new pixels, hence the dirty mark; a move alone keeps the painted ones.
        d->width = std::max(cx, 1);  // no zero-sized window can be made
        d->height = std::max(cy, 1);
        d->dirty = true;
    }
    SdlPlaceDialogWindow(*d);
    // Shown after being placed, so the window appears at its new position. With both flags set the
    // dialog ends up hidden.
    if (flags & SWP_SHOWWINDOW)
        DialogShow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        DialogShow(hwnd, SW_HIDE);
    return TRUE;
}

// Gives screen coordinates: a control at left 10, top 20 in a dialog at (100, 50) starts at (110,
// 70). The rectangle is left untouched when FALSE is returned.
BOOL DialogGetRect(HWND hwnd, RECT* rect) {
    Dialog* owner = nullptr;
    if (DialogControl* c = FindControl(hwnd, &owner)) {
        *rect = RECT{owner->x + c->rect.left, owner->y + c->rect.top, owner->x + c->rect.right,
                     owner->y + c->rect.bottom};
        return TRUE;
    }
    Dialog* d = FindDialog(hwnd);
    if (d == nullptr)
        return FALSE;
    *rect = RECT{d->x, d->y, d->x + d->width, d->y + d->height};
    return TRUE;
}

BOOL DialogDestroy(HWND hwnd) {
    Dialog* d = FindDialog(hwnd);
    if (d == nullptr)
        return FALSE;
    // Owned dialogs go first, while their owner still exists. Their procedures may destroy more
    // than themselves, hence the second lookup.
    DestroyOwnedDialogs(hwnd);
    d = FindDialog(hwnd);
    if (d == nullptr)
        return TRUE;  // an owned dialog's procedure destroyed its owner
    // Sent while the dialog is still listed, so the procedure can still read its controls.
    // DropDialog then works by handle and copes with a dialog that is already gone.
    CallProc(*d, WM_DESTROY, 0, 0);
    DropDialog(hwnd);
    return TRUE;
}

void DestroyOwnedDialogs(HWND owner) {
    for (;;) {
        // The search restarts after each destruction because the list may have changed in any way.
        // New dialogs are appended, so the last match is the newest: those made as A, B, C go as
        // C, B, A.
        HWND newest = nullptr;
        for (auto& d : g_DialogSystem.dialogs) {
            if (d->owner == owner)
                newest = d->handle;
        }
        if (newest == nullptr)
            return;
        DialogDestroy(newest);
    }
}

// Reports through handled whether the target belongs to a dialog and returns what held the focus
// before, the control in preference to its dialog.
HWND DialogSetFocus(HWND hwnd, bool* handled) {
    DialogSystem& ds = g_DialogSystem;
    const HWND previous = ds.focusControl != nullptr ? ds.focusControl : ds.focusDialog;
    Dialog* owner = nullptr;
    DialogControl* c = FindControl(hwnd, &owner);
    Dialog* d = c != nullptr ? owner : FindDialog(hwnd);
    *handled = d != nullptr;
    if (d == nullptr) {
        DialogDropFocus();  // the main window (or nothing) takes it back
        return previous;
    }
    // A hidden target is refused: the focus stays where it was, though handled is already true.
    if (!d->visible || (c != nullptr && !c->visible))
        return previous;
    ds.focusDialog = d->handle;
    ds.focusControl = c != nullptr ? c->handle : nullptr;
    return previous;
}

void DialogDropFocus() {
    g_DialogSystem.focusDialog = nullptr;
    g_DialogSystem.focusControl = nullptr;
}

// Sends no WM_DESTROY, so no procedure runs during a reset. The last paint time can stay, since it
// is ignored while paintedOnce is false.
void DialogResetForTests() {
    DialogSystem& ds = g_DialogSystem;
    for (auto& d : ds.dialogs)
        SdlDestroyDialogWindow(*d);
    ds.dialogs.clear();
    ds.templates.clear();
    ds.paintedOnce = false;
    ds.headlessDialogs = false;
    DialogDropFocus();
    ds.clickDialog = nullptr;
}

// Matters only for dialogs created afterwards; those already open are unaffected.
void WinSetHeadlessDialogs(bool on) {
    g_DialogSystem.headlessDialogs = on;
}

// Compares bytes exactly and returns the oldest match, hidden dialogs included.
HWND WinFindDialog(const char* captionCp932) {
    for (auto& d : g_DialogSystem.dialogs) {
        if (captionCp932 != nullptr && d->caption == captionCp932)
            return d->handle;
    }
    return nullptr;
}

// Null also when a dialog itself has the focus and none of its controls does.
HWND WinFocusedControl() {
    return g_DialogSystem.focusControl;
}

namespace {

// Accepts dialog handles only, not controls. The message is queued, so its effect shows once the
// queue has been dispatched.
BOOL PostToDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (FindDialog(dialog) == nullptr)
        return FALSE;
    return PostMessageA(dialog, message, wParam, lParam);
}

}  // namespace

// The release is posted only if the press was accepted. Both travel the same queue as real input.
BOOL WinDialogInjectClick(HWND dialog, int x, int y) {
    return PostToDialog(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)) &&
           PostToDialog(dialog, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// No move messages are sent between the two points, so this tests a press on one control that is
// released over another.
BOOL WinDialogInjectDrag(HWND dialog, int downX, int downY, int upX, int upY) {
    return PostToDialog(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(downX, downY)) &&
           PostToDialog(dialog, WM_LBUTTONUP, 0, MAKELPARAM(upX, upY));
}

BOOL WinDialogInjectKey(HWND dialog, int vk) {
    return PostToDialog(dialog, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
}

BOOL WinDialogInjectWheel(HWND dialog, int x, int y, int delta) {
    // Going through 16 bits keeps the sign: -120 becomes 0xFF88 in the high word, which
    // GET_WHEEL_DELTA_WPARAM reads back as -120.
    const auto wParam = static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16;
    return PostToDialog(dialog, WM_MOUSEWHEEL, wParam, MAKELPARAM(x, y));
}

BOOL WinDialogInjectClose(HWND dialog) {
    return PostToDialog(dialog, WM_CLOSE, 0, 0);
}

}  // namespace plat
