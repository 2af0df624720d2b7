/*
 * Answers the messages of the three developer dialogs and turns clicks and typed text into calls
 * on g_SysFlagWindow and g_SceMain. Each procedure takes the messages special to its window and
 * passes the rest to CommonMessage, which places the dialog and stores its position under the
 * window's tag. In the flag window a click opens an edit group through HitTest, and SET reads that
 * group back and writes the flag. Between those two steps the chosen flag is kept only as the text
 * of the name field.
 */
#include "system/debug/debug_dialog_procs.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/debug_out.h"
#include "scenario/rq_sce_main.h"
#include "system/debug/debug_dialog_templates.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/entry/debug_window_settings.h"

namespace {

// The number at the front of text as atoi reads it, but nothing when it does not fit in 32 bits
// (atoi's result would be undefined there).
std::optional<int32_t> ReadNumber(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    // Text with no digits leaves 0 here, so an empty field reads as 0 and is not refused. Letters
    // after the digits are ignored: "12ab" gives 12.
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        // One past INT32_MAX is let through because the sign is applied later: -2147483648 must
        // pass, while 2147483648 is refused below. Leaving at once also keeps value from
        // overflowing on a long run of digits.
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

void Log(const std::string& line) {
    plat::OutputDebugStringA((line + "\n").c_str());
}

// Placement keeps the dialog's size; a missing file or pair leaves the default.
void PlaceFromSettings(plat::HWND dialog, const char* tag, int width, int height) {
    plat::RECT r;
    plat::GetWindowRect(dialog, &r);
    int32_t x = r.left;
    int32_t y = r.top;
    ReadDebugWindowPosition(tag, &x, &y);
    plat::SetWindowPos(dialog, nullptr, x, y, width, height,
                       plat::SWP_NOZORDER | plat::SWP_SHOWWINDOW);
}

// The dialog is ended even when its rectangle cannot be read; only the write is skipped then.
// Close and destroy both come here, so one window can write its pair twice.
void SavePosition(plat::HWND dialog, const char* tag) {
    plat::RECT r;
    if (plat::GetWindowRect(dialog, &r))
        WriteDebugWindowPosition(tag, r.left, r.top);
    plat::EndDialog(dialog, 0);
}

// What every developer window answers alike: placement at its template size on creation, and
// its position kept on close and on destroy. Nothing for any other message.
std::optional<plat::INT_PTR> CommonMessage(plat::HWND dialog, plat::UINT message, const char* tag) {
    switch (message) {
        case plat::WM_INITDIALOG: {
            plat::RECT r;
            plat::GetClientRect(dialog, &r);
            PlaceFromSettings(dialog, tag, r.right, r.bottom);
            return plat::TRUE;
        }
        case plat::WM_CLOSE:
        case plat::WM_DESTROY:
            SavePosition(dialog, tag);
            return plat::TRUE;
        default:
            // No value means the message was not handled, which the procedures turn into FALSE so
            // that default handling goes on.
            return std::nullopt;
    }
}

// The number typed into an edit; otherwise one line: the window, the text and what did not
// happen.
std::optional<int32_t> NumberIn(plat::HWND dialog, int edit, const char* window,
                                const char* refusal) {
    char text[20];
    plat::GetDlgItemTextA(dialog, edit, text, sizeof text);
    const std::optional<int32_t> number = ReadNumber(text);
    if (!number)
        Log(std::string(window) + ": \"" + text + "\" " + refusal);
    return number;
}

void ShowEditGroup(plat::HWND dialog, bool global, bool show) {
    const int cmd = show ? plat::SW_SHOW : plat::SW_HIDE;
    for (int id : global ? std::array{kGlobalEditName, kGlobalEditValue, kGlobalSet}
                         : std::array{kLocalEditName, kLocalEditValue, kLocalSet})
        plat::ShowWindow(plat::GetDlgItem(dialog, id), cmd);
}

// Works from the cursor position that HitTest reads, not from the message's coordinates. A click
// outside the value columns changes nothing, so a group that is already open stays open with its
// text. For f12 holding 1012 the name field gets "f12" and the edit "1012".
void OpenEditGroup(plat::HWND dialog) {
    char kind = 0;
    const int index = g_SysFlagWindow.HitTest(&kind);
    if (index < 0)
        return;
    const bool global = kind == 'A';
    ShowEditGroup(dialog, global, true);
    const std::string name = (global ? "g" : "f") + std::to_string(index);
    plat::SetDlgItemTextA(dialog, global ? kGlobalEditName : kLocalEditName, name.c_str());
    const int editId = global ? kGlobalEditValue : kLocalEditValue;
    const std::string value = std::to_string(g_SysFlagWindow.GetFlagValue(kind, index));
    plat::SetDlgItemTextA(dialog, editId, value.c_str());
    plat::SetFocus(plat::GetDlgItem(dialog, editId));
    // 0 to -1 selects the whole text, so the first key typed replaces the old value. It has to
    // follow the setting of the text, or it would select what was there before.
    plat::SendDlgItemMessageA(dialog, editId, plat::EM_SETSEL, 0, -1);
}

// The side comes from the button, never from the name's letter, and the index must name a flag.
void SetFromEditGroup(plat::HWND dialog, bool global) {
    char name[400];
    plat::GetDlgItemTextA(dialog, global ? kGlobalEditName : kLocalEditName, name, sizeof name);
    // Skips the letter, so "f12" gives 12. An empty name has nothing to read after its terminator
    // and counts as index 0.
    const std::optional<int32_t> index = name[0] != '\0' ? ReadNumber(name + 1) : 0;
    const std::optional<int32_t> number =
        NumberIn(dialog, global ? kGlobalEditValue : kLocalEditValue, "Flag window",
                 "is not a 32-bit number; nothing was set");
    if (!number)
        return;
    // 64 is the local kind. A refusal returns before the group is hidden, so the typed text stays
    // there to be corrected.
    if (!index || !g_SysFlagWindow.SetFlagValue(global ? 'A' : 64, *index, *number))
        return;  // SetFlagValue has said why
    ShowEditGroup(dialog, global, false);
}

}  // namespace

plat::INT_PTR FlagWindowProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                             plat::LPARAM lParam) {
    switch (message) {
        case plat::WM_INITDIALOG:
            // Half of 400 is 200, which shows the local grid alone. Attach starts with the global
            // half marked as hidden, so the two must agree or the first toggle would not change
            // the height.
            PlaceFromSettings(dialog, kFlagWindowTag, kFlagDialogWidth, kFlagDialogHeight / 2);
            ShowEditGroup(dialog, false, false);
            ShowEditGroup(dialog, true, false);
            return plat::TRUE;
        case plat::WM_LBUTTONDOWN:
            OpenEditGroup(dialog);
            return plat::TRUE;
        // lParam holds the static control's handle. A brush returned here paints its background; a
        // null one becomes 0, which leaves the default colours.
        case plat::WM_CTLCOLORSTATIC:
            return reinterpret_cast<plat::INT_PTR>(
                g_SysFlagWindow.BrushFor(reinterpret_cast<plat::HWND>(lParam)));
        case plat::WM_COMMAND:
            switch (plat::LOWORD(wParam)) {
                case kLocalPageBack:
                    g_SysFlagWindow.LocalPageBack();
                    return plat::TRUE;
                case kLocalPageForward:
                    g_SysFlagWindow.LocalPageForward();
                    return plat::TRUE;
                case kGlobalPageBack:
                    g_SysFlagWindow.GlobalPageBack();
                    return plat::TRUE;
                case kGlobalPageForward:
                    g_SysFlagWindow.GlobalPageForward();
                    return plat::TRUE;
                case kGlobalHalfToggle:
                    g_SysFlagWindow.ToggleGlobalHalf();
                    return plat::TRUE;
                case kLocalSet:
                    SetFromEditGroup(dialog, false);
                    return plat::TRUE;
                case kGlobalSet:
                    SetFromEditGroup(dialog, true);
                    return plat::TRUE;
                case plat::IDCANCEL:
                    // Ends the dialog without SavePosition, unlike WM_CLOSE, so no position is
                    // written at this point.
                    plat::EndDialog(dialog, 0);
                    return plat::TRUE;
                default:
                    return plat::FALSE;
            }
        default:
            return CommonMessage(dialog, message, kFlagWindowTag).value_or(plat::FALSE);
    }
}

plat::INT_PTR ScenarioWindowProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                                 plat::LPARAM /*lParam*/) {
    switch (message) {
        case plat::WM_COMMAND:
            switch (plat::LOWORD(wParam)) {
                case kJumpButton:
                    if (const std::optional<int32_t> line =
                            NumberIn(dialog, kJumpLineEdit, "Scenario window",
                                     "is not a line number; no jump"))
                        g_SceMain.RunFromSourceLine(*line);
                    return plat::TRUE;
                case kShrinkButton: {
                    plat::RECT r;
                    plat::GetClientRect(dialog, &r);
                    // Multiplying before dividing keeps the integer factor from becoming 0. A
                    // client area of 640 by 450 gives 426 by 300, and the next press starts from
                    // the smaller size.
                    plat::SetWindowPos(dialog, nullptr, 0, 0, r.right * 2 / 3, r.bottom * 2 / 3,
                                       plat::SWP_NOMOVE | plat::SWP_NOZORDER);
                    return plat::TRUE;
                }
                case plat::IDCANCEL:
                    plat::EndDialog(dialog, 0);
                    return plat::TRUE;
                default:
                    return plat::FALSE;
            }
        default:
            return CommonMessage(dialog, message, kScenarioWindowTag).value_or(plat::FALSE);
    }
}

plat::INT_PTR TextureListWindowProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                                    plat::LPARAM /*lParam*/) {
    switch (message) {
        case plat::WM_COMMAND:
            if (plat::LOWORD(wParam) == plat::IDOK) {
                plat::EndDialog(dialog, 0);
                return plat::TRUE;
            }
            return plat::FALSE;  // Esc (IDCANCEL) does nothing here
        default:
            return CommonMessage(dialog, message, kTextureWindowTag).value_or(plat::FALSE);
    }
}
