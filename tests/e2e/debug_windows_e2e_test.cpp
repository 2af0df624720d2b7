// The developer windows of the debug launch modes, on the harness with headless dialogs: what
// the running scenario writes into them, the flag window's SET and the scenario window's JUMP,
// and the positions kept in "DebugWindowSetting.ini" across a restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "graphics/texture/rq_texture_control.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/debug_dialog_templates.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/main/rq_sys_main.h"
#include "system/main/stage.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFlagCaption[] = "FLAG WINDOW";
// Spelled as byte escapes, so the caption compares byte for byte whatever encoding the source is
// saved in.
constexpr char kScenarioCaption[] =
    "\x8E\xC0\x8Ds\x92\x86\x82\xCC\x83V\x83i\x83\x8A\x83I\x95\x5C\x8E\xA6";
constexpr char kTextureCaption[] = "TextureList";
constexpr char kSettingsFile[] = "DebugWindowSetting.ini";

// Sets a local and a global flag, starts music 4 and a loop on ambient channel 2, waits for a
// key. The sounds need no files: the status lines show what was asked for.
constexpr char kScenario[] =
    "Label start\n"
    "CgFull bg_debug\n"
    "FlagSet f12 5\n"
    "FlagSet g3 7\n"
    "MusicPlay 4\n"
    "SoundEffectPlayLoopABCD 2 se_wind\n"
    "KeyWait\n"
    "FlagSet f20 1\n"
    "KeyWait\n";
constexpr int kKeyWaitLine = 7;  // the first KeyWait

class DebugWindowsE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder, so tests of this fixture do not share files even
        // within one process.
        game_ = fs::temp_directory_path() /
                ("velmora_debugwin_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(game_);
        ASSERT_TRUE(WriteMinimalGame(game_.string() + "/", kScenario));
        ASSERT_TRUE(WriteSheet(game_.string() + "/", "bg_debug", 64, 36, 0xFF305070, {}));
        ASSERT_TRUE(fs::exists(game_ / "rqdebug.bin"));
    }
    void TearDown() override { fs::remove_all(game_); }

    HarnessOptions Options(const std::string& mode, bool dialogs = true) {
        HarnessOptions o;
        o.fixtureFolder = game_.string();
        o.commandLine = mode;
        o.headlessDialogs = dialogs;
        // Frees the probes of the previous call. The options hold raw pointers to them, so a
        // harness built from earlier options must be gone before this is called again.
        probes_.clear();
        for (int i : {0, 1, 29}) {
            // Each probe is allocated on its own, so its address stays valid when the vector
            // grows.
            probes_.push_back(std::make_unique<ProbeStage>(std::to_string(i), &log_));
            o.probes.emplace_back(i, probes_.back().get());
        }
        return o;
    }

    // Into the play screen, run until the first key wait.
    static void PlayToKeyWait(Harness& h) {
        h.Run(2);
        h.StartNewGame();
        // One step at a time, so this returns on the first step that shows the key wait. After 200
        // steps without one it records a failure that does not stop the calling test.
        for (int i = 0; i < 200; ++i) {
            h.Run(1);
            RQStage* play = g_SysMain.GetStage(STAGE_PLAY);
            if (g_SysMain.GetStageIndex() == STAGE_PLAY && play != nullptr &&
                play->GetPlayMode() == PLAYMODE_KEY_WAIT)
                return;
        }
        ADD_FAILURE() << "the scenario never reached its key wait";
    }

    // A line as the window shows it: up to its line end.
    static std::string Shown(const std::string& text) {
        // Without a line end find_first_of gives npos and the whole text is kept. "7 KeyWait\r\n"
        // becomes "7 KeyWait".
        return text.substr(0, text.find_first_of("\r\n"));
    }

    static std::string ReadFile(const std::string& path) {
        // Binary, so the "\r\n" pairs compare exactly. A file that cannot be opened reads as an
        // empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The steps between Close and Finish let the program act on the close request. The tests read
    // the settings file only after this.
    static void CloseAndFinish(Harness& h) {
        h.Close();
        h.Run(5);
        h.Finish();
    }

    // Builds the expected list from the live texture table, skipping empty slots. Slot 5 with two
    // references gives "No.  5 : Count.  2 : " and the name.
    static std::vector<std::string> TableLines() {
        std::vector<std::string> lines;
        for (int i = 0; i < kTextureSlotCount; ++i) {
            const TextureSlot& slot = g_TextureControl.GetSlot(i);
            if (slot.texture == nullptr)
                continue;
            // Large enough for any two ints: the fixed text takes 15 characters and each number at
            // most 11, so 38 with the terminator.
            char head[48];
            std::snprintf(head, sizeof head, "No.%3d : Count.%3d : ", i,
                          static_cast<int>(slot.refCount));
            lines.push_back(head + slot.name);
        }
        return lines;
    }

    static plat::HWND ValueField(plat::HWND flag, bool global, int index) {
        // Name and value fields alternate, with the name at first + 2 * index and the value right
        // after it. Flag 12's value is first + 25. The index counts fields on the page shown, so
        // it equals the flag number only on the first page.
        return plat::GetDlgItem(flag,
                                (global ? kGlobalNameFirst : kLocalNameFirst) + 2 * index + 1);
    }

    fs::path game_;
    std::vector<std::string> log_;
    std::vector<std::unique_ptr<ProbeStage>> probes_;
};

TEST_F(DebugWindowsE2eTest, AllWindowsFollowTheRunningScenario) {
    Harness h(Options("8"));
    ASSERT_TRUE(h.Start());
    const plat::HWND flag = h.FindDialog(kFlagCaption);
    const plat::HWND scenario = h.FindDialog(kScenarioCaption);
    const plat::HWND textures = h.FindDialog(kTextureCaption);
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(scenario, nullptr);
    ASSERT_NE(textures, nullptr);
    for (plat::HWND d : {flag, scenario, textures})
        EXPECT_TRUE(plat::IsWindowVisible(d));
    PlayToKeyWait(h);

    // The running command in the 13th field, numbered as the source.
    EXPECT_EQ(Shown(h.DialogText(scenario, 1211 + 12)), std::to_string(kKeyWaitLine) + " KeyWait");
    EXPECT_EQ(Shown(h.DialogText(scenario, 1211 + 11)),
              std::to_string(kKeyWaitLine - 1) + " SoundEffectPlayLoopABCD 2 se_wind");

    // The flags the scenario changed, on their pages, highlighted.
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[12], 5);
    EXPECT_EQ(g_SysConfig.GetData().globalFlags[3], 7);
    EXPECT_EQ(h.DialogText(flag, kLocalNameFirst + 2 * 12 + 1), "5");
    EXPECT_EQ(h.DialogText(flag, kGlobalNameFirst + 2 * 3 + 1), "7");
    EXPECT_NE(g_SysFlagWindow.BrushFor(ValueField(flag, false, 12)), nullptr);
    EXPECT_NE(g_SysFlagWindow.BrushFor(ValueField(flag, true, 3)), nullptr);
    // The counter-check: the scenario never touches f11, so its field must have no highlight
    // brush.
    EXPECT_EQ(g_SysFlagWindow.BrushFor(ValueField(flag, false, 11)), nullptr);

    // Music on line 0, ambient channel 2 on line 2.
    EXPECT_EQ(h.DialogText(flag, kStatusLineFirst), " 4");
    EXPECT_EQ(h.DialogText(flag, kStatusLineFirst + 2), " se_wind");
    // Nothing plays on channel 1, and its line is then a single space, not an empty text.
    EXPECT_EQ(h.DialogText(flag, kStatusLineFirst + 1), " ");

    // The list is the texture table after the last frame.
    h.Run(1);
    EXPECT_EQ(plat::WinDialogListLines(textures, kTextureList), TableLines());
    // Two empty lists would also compare equal, so the scenario's own background must be among the
    // lines.
    const std::vector<std::string> lines = TableLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(" : bg_debug") != std::string::npos;
    }));

    // Input into a dialog never reaches the play screen: the key wait holds.
    h.DialogClickControl(flag, kLocalPageForward);
    // If this key reached the play screen, the wait would end and the scenario would run on to its
    // second KeyWait.
    h.DialogKeys(flag, "1");
    h.Run(3);
    EXPECT_EQ(g_SysMain.GetStage(STAGE_PLAY)->GetPlayMode(), PLAYMODE_KEY_WAIT);
    // One page forward moves the first field from f0 to f50.
    EXPECT_EQ(h.DialogText(flag, kLocalNameFirst), "f50");
    h.DialogClickControl(flag, kLocalPageBack);
    h.Run(1);

    CloseAndFinish(h);
}

TEST_F(DebugWindowsE2eTest, SetChangesAFlagAndJumpRunsFromALine) {
    Harness h(Options("8"));
    ASSERT_TRUE(h.Start());
    const plat::HWND flag = h.FindDialog(kFlagCaption);
    const plat::HWND scenario = h.FindDialog(kScenarioCaption);
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(scenario, nullptr);
    PlayToKeyWait(h);

    // Click f12's value, type over the selected old value, SET.
    h.DialogClickControl(flag, kLocalNameFirst + 2 * 12 + 1);
    h.Run(1);
    EXPECT_EQ(h.DialogText(flag, kLocalEditName), "f12");
    EXPECT_EQ(h.DialogText(flag, kLocalEditValue), "5");
    // If the old 5 were not selected, the typed digits would join it and SET would store some
    // other number than 42.
    h.DialogKeys(flag, "42");
    h.DialogClickControl(flag, kLocalSet);
    h.Run(1);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[12], 42);
    EXPECT_EQ(h.DialogText(flag, kLocalNameFirst + 2 * 12 + 1), "42");
    // The SET button is hidden again once the value has been taken.
    EXPECT_FALSE(plat::IsWindowVisible(plat::GetDlgItem(flag, kLocalSet)));

    // JUMP to the line after the first key wait: f20 is set and the second wait is reached.
    h.DialogClickControl(scenario, kJumpLineEdit);
    h.DialogKeys(scenario, std::to_string(kKeyWaitLine + 1));
    h.DialogClickControl(scenario, kJumpButton);
    // Stops on the step that sets f20, or after 20 steps. The check below tells the two apart.
    for (int i = 0; i < 20 && g_SysSave.GetCurrentRecord()->localFlags[20] != 1; ++i)
        h.Run(1);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[20], 1);
    // No step is run after f20 is seen set, so the second KeyWait must already be the running
    // command on that same step.
    EXPECT_EQ(Shown(h.DialogText(scenario, 1211 + 12)),
              std::to_string(kKeyWaitLine + 2) + " KeyWait");
    CloseAndFinish(h);
}

TEST_F(DebugWindowsE2eTest, PositionsAreWrittenInDestructionOrderAndReadOnRestart) {
    {
        // The inner block destroys this harness before the settings file is replaced and the
        // program starts again.
        Harness h(Options("8"));
        ASSERT_TRUE(h.Start());
        h.Run(3);
        h.DialogClose(h.FindDialog(kFlagCaption));
        h.Run(1);
        EXPECT_FALSE(plat::IsWindowVisible(h.FindDialog(kFlagCaption)));
        CloseAndFinish(h);
        // Each window writes two lines, x and then y. The flag window was closed early, so its
        // pair stands first and comes again after the scenario window's.
        EXPECT_EQ(ReadFile(h.FilePath(kSettingsFile)),
                  "\r\nFLAGDW:10\r\nFLAGDW:10\r\nTEXEDW:800\r\nTEXEDW:10\r\nSCENDW:800\r\n"
                  "SCENDW:10\r\nFLAGDW:10\r\nFLAGDW:10\r\nWINDDW:320\r\nWINDDW:180");
    }
    {
        // The block closes the stream, so the text is on the disk before the next start. The
        // windows stand in another order than the program writes them, so each pair has to be
        // matched by its key.
        std::ofstream ini(game_ / kSettingsFile, std::ios::binary);
        ini << "\r\nFLAGDW:-20\r\nFLAGDW:30\r\nSCENDW:700\r\nSCENDW:-5\r\nTEXEDW:100\r\n"
               "TEXEDW:200";
    }
    Harness h(Options("8"));
    ASSERT_TRUE(h.Start());
    struct Expect {
        const char* caption;
        plat::RECT rect;
    };
    // Right and bottom check that the size is unchanged by the stored position: the scenario
    // window spans 700 to 1340 and -5 to 445, the texture list 100 to 460 and 200 to 620. Negative
    // coordinates are kept as they are.
    const Expect cases[] = {
        {kFlagCaption, {-20, 30, -20 + kFlagDialogWidth, 30 + kFlagDialogHeight / 2}},
        {kScenarioCaption, {700, -5, 700 + 640, -5 + 450}},
        {kTextureCaption, {100, 200, 100 + 360, 200 + 420}},
    };
    for (const Expect& c : cases) {
        plat::RECT r;
        // Fatal, because the rectangle is uninitialised if the call fails.
        ASSERT_TRUE(plat::GetWindowRect(h.FindDialog(c.caption), &r)) << c.caption;
        EXPECT_EQ(r.left, c.rect.left) << c.caption;
        EXPECT_EQ(r.top, c.rect.top) << c.caption;
        EXPECT_EQ(r.right, c.rect.right) << c.caption;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.caption;
    }
    CloseAndFinish(h);
}

TEST_F(DebugWindowsE2eTest, ModesOpenOnlyTheirWindows) {
    struct Case {
        const char* mode;
        bool dialogs;
        int windows;
        std::string file;  // "-" for none
    };
    // Mode "7" opens the texture list alone and writes no WINDDW lines, mode "0" writes no file,
    // and mode "8" without dialogs writes only the WINDDW pair. The "0" case follows one that
    // wrote the file, so it also needs each harness to start without the file of the one before.
    const Case cases[] = {
        {"7", true, 1, "\r\nTEXEDW:800\r\nTEXEDW:10\r\nTEXEDW:800\r\nTEXEDW:10"},
        {"0", true, 0, "-"},
        {"8", false, 0, "\r\nWINDDW:320\r\nWINDDW:180"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + (c.dialogs ? "" : " without dialogs"));
        // Destroyed at the end of each round, before the next Options call frees the probes it
        // points to.
        Harness h(Options(c.mode, c.dialogs));
        ASSERT_TRUE(h.Start());
        h.Run(3);
        // Each comparison counts as 0 or 1, so the sum is the number of windows found.
        const int open = (h.FindDialog(kFlagCaption) != nullptr) +
                         (h.FindDialog(kScenarioCaption) != nullptr) +
                         (h.FindDialog(kTextureCaption) != nullptr);
        EXPECT_EQ(open, c.windows);
        if (c.windows == 1) {
            // Closing the list before the program ends is what puts its position into the file
            // twice.
            h.DialogClose(h.FindDialog(kTextureCaption));
            h.Run(1);
        }
        CloseAndFinish(h);
        const std::string path = h.FilePath(kSettingsFile);
        if (c.file == "-") {
            // Existence is tested directly, since ReadFile gives the same empty string for a
            // missing and an empty file.
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_EQ(ReadFile(path), c.file);
        }
    }
}

}  // namespace
