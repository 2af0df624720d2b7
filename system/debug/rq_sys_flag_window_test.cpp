/*
 * Drives the real flag dialog without a screen and checks what the user would see, what is stored
 * and what is logged. The fixture gives each of its tests a fresh dialog attached to the global
 * model, known flag values and a settings folder of its own. Its helpers inject clicks and keys,
 * then drain the message queue so that FlagWindowProc has answered before the test looks. The last
 * tests cover a model with no dialog and the order in which closing and destroying windows writes
 * their positions.
 */
#include "system/debug/rq_sys_flag_window.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/program.h"
#include "platform/win/win_control.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/debug_dialog_procs.h"
#include "system/debug/debug_dialog_templates.h"
#include "system/entry/debug_window_settings.h"

namespace {

// SetUp prepares the folder, the templates and the flags before making the dialog, because
// creation already asks for a stored position and the first Refresh shows the flags. The tests
// share g_SysFlagWindow, g_SysSave and g_SysConfig, so each SetUp overwrites the flags.
class FlagWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs that overlap from sharing a folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("flagwin_" + std::to_string(::getpid()) +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        plat::SetProgramFolder(folder_.string() + "/");
        ResetDebugWindowSettings();
        plat::WinSetHeadless(true);
        plat::WinResetForTests();
        plat::RegisterDialogTemplates(DebugDialogTemplates());
        plat::WinSetHeadlessDialogs(true);
        g_SysSave.GetCurrentRecord()->localFlags.fill(0);
        g_SysConfig.GetData().globalFlags.fill(0);
        for (int i = 0; i < 1000; ++i) {
            // The two ranges differ, so a value on screen tells both its side and its index: 1012
            // is f12, 2049 is g49.
            g_SysSave.GetCurrentRecord()->localFlags[i] = 1000 + i;
            g_SysConfig.GetData().globalFlags[i] = 2000 + i;
        }
        dialog_ = plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(kFlagDialog), nullptr,
                                           FlagWindowProc, 0);
        ASSERT_NE(dialog_, nullptr);
        g_SysFlagWindow.Attach(dialog_);
        g_SysFlagWindow.Refresh();
    }
    void TearDown() override {
        plat::WinResetForTests();
        // The model is global and would otherwise keep a handle to this test's dialog.
        g_SysFlagWindow.Attach(nullptr);
        plat::SetProgramFolder("");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;

    std::string Text(int id) const {
        // At most 499 characters come back; the StatusLines test counts on that limit.
        char buffer[500];
        plat::GetDlgItemTextA(dialog_, id, buffer, sizeof buffer);
        return buffer;
    }
    static int LocalValueId(int row) { return kLocalNameFirst + 2 * row + 1; }
    static int GlobalValueId(int row) { return kGlobalNameFirst + 2 * row + 1; }
    bool Highlighted(int id) const {
        return g_SysFlagWindow.BrushFor(plat::GetDlgItem(dialog_, id)) != nullptr;
    }
    int HighlightCount() const {
        int n = 0;
        for (int i = 0; i < kFlagsPerPage; ++i)
            n += Highlighted(LocalValueId(i)) + Highlighted(GlobalValueId(i));
        return n;
    }
    void Click(int x, int y) {
        plat::WinDialogInjectClick(dialog_, x, y);
        Pump();
    }
    // Clicks the button's centre, given relative to the dialog's corner. A hidden button fails the
    // check, but the ASSERT leaves only this helper and the calling test goes on.
    void Press(int id) {
        const plat::HWND button = plat::GetDlgItem(dialog_, id);
        ASSERT_TRUE(plat::IsWindowVisible(button)) << id;
        plat::RECT r;
        plat::RECT d;
        plat::GetWindowRect(button, &r);
        plat::GetWindowRect(dialog_, &d);
        Click((r.left + r.right) / 2 - d.left, (r.top + r.bottom) / 2 - d.top);
    }
    void Type(const std::string& keys) {
        // Digits have the same code as their virtual keys, but the code of '-' is that of
        // VK_INSERT, so the numpad minus is sent for it.
        for (char c : keys)
            plat::WinDialogInjectKey(dialog_, c == '-' ? plat::VK_SUBTRACT : c);
        Pump();
    }
    static void Pump() {
        plat::MSG msg;
        while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessageA(&msg);
    }
    // The flag a click at a client point opens in an edit group, or "-1".
    std::string HitAt(int x, int y) {
        // Emptied first, so a name left by an earlier click is not taken for a hit.
        plat::SetDlgItemTextA(dialog_, kLocalEditName, "");
        plat::SetDlgItemTextA(dialog_, kGlobalEditName, "");
        Click(x, y);
        const std::string local = Text(kLocalEditName);
        const std::string global = Text(kGlobalEditName);
        return !local.empty() ? local : !global.empty() ? global : "-1";
    }

    plat::HWND dialog_ = nullptr;
};

// Checks the edges of the click areas: x 41 to 74 and y 4 to 184 are inside the first local
// column, while x 40, x 75 and y 185 are outside. 74, 22 gives (22 - 5) / 18 = 0, still row 0, and
// 341, 184 is column 4, row 9, so f49. y 200 falls in the gap between the two grids.
TEST_F(FlagWindowTest, HitTestUsesHalfOpenColumnsAndTruncatingRows) {
    struct Case {
        int x;
        int y;
        const char* expect;
    };
    const Case cases[] = {
        {41, 4, "f0"},   {74, 22, "f0"},    {74, 184, "f9"}, {41, 185, "-1"},
        {40, 100, "-1"}, {75, 100, "-1"},   {41, 200, "-1"}, {41, 381, "-1"},
        {116, 5, "f10"}, {341, 184, "f49"}, {41, 201, "g0"}, {41, 380, "g9"},
    };
    Press(kGlobalHalfToggle);  // the global half is hidden at first
    for (const Case& c : cases)
        EXPECT_EQ(HitAt(c.x, c.y), c.expect) << c.x << "," << c.y;
    // Nineteen steps reach the last page, where the last field is 950 + 49 = 999.
    for (int i = 0; i < 19; ++i)
        g_SysFlagWindow.LocalPageForward();
    EXPECT_EQ(HitAt(341, 184), "f999");
}

// The templates and Attach state the grid's numbers separately; this fails when they drift so far
// apart that a field's centre hits another flag or none.
TEST_F(FlagWindowTest, EveryValueFieldCentreHitsItsOwnFlag) {
    Press(kGlobalHalfToggle);
    for (int i = 0; i < kFlagsPerPage; ++i) {
        for (bool global : {false, true}) {
            plat::RECT r;
            plat::RECT d;
            plat::GetWindowRect(
                plat::GetDlgItem(dialog_, global ? GlobalValueId(i) : LocalValueId(i)), &r);
            plat::GetWindowRect(dialog_, &d);
            const int x = (r.left + r.right) / 2 - d.left;
            const int y = (r.top + r.bottom) / 2 - d.top;
            EXPECT_EQ(HitAt(x, y), (global ? "g" : "f") + std::to_string(i));
        }
    }
}

// Twenty-five presses are more than the 19 steps there are, so the local limits at both ends are
// met. Paging one side must leave the other where it is: global stays at g0 while local shows
// f950.
TEST_F(FlagWindowTest, RefreshWritesBothPagesAndPagesStopAt0And19) {
    Press(kGlobalHalfToggle);
    EXPECT_EQ(Text(kLocalNameFirst), "f0");
    EXPECT_EQ(Text(LocalValueId(0)), "1000");
    EXPECT_EQ(Text(kLocalNameFirst + 2 * 49), "f49");
    EXPECT_EQ(Text(kGlobalNameFirst + 2 * 49), "g49");
    EXPECT_EQ(Text(GlobalValueId(49)), "2049");
    for (int i = 0; i < 25; ++i)
        Press(kLocalPageForward);
    EXPECT_EQ(g_SysFlagWindow.LocalPage(), 19);
    EXPECT_EQ(Text(kLocalNameFirst), "f950");
    EXPECT_EQ(Text(LocalValueId(49)), "1999");
    EXPECT_EQ(Text(kGlobalNameFirst), "g0");
    for (int i = 0; i < 25; ++i)
        Press(kLocalPageBack);
    EXPECT_EQ(g_SysFlagWindow.LocalPage(), 0);
    Press(kGlobalPageBack);
    EXPECT_EQ(g_SysFlagWindow.GlobalPage(), 0);
    Press(kGlobalPageForward);
    EXPECT_EQ(Text(kGlobalNameFirst), "g50");
}

// '@' is character 64, the local kind. The two sides hold separate highlights, so a local page
// step leaves the global one in place.
TEST_F(FlagWindowTest, HighlightFollowsTheLastChangedFlagUntilAPageStep) {
    Press(kGlobalHalfToggle);
    g_SysFlagWindow.MarkChangedFlag('A', 7);
    EXPECT_TRUE(Highlighted(GlobalValueId(7)));
    EXPECT_EQ(HighlightCount(), 1);
    g_SysFlagWindow.MarkChangedFlag('@', 60);  // not on local page 0
    EXPECT_EQ(HighlightCount(), 1);
    g_SysFlagWindow.MarkChangedFlag('@', 12);
    EXPECT_TRUE(Highlighted(LocalValueId(12)));
    // The page is 0 again and f12 is back on it, but the first step has already forgotten the
    // flag.
    Press(kLocalPageForward);
    Press(kLocalPageBack);
    EXPECT_FALSE(Highlighted(LocalValueId(12)));
    EXPECT_TRUE(Highlighted(GlobalValueId(7)));
    Press(kGlobalPageBack);  // a step at the bound forgets too
    EXPECT_EQ(HighlightCount(), 0);
    // The procedure answers the colour query with the brush only for a highlighted field.
    g_SysFlagWindow.MarkChangedFlag('A', 3);
    // Sent as a message to check that the brush also passes through FlagWindowProc, not only out
    // of BrushFor.
    EXPECT_NE(plat::SendMessageA(
                  dialog_, plat::WM_CTLCOLORSTATIC, 0,
                  reinterpret_cast<plat::LPARAM>(plat::GetDlgItem(dialog_, GlobalValueId(3)))),
              0);
    EXPECT_EQ(plat::SendMessageA(
                  dialog_, plat::WM_CTLCOLORSTATIC, 0,
                  reinterpret_cast<plat::LPARAM>(plat::GetDlgItem(dialog_, GlobalValueId(4)))),
              0);
}

// Follows one edit from click to stored value. The click at 121, 46 is column 1, row (46 - 5) / 18
// = 2, so f12 with its value 1012. After SET the stored flag and the grid field must both hold 5,
// and the group must be hidden.
TEST_F(FlagWindowTest, ClickTypeAndSetWritesTheFlag) {
    EXPECT_FALSE(plat::IsWindowVisible(plat::GetDlgItem(dialog_, kLocalEditValue)));
    Click(41 + 75 + 5, 5 + 18 * 2 + 5);  // f12
    EXPECT_EQ(Text(kLocalEditName), "f12");
    EXPECT_EQ(Text(kLocalEditValue), "1012");
    EXPECT_TRUE(plat::IsWindowVisible(plat::GetDlgItem(dialog_, kLocalSet)));
    EXPECT_EQ(plat::WinFocusedControl(), plat::GetDlgItem(dialog_, kLocalEditValue));
    Type("5");  // the whole old value was selected
    EXPECT_EQ(Text(kLocalEditValue), "5");
    Press(kLocalSet);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[12], 5);
    EXPECT_EQ(Text(LocalValueId(12)), "5");
    EXPECT_FALSE(plat::IsWindowVisible(plat::GetDlgItem(dialog_, kLocalSet)));

    // The global edit group lies at y 280, below the 200 shown at first, so the window has to grow
    // before its button can be clicked.
    Press(kGlobalHalfToggle);
    Click(41, 201);  // g0
    Type("-1");
    Press(kGlobalSet);
    EXPECT_EQ(g_SysConfig.GetData().globalFlags[0], -1);
}

TEST_F(FlagWindowTest, SetRefusesIndicesOutsideTheArraysAndNumbersBeyond32Bits) {
    // Opens the local group, since Press needs a visible SET button.
    Click(41, 5);
    auto before = g_SysSave.GetCurrentRecord()->localFlags;
    const auto globals = g_SysConfig.GetData().globalFlags;
    struct Case {
        const char* name;
        const char* value;
    };
    // 1000 and -1 lie just outside the indices and are refused by SetFlagValue; 99999999999 is
    // refused by ReadNumber before any flag is touched.
    for (const Case& c : {Case{"f1000", "7"}, Case{"f-1", "7"}, Case{"f0", "99999999999"}}) {
        plat::SetDlgItemTextA(dialog_, kLocalEditName, c.name);
        plat::SetDlgItemTextA(dialog_, kLocalEditValue, c.value);
        testing::internal::CaptureStderr();
        Press(kLocalSet);
        const std::string err = testing::internal::GetCapturedStderr();
        // One newline means exactly one logged line for each refusal. The group staying visible
        // also lets the next case press SET again.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << " " << err;
        EXPECT_TRUE(plat::IsWindowVisible(plat::GetDlgItem(dialog_, kLocalSet)));
    }
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags, before);
    EXPECT_EQ(g_SysConfig.GetData().globalFlags, globals);
    EXPECT_EQ(g_SysFlagWindow.GetFlagValue('A', 1000), 0);
    EXPECT_EQ(g_SysFlagWindow.GetFlagValue('@', -1), 0);
    // A local SET writes a local flag whatever the name's letter.
    plat::SetDlgItemTextA(dialog_, kLocalEditName, "g3");
    plat::SetDlgItemTextA(dialog_, kLocalEditValue, "42");
    Press(kLocalSet);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[3], 42);
    EXPECT_EQ(g_SysConfig.GetData().globalFlags[3], 2003);
}

TEST_F(FlagWindowTest, GlobalHalfToggleSwitchesHeight) {
    plat::RECT r;
    plat::GetClientRect(dialog_, &r);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 200);
    Press(kGlobalHalfToggle);
    plat::GetClientRect(dialog_, &r);
    EXPECT_EQ(r.bottom, 400);
    EXPECT_TRUE(g_SysFlagWindow.GlobalHalfShown());
    Press(kGlobalHalfToggle);
    plat::GetClientRect(dialog_, &r);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_FALSE(g_SysFlagWindow.GlobalHalfShown());
}

TEST_F(FlagWindowTest, PaintedHighlightIsWhiteWithDarkText) {
    g_SysFlagWindow.MarkChangedFlag('@', 12);
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = plat::WinDialogPixels(dialog_, &width, &height);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    plat::RECT d;
    plat::GetWindowRect(dialog_, &d);
    // Copies a control's pixels row by row, so front is its top left corner and back its bottom
    // right.
    auto field = [&](int id) {
        plat::RECT r;
        plat::GetWindowRect(plat::GetDlgItem(dialog_, id), &r);
        std::vector<uint32_t> out;
        for (int y = r.top - d.top; y < r.bottom - d.top; ++y)
            for (int x = r.left - d.left; x < r.right - d.left; ++x)
                out.push_back(pixels[static_cast<size_t>(y) * width + x]);
        return out;
    };
    const std::vector<uint32_t> lit = field(LocalValueId(12));
    const std::vector<uint32_t> plain = field(LocalValueId(13));
    EXPECT_EQ(lit.front(), 0xFFFFFFFFu);  // a corner holds no glyph
    EXPECT_EQ(lit.back(), 0xFFFFFFFFu);
    EXPECT_NE(plain.front(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.front(), field(LocalValueId(0)).front());  // every other field: the face
    const auto dark = [](const std::vector<uint32_t>& p) {
        return std::count_if(p.begin(), p.end(), [](uint32_t c) {
            // Dark means that each of the three low bytes is below 0x60; the top byte is left out,
            // as it is 0xFF even in a white pixel.
            return (c & 0xFFu) < 0x60 && ((c >> 8) & 0xFFu) < 0x60 && ((c >> 16) & 0xFFu) < 0x60;
        });
    };
    EXPECT_GT(dark(lit), 10);  // "1012" drawn over the white
    EXPECT_GT(dark(plain), 10);
}

TEST_F(FlagWindowTest, StatusLines) {
    g_SysFlagWindow.SetStatusLine(0, "12");
    EXPECT_EQ(Text(kStatusLineFirst), " 12");
    // The field gets 601 characters with the leading space; Text returns 499 of them, so the cut
    // is the reader's and not the model's.
    g_SysFlagWindow.SetStatusLine(12, std::string(600, 'x').c_str());
    EXPECT_EQ(Text(kStatusLineFirst + 12).size(), 499u);  // no fixed buffer cut it at 64
    for (int line : {13, 21, -1})
        g_SysFlagWindow.SetStatusLine(line, "no");
    for (int k = 0; k < kStatusLineCount; ++k)
        EXPECT_NE(Text(kStatusLineFirst + k), " no");
    g_SysFlagWindow.ClearStatusLines();
    for (int k = 0; k < kStatusLineCount; ++k)
        EXPECT_EQ(Text(kStatusLineFirst + k), " ");
}

// Uses its own model and no fixture, so nothing here was attached before. The page stays 0 after a
// step because the step returns before changing it.
TEST(FlagWindowUnattached, EveryCallIsANoOp) {
    plat::WinSetHeadless(true);
    plat::WinResetForTests();
    plat::RegisterDialogTemplates(DebugDialogTemplates());
    // Headless without headless dialogs: no window, so the model stays unattached.
    plat::HWND dialog = plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(kFlagDialog),
                                                 nullptr, FlagWindowProc, 0);
    EXPECT_EQ(dialog, nullptr);
    RQSysFlagWindow model;
    model.Attach(dialog);
    model.Refresh();
    model.MarkChangedFlag('A', 1);
    model.SetStatusLine(0, "x");
    model.ClearStatusLines();
    model.LocalPageForward();
    EXPECT_EQ(model.Dialog(), nullptr);
    EXPECT_EQ(model.LocalPage(), 0);
    char kind = 0;
    EXPECT_EQ(model.HitTest(&kind), -1);
    plat::WinResetForTests();
}

}  // namespace

namespace {

plat::LRESULT PlainMainProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) {
    return plat::DefWindowProcA(hwnd, msg, w, l);
}

// Closing a window appends its pair; destroying the owner destroys the dialogs newest first,
// each appending its pair again, whatever a close already wrote.
TEST_F(FlagWindowTest, CloseThenDestroyWritesThePairsInDestructionOrder) {
    // The fixture's dialog writes its own pair on destruction, so it goes first and the file is
    // removed after it.
    plat::DestroyWindow(dialog_);
    ResetDebugWindowSettings();
    std::filesystem::remove(folder_ / "DebugWindowSetting.ini");
    plat::WNDCLASSA wc;
    wc.lpfnWndProc = PlainMainProc;
    wc.lpszClassName = "velmora debug owner";
    plat::RegisterClassA(&wc);
    plat::HWND main = plat::CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, 0, 0, 0, 0, 0,
                                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    // All three dialogs get the same owner, and their order of creation decides the order of the
    // pairs.
    plat::HWND flags = plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(kFlagDialog), main,
                                                FlagWindowProc, 0);
    plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(kScenarioDialog), main,
                             ScenarioWindowProc, 0);
    plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(kTextureDialog), main,
                             TextureListWindowProc, 0);
    g_SysFlagWindow.Attach(flags);
    // Closing writes the first FLAGDW pair and hides the dialog, but the window still exists for
    // the owner to destroy.
    plat::WinDialogInjectClose(flags);
    Pump();
    EXPECT_FALSE(plat::IsWindowVisible(flags));
    plat::DestroyWindow(main);
    std::ifstream in(folder_ / "DebugWindowSetting.ini", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Each pair is x then y at the default corners, 10, 10 or 800, 10. The first comes from the
    // close; then the texture, scenario and flag windows follow, the reverse of their creation.
    EXPECT_EQ(bytes,
              "\r\nFLAGDW:10\r\nFLAGDW:10\r\nTEXEDW:800\r\nTEXEDW:10\r\nSCENDW:800\r\nSCENDW:10"
              "\r\nFLAGDW:10\r\nFLAGDW:10");
    // The model keeps a dead handle, and every call on it does nothing.
    g_SysFlagWindow.Refresh();
    g_SysFlagWindow.SetStatusLine(0, "x");
    EXPECT_FALSE(plat::IsWindow(flags));
}

}  // namespace
