/*
 * Drives the dialog toolkit through its window calls in the headless form and checks messages,
 * texts, list scrolling and painted pixels. The fixture registers one template, makes a main
 * window and leaves each test to create dialogs owned by that window. The recording procedure
 * appends what a dialog receives to one shared list, which tests filter by handle or message.
 * Injected input is pumped through the message queue before its effects are checked. Painting is
 * judged by comparing one control's pixels or counting its dark ones, so no test depends on exact
 * glyph shapes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/testing/win_test_fixture.h"

namespace plat {
namespace {

// Rectangles are relative to the dialog's client area, and the tests' input points depend on them:
// (70, 10) hits the button, (10, 70) the list box, (12, 7) the static, and (150, 150) nothing.
constexpr std::array<DialogControlTemplate, 4> kControls = {{
    {DialogControlKind::Static, 10, RECT{0, 0, 50, 20}, "label", false},
    {DialogControlKind::Edit, 11, RECT{0, 30, 50, 50}, "", false},
    {DialogControlKind::Button, 12, RECT{60, 0, 100, 20}, "GO", false},
    {DialogControlKind::ListBox, 13, RECT{0, 60, 100, 160}, "", false},
}};
// Id 7, then the caption, the client size 200 x 180 and the desktop position (30, 40).
constexpr std::array<DialogTemplate, 1> kTemplates = {
    {{7, "Test dialog", 200, 180, 30, 40, kControls}}};

struct DialogSeen {
    HWND dialog;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A dialog procedure is a plain function with no fixture to write to, so the record is a static.
// It outlives a test, which is why SetUp empties it.
std::vector<DialogSeen>& Seen() {
    static std::vector<DialogSeen> seen;
    return seen;
}

// Records the message before acting on it, so the list keeps arrival order. It answers TRUE to
// everything, WM_CLOSE included, and destroys nothing itself.
INT_PTR RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Seen().push_back({dialog, message, wParam, lParam});
    if (message == WM_DESTROY) {
        RECT r;
        EXPECT_TRUE(GetWindowRect(dialog, &r));  // still answers while being destroyed
    }
    return TRUE;
}

class DialogTest : public HeadlessWindowTest {
protected:
    // The base fixture is set up first. Templates and the headless switch must both be in place
    // before Make(), since creation gives null without either of them.
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        Seen().clear();
        RegisterDialogTemplates(kTemplates);
        WinSetHeadlessDialogs(true);
        main_ = MakeWindow();
    }

    HWND Make() {
        return CreateDialogParamA(nullptr, MAKEINTRESOURCEA(7), main_, RecordingDialogProc, 0);
    }

    // Keeps arrival order and leaves out other dialogs' messages, so a test may have several
    // dialogs open.
    std::vector<UINT> DialogMessages(HWND dialog) const {
        std::vector<UINT> out;
        for (const DialogSeen& s : Seen()) {
            if (s.dialog == dialog)
                out.push_back(s.message);
        }
        return out;
    }

    static std::string Text(HWND dialog, int id) {
        char buffer[256];
        GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
        return buffer;
    }

    HWND main_ = nullptr;
};

// With the dialog at (30, 40), its bottom edge is 40 + 180 = 220, and the button's left edge of 60
// becomes 30 + 60 = 90 on the desktop.
TEST_F(DialogTest, CreationGivesAHiddenInitialisedDialogWithFreshHandles) {
    HWND a = Make();
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(IsWindowVisible(a));
    EXPECT_EQ(DialogMessages(a), std::vector<UINT>{WM_INITDIALOG});
    EXPECT_EQ(Text(a, 10), "label");
    RECT r;
    ASSERT_TRUE(GetWindowRect(a, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 40 + 180);
    ASSERT_TRUE(GetWindowRect(GetDlgItem(a, 12), &r));
    EXPECT_EQ(r.left, 90);  // control rectangles are in desktop pixels too

    DestroyWindow(a);
    HWND b = Make();
    EXPECT_NE(b, a);  // never reused
    EXPECT_NE(b, main_);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 2, 1u);  // main-window handles are multiples of 16
    EXPECT_EQ(SetDlgItemTextA(a, 10, "x"), FALSE);      // dead handles do nothing
    EXPECT_EQ(ShowWindow(a, SW_SHOW), FALSE);
    EXPECT_EQ(IsWindow(a), FALSE);
}

// Id 8 was never registered. The second attempt uses the valid id 7, so only the switch can make
// it fail. Neither failure may reach the procedure, not even with WM_INITDIALOG.
TEST_F(DialogTest, UnknownTemplateOrHeadlessWithoutTheSwitchGivesNull) {
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(8), main_, RecordingDialogProc, 0),
              nullptr);
    WinSetHeadlessDialogs(false);
    EXPECT_EQ(Make(), nullptr);
    EXPECT_TRUE(Seen().empty());
}

TEST_F(DialogTest, InputInADialogNeverReachesTheMainWindow) {
    HWND d = Make();
    ShowWindow(d, SW_SHOW);
    // Drops what making the main window and showing the dialog recorded, so the emptiness check
    // covers the injected input alone.
    SeenMessages().clear();
    WinDialogInjectKey(d, VK_ESCAPE);
    WinDialogInjectWheel(d, 10, 70, WHEEL_DELTA);
    WinDialogInjectClick(d, 70, 10);         // button: pressed and released inside
    WinDialogInjectDrag(d, 70, 10, 10, 10);  // released outside: no command
    WinDialogInjectClick(d, 150, 150);       // empty client area
    WinDialogInjectClose(d);
    Pump();
    EXPECT_TRUE(SeenMessages().empty());
    EXPECT_TRUE(IsWindow(main_));
    std::vector<DialogSeen> got;
    for (const DialogSeen& s : Seen()) {
        if (s.message != WM_INITDIALOG)
            got.push_back(s);
    }
    // Six inputs give four messages: the wheel turn stays with the list box and the drag released
    // outside the button gives no command. The button's own mouse messages are not passed on, and
    // neither is the release over the empty area.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, WM_COMMAND);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(IDCANCEL));
    EXPECT_EQ(got[1].message, WM_COMMAND);
    EXPECT_EQ(got[1].wParam, 12u);
    EXPECT_EQ(got[2].message, WM_LBUTTONDOWN);
    EXPECT_EQ(got[2].wParam, MK_LBUTTON);
    EXPECT_EQ(got[2].lParam, MAKELPARAM(150, 150));
    EXPECT_EQ(got[3].message, WM_CLOSE);
}

TEST_F(DialogTest, AClickOnAStaticReachesTheProcedureAndTheCursorReadsIt) {
    // Static because a lambda that converts to a plain function pointer cannot capture; a static
    // local needs no capture.
    static POINT seenAt;
    auto proc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_LBUTTONDOWN) {
            GetCursorPos(&seenAt);
            ScreenToClient(dialog, &seenAt);
        }
        return TRUE;
    };
    HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(7), main_, proc, 0);
    ShowWindow(d, SW_SHOW);
    // The procedure reads the cursor during dispatch: the desktop point is (30 + 12, 40 + 7) =
    // (42, 47), and ScreenToClient takes it back to (12, 7).
    WinDialogInjectClick(d, 12, 7);
    Pump();
    EXPECT_EQ(seenAt.x, 12);
    EXPECT_EQ(seenAt.y, 7);
    EXPECT_EQ(GetActiveWindow(), d);  // the click took the keyboard from the main window
    SetFocus(main_);
    EXPECT_EQ(GetActiveWindow(), main_);
}

TEST_F(DialogTest, DestroyingTheOwnerDestroysItsDialogsNewestFirst) {
    HWND a = Make();
    HWND b = Make();
    SeenMessages().clear();
    DestroyWindow(main_);
    std::vector<HWND> order;
    for (const DialogSeen& s : Seen()) {
        if (s.message == WM_DESTROY)
            order.push_back(s.dialog);
    }
    EXPECT_EQ(order, (std::vector<HWND>{b, a}));
    // The main window's record holds its own WM_DESTROY only; those of the dialogs went to their
    // procedure.
    ASSERT_EQ(SeenMessages().size(), 1u);
    EXPECT_EQ(SeenMessages()[0].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(a));
}

TEST_F(DialogTest, GetDlgItemTextCutsWholeCharacters) {
    HWND d = Make();
    struct Case {
        const char* text;
        int n;
        const char* expect;
    };
    // The size n counts the terminator. With n = 4 there is room for three bytes, and "ab" plus
    // half of a double-byte character would fill them, so the whole character is dropped. With n =
    // 5 it fits, and n = 1 leaves room for the terminator alone.
    const Case cases[] = {
        {"1234567890123456789012345", 20, "1234567890123456789"},
        {"ab\x82\xa0", 4, "ab"},
        {"ab\x82\xa0", 5, "ab\x82\xa0"},
        {"ab\x82", 8, "ab\x82"},  // a lead byte at the end is one byte
        {"xyz", 1, ""},
    };
    for (const Case& c : cases) {
        SetDlgItemTextA(d, 10, c.text);
        char buffer[32];
        // Filled with a visible byte so that a missing terminator shows up as extra characters in
        // the comparison.
        std::memset(buffer, '#', sizeof buffer);
        const UINT n = GetDlgItemTextA(d, 10, buffer, c.n);
        EXPECT_STREQ(buffer, c.expect) << c.text << " " << c.n;
        // The returned count is in bytes and leaves out the terminator.
        EXPECT_EQ(n, std::strlen(c.expect));
    }
}

TEST_F(DialogTest, EditTakesNumberKeysAndTypingReplacesTheSelection) {
    HWND d = Make();
    ShowWindow(d, SW_SHOW);
    SetDlgItemTextA(d, 11, "123");
    SetFocus(GetDlgItem(d, 11));
    EXPECT_EQ(WinFocusedControl(), GetDlgItem(d, 11));
    // 0 to -1 selects the whole text, so the first digit typed replaces "123" rather than joining
    // it.
    SendDlgItemMessageA(d, 11, EM_SETSEL, 0, -1);
    // 'A', Return and Tab must leave the text alone. Left puts the caret between 5 and 7 for the
    // minus sign; Home and Delete then remove the 5, End and Backspace the 7.
    for (int vk : std::array<int, 12>{'5', 'A', VK_NUMPAD0 + 7, VK_LEFT, VK_SUBTRACT, VK_HOME,
                                      VK_DELETE, VK_END, VK_BACK, '9', VK_RETURN, VK_TAB})
        WinDialogInjectKey(d, vk);
    Pump();
    EXPECT_EQ(Text(d, 11), "-9");  // "5" -> "57" -> "5-7" -> "-7" -> "-" -> "-9"
}

TEST_F(DialogTest, ListBoxKeepsItsScrollAcrossARefill) {
    HWND d = Make();
    ShowWindow(d, SW_SHOW);
    // Empties the list and adds lines one at a time, as a caller refreshing it would; the scroll
    // position has to survive the moment when the list is empty.
    auto fill = [d](int count) {
        SendDlgItemMessageA(d, 13, LB_RESETCONTENT, 0, 0);
        for (int i = 0; i < count; ++i) {
            const std::string line = "line " + std::to_string(i);
            SendDlgItemMessageA(d, 13, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        }
    };
    fill(60);
    for (int i = 0; i < 10; ++i)
        WinDialogInjectWheel(d, 10, 70, -WHEEL_DELTA);  // 3 lines a notch
    Pump();
    EXPECT_EQ(WinDialogListTop(d, 13), 30);
    fill(60);
    EXPECT_EQ(WinDialogListTop(d, 13), 30);
    EXPECT_EQ(WinDialogListLines(d, 13).at(30), "line 30");
    fill(10);
    EXPECT_EQ(WinDialogListTop(d, 13), 9);
    WinDialogInjectWheel(d, 10, 70, 4 * WHEEL_DELTA);
    Pump();
    EXPECT_EQ(WinDialogListTop(d, 13), 0);
}

TEST_F(DialogTest, EndDialogHidesAndSizeNeverFallsBelowOnePixel) {
    HWND d = Make();
    ShowWindow(d, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(d));
    // Unlike DestroyWindow, EndDialog leaves the handle live; the dialog is merely hidden and can
    // still be resized below.
    EndDialog(d, 0);
    EXPECT_TRUE(IsWindow(d));
    EXPECT_FALSE(IsWindowVisible(d));
    SetWindowPos(d, nullptr, 0, 0, 0, -5, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    GetClientRect(d, &r);
    EXPECT_EQ(r.right, 1);
    EXPECT_EQ(r.bottom, 1);
}

TEST_F(DialogTest, ResetForgetsTemplatesAndDialogs) {
    HWND d = Make();
    WinResetForTests();
    EXPECT_FALSE(IsWindow(d));
    // Both switches are set again so that the null below can only come from the forgotten
    // template.
    WinSetHeadless(true);
    WinSetHeadlessDialogs(true);
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(7), nullptr, RecordingDialogProc, 0),
              nullptr);
}

// The painted client area of a control, row by row.
std::vector<uint32_t> ControlPixels(HWND dialog, int id) {
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> all = WinDialogPixels(dialog, &width, &height);
    RECT r;
    RECT d;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    GetWindowRect(dialog, &d);
    std::vector<uint32_t> out;
    // Takes the dialog's desktop origin off the control's rectangle to index the client buffer.
    // The list box covers desktop rows 100 to 199, thus client rows 60 to 159, and its first pixel
    // is at 60 * 200 + 0 = 12000.
    for (LONG y = r.top - d.top; y < r.bottom - d.top; ++y)
        for (LONG x = r.left - d.left; x < r.right - d.left; ++x)
            out.push_back(all[static_cast<size_t>(y) * width + x]);
    return out;
}

// Text pixels: darker than any frame.
int DarkPixels(const std::vector<uint32_t>& pixels) {
    int n = 0;
    // Red, green and blue must each be below 0x60; the alpha byte is ignored.
    for (uint32_t p : pixels)
        n += (p & 0xFFu) < 0x60 && ((p >> 8) & 0xFFu) < 0x60 && ((p >> 16) & 0xFFu) < 0x60;
    return n;
}

TEST_F(DialogTest, PaintingShowsTextsAndAChangeRepaints) {
    HWND dialog = Make();
    int width = 0;
    int height = 0;
    EXPECT_EQ(WinDialogPixels(dialog, &width, &height).size(), 200u * 180u);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 180);
    // The edit is white inside its frame; the static's background is the face colour.
    const std::vector<uint32_t> edit = ControlPixels(dialog, 11);
    // The edit is 50 pixels wide, so this is column 1 of row 1, just inside the frame, while index
    // 0 is the frame's corner.
    EXPECT_EQ(edit[1 * 50 + 1], 0xFFFFFFFFu);
    EXPECT_NE(edit[0], 0xFFFFFFFFu);
    const std::vector<uint32_t> label = ControlPixels(dialog, 10);
    EXPECT_NE(label[0], 0xFFFFFFFFu);
    EXPECT_GT(DarkPixels(label), 10);
    EXPECT_EQ(DarkPixels(edit), 0);
    SetDlgItemTextA(dialog, 11, "123");
    EXPECT_GT(DarkPixels(ControlPixels(dialog, 11)), 10);
    // Texts stop at a line end; a tab moves the pen but draws nothing.
    SetDlgItemTextA(dialog, 10, "ab");
    const std::vector<uint32_t> ab = ControlPixels(dialog, 10);
    SetDlgItemTextA(dialog, 10, "ab\r\ncd");
    EXPECT_EQ(ControlPixels(dialog, 10), ab);
    SetDlgItemTextA(dialog, 10, "\tab");
    EXPECT_NE(ControlPixels(dialog, 10), ab);
    // A hidden control still answers with its rectangle, so the same area can be read again and
    // must hold no text.
    ShowWindow(GetDlgItem(dialog, 10), SW_HIDE);
    EXPECT_EQ(DarkPixels(ControlPixels(dialog, 10)), 0);
}

TEST_F(DialogTest, ALeadByteAtTheEndPaintsNothingAndReadsNoFurther) {
    HWND dialog = Make();
    SetDlgItemTextA(dialog, 10, "ab");
    const std::vector<uint32_t> ab = ControlPixels(dialog, 10);
    // A lone lead byte does not convert: it draws nothing, and the rest is as without it.
    SetDlgItemTextA(dialog, 10, "ab\x82");
    EXPECT_EQ(ControlPixels(dialog, 10), ab);
    SetDlgItemTextA(dialog, 10, "\x82");
    EXPECT_EQ(DarkPixels(ControlPixels(dialog, 10)), 0);
    // A whole double-byte character is drawn.
    SetDlgItemTextA(dialog, 10, "\x82\xa0");  // あ
    EXPECT_GT(DarkPixels(ControlPixels(dialog, 10)), 10);
}

TEST_F(DialogTest, ListBarFollowsTheFirstVisibleLine) {
    HWND dialog = Make();
    for (int i = 0; i < 40; ++i) {
        const std::string line = "line " + std::to_string(i);
        SendDlgItemMessageA(dialog, 13, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    const std::vector<uint32_t> atTop = ControlPixels(dialog, 13);
    WinDialogInjectWheel(dialog, 50, 100, -2 * WHEEL_DELTA);
    MSG msg;
    // The wheel turn takes effect when its message is dispatched; two notches of three lines put
    // the top at 6.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(WinDialogListTop(dialog, 13), 6);
    const std::vector<uint32_t> scrolled = ControlPixels(dialog, 13);
    EXPECT_NE(scrolled, atTop);
    // The bar's column (the rightmost inside the frame) changed along with the lines.
    auto column = [](const std::vector<uint32_t>& p) {
        std::vector<uint32_t> c;
        // The list box is 100 x 100, so column 97 is read once for each of its 100 rows.
        for (size_t y = 0; y < 100; ++y)
            c.push_back(p[y * 100 + 97]);
        return c;
    };
    EXPECT_NE(column(scrolled), column(atTop));
    // A refill says nothing to the dialog, yet new lines show at the next read.
    SendDlgItemMessageA(dialog, 13, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < 40; ++i)
        SendDlgItemMessageA(dialog, 13, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("other"));
    EXPECT_NE(ControlPixels(dialog, 13), scrolled);
}

}  // namespace
}  // namespace plat
