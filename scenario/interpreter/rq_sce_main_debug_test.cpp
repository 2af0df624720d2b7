/*
 * Checks what the debug map feeds: the source lines shown around a running command, the jump to a
 * source line, called directly and through the dialog's button, and the line number in a run-time
 * log message. The tests either hand-build an image with its records or compile a script and copy
 * its image and map to the exe folder, where LoadOrCompile with mode 5 reads them. The interpreter
 * and save record are shared globals, so the jump cases rewind and reset first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win/win_control.h"
#include "scenario/interpreter/testing/sce_run_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/debug_dialog_procs.h"
#include "system/debug/debug_dialog_templates.h"

namespace {

using DebugTest = SceRunFixture;

std::vector<uint8_t> Record(int32_t after, int32_t line, int32_t at) {
    std::vector<uint8_t> bytes;
    for (int32_t f : {after, line - 2, line, at}) {
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(f) >> (8 * b)));
        }
    }
    return bytes;
}

TEST_F(DebugTest, LineDisplayCentresTheRunningLine) {
    ImageBuilder b;
    b.U8(OP_SKIP_STOP).U8(OP_SKIP_STOP).U8(OP_SKIP_STOP).U8(OP_END);
    PutScrambledImage(folders_.Exe("mira_sce.dat"), b.Build());
    std::string source;
    for (int i = 1; i <= 30; ++i) {
        source += "s" + std::to_string(i) + "\n";
    }
    WriteWholeFile(folders_.Exe("mira_sce.txt"), source);
    // The stream starts at byte 8 and these opcodes take one byte each, so the first three
    // commands end at 9, 10 and 11, the keys of the records.
    std::vector<uint8_t> records = Record(9, 20, 8);
    const std::vector<uint8_t> near0 = Record(10, 3, 9);
    const std::vector<uint8_t> nearEnd = Record(11, 30, 10);
    records.insert(records.end(), near0.begin(), near0.end());
    records.insert(records.end(), nearEnd.begin(), nearEnd.end());
    WriteWholeFile(folders_.Exe("rqdebug.bin"), records);
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 5), 1);

    struct Case {
        int32_t after;
        std::vector<std::pair<int, const char*>> fields;  // index, text (null: kept)
    };
    const Case cases[] = {
        {9, {{0, "8 s8"}, {12, "20 s20"}, {13, "21 s21"}, {25, " "}}},
        {10, {{0, nullptr}, {9, nullptr}, {10, "1 s1"}, {12, "3 s3"}}},
        {11, {{12, "30 s30"}, {13, " "}, {25, " "}}},
        {12, {{0, nullptr}, {12, nullptr}, {25, nullptr}}},  // no record for this byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const auto fields = g_SceMain.ComputeDebugLines(c.after);
        for (const auto& [index, text] : c.fields) {
            SCOPED_TRACE(index);
            if (text == nullptr) {
                EXPECT_EQ(fields[index], nullptr);
            } else {
                ASSERT_NE(fields[index], nullptr);
                EXPECT_STREQ(fields[index], text);
            }
        }
    }
}

TEST_F(DebugTest, RunFromSourceLineStartsOnlyAtInstructions) {
    // Line 1 Select, 2-3 case A, 4-5 case B, 6 endselect, 7 a text line, 8 KeyWait.
    ASSERT_EQ(CompileAndLoad("Select\ncase A\nbreak\ncase B\nbreak\nendselect\n「後」\nKeyWait\n"),
              1)
        << Log();
    // The debug map the compile wrote goes where the debug modes read it.
    WriteWholeFile(folders_.Exe("rqdebug.bin"), ReadWholeFile(folders_.Cwd("rqdebug.bin")));
    // Image and map must come from the same compile, because the records hold byte offsets into
    // this image.
    std::filesystem::copy_file(folders_.Cwd("mira_sce.dat"), folders_.Exe("mira_sce.dat"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 5), 1);
    const uint32_t textLine = FindOpcode(OP_TEXT);
    ASSERT_NE(textLine, 0u);

    struct Case {
        int line;
        bool runs;
    };
    for (Case c : {Case{6, false}, Case{99, false}, Case{7, true}}) {
        SCOPED_TRACE(c.line);
        g_SceMain.Rewind();
        g_SysSave.ResetCurrent();
        ClearLog();
        g_SceMain.RunFromSourceLine(c.line);
        if (c.runs) {
            EXPECT_EQ(g_SysSave.GetCurrentRecord()->resumeOffset, static_cast<int32_t>(textLine));
            EXPECT_EQ(LogLines(), 0);
        } else {
            // The search may walk the stream with the same cursor but puts it back, so a refused
            // jump leaves it at byte 8, where Rewind set it.
            EXPECT_EQ(g_SceMain.GetCodeCursor(), 8u);
            EXPECT_EQ(LogLines(), 1);
        }
    }
}

// The scenario window's JUMP and shrink buttons, pressed as a click presses them.
TEST_F(DebugTest, ScenarioWindowJumpsAndShrinks) {
    ASSERT_EQ(CompileAndLoad("Select\ncase A\nbreak\ncase B\nbreak\nendselect\n「後」\nKeyWait\n"),
              1)
        << Log();
    WriteWholeFile(folders_.Exe("rqdebug.bin"), ReadWholeFile(folders_.Cwd("rqdebug.bin")));
    std::filesystem::copy_file(folders_.Cwd("mira_sce.dat"), folders_.Exe("mira_sce.dat"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 5), 1);
    plat::WinSetHeadless(true);
    plat::WinResetForTests();
    plat::RegisterDialogTemplates(DebugDialogTemplates());
    plat::WinSetHeadlessDialogs(true);
    plat::HWND dialog = plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(kScenarioDialog),
                                                 nullptr, ScenarioWindowProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(plat::IsWindowVisible(dialog));
    // Window rectangles are in screen coordinates, so the button's centre is made relative to the
    // dialog's corner: a button spanning 100 to 140 in a dialog at 30 is clicked at 90. The queue
    // is then drained so that the click's messages are handled before the caller checks the
    // result.
    auto press = [dialog](int id) {
        plat::RECT b;
        plat::RECT d;
        plat::GetWindowRect(plat::GetDlgItem(dialog, id), &b);
        plat::GetWindowRect(dialog, &d);
        plat::WinDialogInjectClick(dialog, (b.left + b.right) / 2 - d.left,
                                   (b.top + b.bottom) / 2 - d.top);
        plat::MSG msg;
        while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessageA(&msg);
    };
    const uint32_t textLine = FindOpcode(OP_TEXT);
    g_SceMain.Rewind();
    g_SysSave.ResetCurrent();
    plat::SetDlgItemTextA(dialog, kJumpLineEdit, "7");
    press(kJumpButton);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->resumeOffset, static_cast<int32_t>(textLine));

    // One entry is no number and the other exceeds a 32-bit int; neither may move the cursor.
    for (const char* typed : {"abc", "99999999999"}) {
        SCOPED_TRACE(typed);
        g_SceMain.Rewind();
        g_SysSave.ResetCurrent();
        ClearLog();
        plat::SetDlgItemTextA(dialog, kJumpLineEdit, typed);
        press(kJumpButton);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), 8u);
    }
    // The order matters: each press moves on to the next size, and press looks up the button's
    // place again after the resize.
    for (auto [w, h] : {std::pair{426, 300}, std::pair{284, 200}}) {
        press(kShrinkButton);
        plat::RECT r;
        plat::GetClientRect(dialog, &r);
        EXPECT_EQ(r.right, w);
        EXPECT_EQ(r.bottom, h);
    }
    plat::WinResetForTests();
}

TEST_F(DebugTest, RunTimeFlagLineNamesTheCommandsSourceLine) {
    ImageBuilder b;
    b.U8(OP_IF_FLAG_EQ).U8(OPND_LOCAL_FLAG).U16(1000).U8(OPND_LITERAL).I32(0).I32(8);
    b.U8(OP_KEY_WAIT).U8(OP_END);
    PutScrambledImage(folders_.Exe("mira_sce.dat"), b.Build());
    // The key is 9, the byte after the opcode at 8, not the end of the 13-byte command.
    WriteWholeFile(folders_.Exe("rqdebug.bin"), Record(9, 42, 8));
    const std::string flagLine =
        "フラグ番号「1000」が指定されています。 --- フラグ番号は「0-999」が有効です。 ---";
    struct Case {
        int mode;
        const char* line;
    };
    // With the debug map the command's own line; without it the compiler reader's line.
    for (Case c : {Case{5, "(Line:42)"}, Case{0, "(Line:"}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", c.mode), 1);
        g_SceMain.RunUntilYield(0, 0);
        // The refused comparison logs once, and the run goes on to the KeyWait, which ends it.
        EXPECT_EQ(LogLines(), 1);
        EXPECT_NE(Log().find(flagLine + c.line), std::string::npos) << Log();
    }
}

}  // namespace
