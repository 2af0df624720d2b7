// Controls of the dialog toolkit: texts, number edits and list boxes.
#include <algorithm>
#include <cstring>

#include "platform/win/win_dialog_state.h"
#include "platform/win/win_system.h"

namespace plat {

namespace {

// Holds the behaviour of the controls inside a dialog: setting and reading texts, editing by key,
// and filling and scrolling lists. Callers name a control by dialog handle and id, or
// DialogDispatch passes one in directly. Texts are CP932 bytes, and the editing and copying code
// steps through them by whole characters so that a two-byte character is not split. Nothing is
// drawn here: text, selection and scroll changes mark the dialog dirty, while changed list lines
// are noticed by comparison when a paint is due. Edits do not notify the dialog procedure.
bool LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Byte length of the character at offset i (a lead byte at the very end is one byte).
size_t CharLength(const std::string& s, size_t i) {
    // The offset must lie inside the text. A second byte can have the value of an ASCII character
    // or of a lead byte, so lengths are right only when stepping from a character's start.
    return (LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// Walks from the beginning, since a byte seen from behind does not tell whether it is a lead or a
// trail byte. With a one-byte, a two-byte and a one-byte character, offset 3 gives 1; offset 0
// gives 0.
size_t PreviousChar(const std::string& s, size_t i) {
    size_t at = 0;
    size_t prev = 0;
    while (at < i) {
        prev = at;
        at += CharLength(s, at);
    }
    return prev;
}

// Limits edits to digits and signs; a zero result means the key types nothing. Digit key codes
// equal their ASCII codes, and keypad keys are shifted down, so VK_NUMPAD0 + 7 gives '7'.
char TypedChar(int vk) {
    if (vk >= '0' && vk <= '9')
        return static_cast<char>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return static_cast<char>('0' + vk - VK_NUMPAD0);
    if (vk == VK_SUBTRACT || vk == 0xBD)  // keypad and row minus
        return '-';
    if (vk == VK_ADD || vk == 0xBB)  // keypad plus and the row's "=+" key
        return '+';
    return '\0';
}

}  // namespace

void ControlSetText(Dialog& dialog, DialogControl& control, const std::string& text) {
    // The caret and selection survive too, so rewriting the same text does not disturb someone
    // editing it.
    if (control.text == text)
        return;  // an unchanged text costs no repaint
    control.text = text;
    // The old offsets may lie past the new text, so the caret goes to its end with nothing
    // selected.
    control.caret = text.size();
    control.selStart = control.selEnd = control.caret;
    dialog.dirty = true;
}

// A null text clears the control. TRUE means the control exists, not that its text changed.
BOOL SetDlgItemTextA(HWND dialog, int control, LPCSTR text) {
    Dialog* d = FindDialog(dialog);
    DialogControl* c = FindControl(GetDlgItem(dialog, control));
    if (d == nullptr || c == nullptr)
        return FALSE;
    ControlSetText(*d, *c, text != nullptr ? text : "");
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int control, LPSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0)
        return 0;
    // Set before the lookup, so a missing control leaves an empty string and not old buffer
    // contents.
    text[0] = '\0';
    DialogControl* c = FindControl(GetDlgItem(dialog, control));
    if (c == nullptr)
        return 0;
    const std::string& s = c->text;
    // One byte is kept for the terminator. With a buffer of 4 and two two-byte characters the
    // limit is 3: the first fits, the second would reach 4, so 2 bytes are copied and 2 is
    // returned.
    const auto limit = static_cast<size_t>(maxCount - 1);
    size_t n = 0;
    while (n < s.size()) {
        const size_t len = CharLength(s, n);
        if (n + len > limit)
            break;
        n += len;
    }
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
    return static_cast<UINT>(n);
}

LRESULT SendDlgItemMessageA(HWND dialog, int control, UINT msg, WPARAM wParam, LPARAM lParam) {
    Dialog* d = nullptr;
    DialogControl* c = FindControl(GetDlgItem(dialog, control), &d);
    return c != nullptr ? ControlMessage(*d, *c, msg, wParam, lParam) : 0;
}

// A message meant for another kind of control, or one not listed here, gives 0 and changes
// nothing.
LRESULT ControlMessage(Dialog& dialog, DialogControl& control, UINT message, WPARAM wParam,
                       LPARAM lParam) {
    switch (message) {
        case EM_SETSEL: {
            if (control.kind != DialogControlKind::Edit)
                return 0;
            const auto size = static_cast<intptr_t>(control.text.size());
            auto from = static_cast<intptr_t>(wParam);
            auto to = static_cast<intptr_t>(lParam);
            // A negative or too large end means the end of the text, so 0 and -1 select
            // everything. Ends given in reverse are swapped: 4 and 2 select from 2 to 4, with the
            // caret at 4.
            if (to < 0 || to > size)
                to = size;
            from = std::clamp<intptr_t>(from, 0, size);
            control.selStart = static_cast<size_t>(std::min(from, to));
            control.selEnd = static_cast<size_t>(std::max(from, to));
            control.caret = control.selEnd;
            dialog.dirty = true;
            return 1;
        }
        case LB_RESETCONTENT:
            if (control.kind != DialogControlKind::ListBox)
                return 0;
            control.lines.clear();  // top is kept: a list refilled every frame stays put
            return 1;
        case LB_ADDSTRING: {
            if (control.kind != DialogControlKind::ListBox)
                return 0;
            const char* s = reinterpret_cast<const char*>(lParam);
            control.lines.emplace_back(s != nullptr ? s : "");
            // The result is the index of the new line, so the first one added also returns 0.
            return static_cast<LRESULT>(control.lines.size() - 1);
        }
        default:
            return 0;
    }
}

// Returns whether the key was used. An unused key leaves text and selection as they were and
// causes no repaint.
bool EditKey(Dialog& dialog, DialogControl& edit, int vk) {
    std::string& s = edit.text;
    // Tells whether it removed anything, so that Backspace and Delete take either the selection or
    // one character, never both.
    auto eraseSelection = [&edit, &s]() {
        if (edit.selStart == edit.selEnd)
            return false;
        s.erase(edit.selStart, edit.selEnd - edit.selStart);
        edit.caret = edit.selStart;
        edit.selEnd = edit.selStart;
        return true;
    };
    edit.caret = std::min(edit.caret, s.size());
    if (const char typed = TypedChar(vk); typed != '\0') {
        // Typing replaces the selection: in "120" with the "2" selected, 5 first leaves "10" with
        // the caret at 1, then gives "150" with the caret at 2.
        eraseSelection();
        s.insert(edit.caret, 1, typed);
        ++edit.caret;
    } else if (vk == VK_BACK) {
        if (!eraseSelection() && edit.caret > 0) {
            const size_t prev = PreviousChar(s, edit.caret);
            s.erase(prev, edit.caret - prev);
            edit.caret = prev;
        }
    } else if (vk == VK_DELETE) {
        if (!eraseSelection() && edit.caret < s.size())
            s.erase(edit.caret, CharLength(s, edit.caret));
    } else if (vk == VK_LEFT) {
        edit.caret = edit.caret > 0 ? PreviousChar(s, edit.caret) : 0;
    } else if (vk == VK_RIGHT) {
        if (edit.caret < s.size())
            edit.caret += CharLength(s, edit.caret);
    } else if (vk == VK_HOME) {
        edit.caret = 0;
    } else if (vk == VK_END) {
        edit.caret = s.size();
    } else {
        return false;
    }
    // Every key that was used ends with an empty selection at the caret, including the arrows,
    // which move from the caret and not from the selection's edge.
    edit.selStart = edit.selEnd = edit.caret;
    dialog.dirty = true;
    return true;
}

void ListWheel(Dialog& dialog, DialogControl& list, int delta) {
    // The division comes first, so a partial notch scrolls nothing: 120 gives 3, 240 gives 6, 60
    // gives 0.
    const int steps = delta / WHEEL_DELTA * 3;  // three lines per notch, as lists scroll
    const auto count = static_cast<intptr_t>(list.lines.size());
    const intptr_t last = std::max<intptr_t>(count - 1, 0);
    // The kept line may lie past a list that has since shrunk.
    const intptr_t from = std::min(static_cast<intptr_t>(list.top), last);
    // A positive delta scrolls towards the start. The last line may become the top one: with 12
    // lines and top 10, a delta of -120 aims at 13 and stops at 11.
    const intptr_t top = std::clamp<intptr_t>(from - steps, 0, last);
    if (static_cast<size_t>(top) != list.top) {
        list.top = static_cast<size_t>(top);
        dialog.dirty = true;
    }
}

// Returns a copy of the current lines, painted or not; a missing control looks the same as an
// empty list.
std::vector<std::string> WinDialogListLines(HWND dialog, int control) {
    DialogControl* c = FindControl(GetDlgItem(dialog, control));
    return c != nullptr ? c->lines : std::vector<std::string>{};
}

int WinDialogListTop(HWND dialog, int control) {
    DialogControl* c = FindControl(GetDlgItem(dialog, control));
    if (c == nullptr)
        return -1;
    // A refill keeps the first visible line, clamped to what is there now.
    if (c->lines.empty())
        return 0;
    // Only the answer is clamped; the stored line stays, so a list refilled to its old length
    // returns to its place. A kept top of 9 with 4 lines reads as 3.
    return static_cast<int>(std::min(c->top, c->lines.size() - 1));
}

}  // namespace plat
