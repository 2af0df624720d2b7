/*
 * Drives the real program from start to exit through Harness and checks what shows on the outside:
 * the stage index, layer records, back buffer pixels, files in the run's folder and recorded
 * message boxes. The fixture compiles one small game folder for the whole suite and hands it to
 * each run as its source of data. In many tests ProbeStage objects stand in for the screens and
 * append their calls to a shared log; a test then requests a switch or posts input, runs some
 * passes and compares the log. Probes have to be in the options before the Harness is built, and
 * Run() does nothing until Start() has succeeded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/d3d/d3d_control.h"
#include "platform/text/cp932.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/entry/win_main.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

#include <unistd.h>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Built once: compiling the define data takes a moment.
class StartupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test processes that run side by side out of each
        // other's folder.
        game_ = fs::temp_directory_path() / ("velmora_game_" + std::to_string(::getpid()));
        fs::create_directories(game_);
        // The trailing slash is needed, because WriteMinimalGame joins file names to the folder by
        // plain concatenation.
        gameOk_ = WriteMinimalGame(game_.string() + "/");
    }
    static void TearDownTestSuite() { fs::remove_all(game_); }
    // A fatal assertion in SetUp skips the test body, so a game that failed to compile is reported
    // here and not as a puzzling failure further on.
    void SetUp() override { ASSERT_TRUE(gameOk_); }

    HarnessOptions Options() const {
        HarnessOptions o;
        // Unless inPlace is set, Harness copies this folder and works on the copy, which is why
        // tests may delete or damage files of a run.
        o.fixtureFolder = game_.string();
        return o;
    }
    // Every one of the 14 slots holds a probe named by its index.
    void AllProbes(HarnessOptions& o) {
        for (int i : {0, 1, 3, 4, 5, 6, 7, 11, 15, 19, 23, 29, 30, 34}) {
            probes_.push_back(std::make_unique<ProbeStage>(std::to_string(i), &log_));
            // The options carry a raw pointer. The fixture owns the probe, so it outlives a
            // Harness that is a local of the test body.
            o.probes.emplace_back(i, probes_.back().get());
        }
    }
    // The cast is unchecked, so this holds only for an index that AllProbes has filled, and only
    // after Start(), which is where the probes go into the table.
    ProbeStage* Probe(int index) { return static_cast<ProbeStage*>(g_SysMain.GetStage(index)); }
    // Returns the logged calls that begin with the prefix, in the order they were made. Step
    // entries are left out because each frame adds one; an empty prefix gives all the other calls.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& s : log_) {
            // rfind with position 0 matches at the start of the string only, so the prefix
            // "1.Enter" does not pick up "11.Enter(0)".
            if (s.rfind(prefix, 0) == 0 && s.find(".Step") == std::string::npos) {
                out.push_back(s);
            }
        }
        return out;
    }
    // Also false when the frame cannot be read. ReadBackBuffer forces the top byte to 0xFF, so the
    // expected colour has to carry full alpha.
    static bool AllPixels(Harness& h, uint32_t argb) {
        std::vector<uint32_t> px;
        return h.ReadBackBuffer(px) &&
               std::all_of(px.begin(), px.end(), [&](uint32_t p) { return p == argb; });
    }

    static inline fs::path game_;
    static inline bool gameOk_ = false;
    std::vector<std::unique_ptr<ProbeStage>> probes_;
    // gtest builds a new fixture object for each test, so the log starts empty. The probes write
    // through a pointer to it.
    std::vector<std::string> log_;
};

TEST_F(StartupTest, StartsOnTheBlackBaseAndEndsOnClose) {
    // A first screen that shows nothing of its own leaves the black base in view.
    HarnessOptions o = Options();
    // Declared before the Harness, which keeps a raw pointer to it: locals are destroyed in
    // reverse order, so the probe is still there when the Harness shuts down.
    ProbeStage blank("0", &log_);
    o.probes.emplace_back(STAGE_LOGO, &blank);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    // Run returns the passes it really made, so 3 also shows that the main loop did not end early.
    EXPECT_EQ(h.Run(3), 3);
    EXPECT_TRUE(AllPixels(h, 0xFF000000u));
    const LayerRecord* base = g_2DLayerControl.GetLayer(LAYER_BLACK_BASE);
    EXPECT_EQ(base->group, GROUP_BLACK_BASE);
    EXPECT_EQ(base->width, 1280u);
    h.Close();
    // Close only posts a message, which is handled inside Run. Five is an upper bound, since Run
    // returns as soon as the main loop ends.
    h.Run(5);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT);
    EXPECT_EQ(h.Finish(), 0);
    EXPECT_TRUE(fs::exists(h.FilePath("mira_system.dat")));
    EXPECT_TRUE(h.MessageBoxes().empty());
}

// Each case sits in its own scope, so one Harness is destroyed and the globals are reset before
// the next is built. A second copy is expected to end with code 0, like a normal exit, while a
// small desktop or a lost scenario gives 1.
TEST_F(StartupTest, Refusals) {
    {
        HarnessOptions o = Options();
        o.otherCopyRunning = true;
        Harness h(o);
        EXPECT_FALSE(h.Start());
        EXPECT_EQ(h.ExitCode(), 0) << "another copy";
        EXPECT_EQ(h.Window(), nullptr);
        EXPECT_FALSE(fs::exists(h.FilePath("mira_system.dat")));
    }
    {
        HarnessOptions o = Options();
        // One pixel short of the 1280 that the game asks for, the largest width that must still be
        // refused.
        o.desktopWidth = 1279;
        Harness h(o);
        EXPECT_FALSE(h.Start());
        EXPECT_EQ(h.ExitCode(), 1) << "small desktop";
        EXPECT_EQ(h.Window(), nullptr);
        const auto boxes = h.MessageBoxes();
        // Fatal, because boxes[0] is read right after it.
        ASSERT_EQ(boxes.size(), 1u);
        std::string text;
        // The recorded text is CP932 while the literal below is UTF-8, so it is converted before
        // the comparison. The caption is plain ASCII, which has the same bytes in both.
        plat::Cp932ToUtf8(boxes[0].text, text);
        EXPECT_EQ(text,
                  "現在の解像度ではゲームをプレイできません。\r\n1280x720 "
                  "以上の設定でゲームを起動してください。");
        EXPECT_EQ(boxes[0].caption, "Velmora Ver 1.00.00");
        EXPECT_EQ(boxes[0].type, plat::MB_OK);
    }
    {
        Harness h(Options());
        // Has to come between the constructor, which copies the game, and Start(), which needs the
        // file. The source text mira_sce.txt stays in the folder, and the start is expected to
        // fail all the same.
        fs::remove(h.FilePath("mira_sce.dat"));
        EXPECT_FALSE(h.Start());
        EXPECT_EQ(h.ExitCode(), 1) << "no scenario";
        EXPECT_FALSE(fs::exists(h.FilePath("mira_system.dat")));
    }
}

TEST_F(StartupTest, MapFlagOfAnEarlierRunIsCleared) {
    Harness h(Options());
    // Prepared after the Harness constructor, because that resets the globals and points the
    // program folder at this run's folder.
    g_SysConfig.GetData().mapFlag = 1;
    ASSERT_TRUE(g_SysConfig.WriteFile());
    // Wipes the value in memory and reads the file again, so that the 1 checked below can only
    // have come from the disk.
    g_SysConfig.ResetToFirstStart();
    ASSERT_TRUE(g_SysConfig.ReadFile());
    ASSERT_EQ(g_SysConfig.GetData().mapFlag, 1) << "the file holds the flag";
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(g_SysConfig.GetData().mapFlag, 0);
}

TEST_F(StartupTest, DebugModePlacesTheWindowAndRewritesTheIni) {
    HarnessOptions o = Options();
    o.commandLine = "1";
    Harness run(o);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Start() reads it. The same key stands there twice: the first value is expected as the left
    // edge, the second as the top.
    std::ofstream(run.FilePath("DebugWindowSetting.ini"), std::ios::binary)
        << "\r\nWINDDW:33\r\nWINDDW:44";
    ASSERT_TRUE(run.Start());
    plat::RECT rect;
    ASSERT_TRUE(plat::GetWindowRect(run.Window(), &rect));
    EXPECT_EQ(rect.left, 33);
    EXPECT_EQ(rect.top, 44);
    run.Close();
    run.Run(2);
    EXPECT_EQ(run.Finish(), 0);
    std::ifstream in(run.FilePath("DebugWindowSetting.ini"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The window has not been moved, so the file must come out byte for byte as it went in, with
    // the leading line break and none at the end.
    EXPECT_EQ(bytes, "\r\nWINDDW:33\r\nWINDDW:44");
}

// Each row makes one immediate request and compares the complete list of calls. For {1, 12, 1, 6,
// ...} that is RequestStage(1, 12, true), and the log must read "11.SetMode(0)", "6.BuildButtons",
// "1.Enter(6)".
TEST_F(StartupTest, ImmediateSwitchTable) {
    struct Row {
        int target, code;
        // Both can differ from what was requested: code 13 reaches Enter as 28, and targets 27, 28
        // and 99 end at index 1.
        int finalIndex, enterCode;
        std::vector<std::string> leave;  // calls before Enter, in order
    };
    // The calls before Enter follow from the code and not from the screen on show: the second row
    // starts with 1 current, left there by the first, and still expects "7.SetMode(0)". Codes 8, 9
    // and 10 arrive as 6, 28 and 34, and so do 12, 13 and 14.
    const std::vector<Row> rows = {
        {1, 8, 1, 6, {"7.SetMode(0)", "6.BuildButtons"}},
        {1, 9, 1, 28, {"7.SetMode(0)"}},
        {1, 10, 1, 34, {"7.SetMode(0)", "6.BuildButtons"}},
        {1, 12, 1, 6, {"11.SetMode(0)", "6.BuildButtons"}},
        {1, 13, 1, 28, {"11.SetMode(0)"}},
        {1, 14, 1, 34, {"11.SetMode(0)", "6.BuildButtons"}},
        {6, 15, 6, 6, {"15.SetMode(0)"}},
        {6, 16, 6, 6, {"15.SetMode(0)"}},
        {3, 17, 3, 1, {"15.SetMode(0)"}},
        {6, 18, 6, 34, {"15.SetMode(0)"}},
        {6, 19, 6, 6, {"19.SetMode(1)"}},
        {6, 20, 6, 6, {"19.SetMode(1)"}},
        {3, 21, 3, 1, {"19.SetMode(1)"}},
        {6, 22, 6, 34, {"19.SetMode(1)"}},
        {6, 34, 6, 34, {"34.SetMode(0)", "6.SetMode(0)", "6.GetPlayMode"}},
        {1, 6, 1, 6, {"6.SetPlayState(0)", "6.BuildButtons"}},
        {7, 6, 7, 6, {"6.SetPlayState(3)", "6.BuildButtons"}},
        {27, 0, 1, 0, {"0.SetMode(0)"}},
        {28, 0, 1, 0, {"0.SetMode(0)"}},
        {99, 0, 1, 0, {"0.SetMode(0)"}},
    };
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    for (const Row& r : rows) {
        log_.clear();
        // Leaves a pressed code behind, so that the check for code 0 below proves that the switch
        // dropped it.
        g_InputControl.SetCode(13);
        // The last argument makes the switch immediate: it is complete when the call returns, and
        // no pass is needed before the checks.
        g_SysMain.RequestStage(r.target, r.code, true);
        const std::string what = std::to_string(r.target) + "/" + std::to_string(r.code);
        EXPECT_EQ(g_SysMain.GetStageIndex(), r.finalIndex) << what;
        std::vector<std::string> expected = r.leave;
        expected.push_back(std::to_string(r.finalIndex) + ".Enter(" + std::to_string(r.enterCode) +
                           ")");
        std::vector<std::string> calls;
        for (const std::string& s : log_) {
            if (s.find(".Step") == std::string::npos) {
                calls.push_back(s);
            }
        }
        EXPECT_EQ(calls, expected) << what;
        EXPECT_TRUE(g_InputControl.IsCode(0)) << what;
        EXPECT_FALSE(g_SysMain.IsStageChangePending()) << what;
    }
    // Quitting: every widget removed, no Enter.
    log_.clear();
    // Adds a widget so that the count of 0 after the quit shows a removal and not just a list that
    // was empty already.
    g_UserInterface.AddButton(5, 0, 0, 10, 10, 0, 0, "none", -1, -1, 0, nullptr, false, 1.0, 0);
    g_SysMain.RequestStage(STAGE_QUIT, 1, true);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT);
    EXPECT_EQ(g_UserInterface.GetCount(), 0);
    EXPECT_EQ(Calls("1.Enter"), std::vector<std::string>{});
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(StartupTest, LoadStepsFollowTheMapFlag) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    // A slot of 0 or more tells the switch that a saved game is to be loaded; -1 means that none
    // is waiting.
    g_SysMain.SetSlotToLoad(0);
    g_SysConfig.GetData().mapFlag = 0;
    // The requested target gives way to the loaded game: 1 is asked for, and the play screen is
    // what comes up.
    g_SysMain.RequestStage(1, 11, true);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_PLAY);
    EXPECT_EQ(Calls("6.SetPlayState"), std::vector<std::string>{"6.SetPlayState(7)"});

    // The restore's scenario re-run keeps the flag while the play mode is an effect wait.
    Probe(6)->playMode = PLAYMODE_EFFECT_WAIT;
    for (int target : {1, 6, 34}) {
        log_.clear();
        // Slot and flag are set again in each round, because the switch uses both up: afterwards
        // the slot is -1 and the flag 0.
        g_SysMain.SetSlotToLoad(0);
        g_SysConfig.GetData().mapFlag = 1;
        g_SysMain.RequestStage(target, 11, true);
        EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_MAP) << target;
        EXPECT_EQ(g_SysConfig.GetData().mapFlag, 0);
        EXPECT_EQ(Calls("34.SetMode"), (std::vector<std::string>{"34.SetMode(1)"}));
        // The order counts here, 14 before 15, since the two lists are compared element by
        // element.
        EXPECT_EQ(Calls("6.SetMode"), (std::vector<std::string>{"6.SetMode(14)", "6.SetMode(15)"}));
        EXPECT_EQ(g_SysMain.GetSlotToLoad(), -1);
    }

    log_.clear();
    g_SysMain.SetSlotToLoad(0);
    g_SysMain.RequestStage(1, 25, true);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_PLAY) << "flowchart with a slot";
    std::vector<std::string> play = Calls("6.");
    // Takes out the reads of the play mode, so that the comparison covers only the calls that act
    // on the screen.
    std::erase(play, "6.GetPlayMode");
    EXPECT_EQ(play,
              (std::vector<std::string>{"6.SetPlayState(7)", "6.BuildButtons", "6.Enter(25)"}));
}

// Puts one layer into each listed group, makes an immediate switch and collects the groups whose
// layer has gone. The code decides what is removed: 109 goes in each row except the one for code
// 6, which removes nothing. A group missing from a row's list must survive, so removing too much
// fails as well.
TEST_F(StartupTest, LeaveSideRemovesItsGroups) {
    const std::vector<int> groups = {70, 75, 78, 109, 114, 115, 116, 118, 119, 120, 121, 122, 123};
    const struct {
        int code, target;
        // Must keep the order of the groups list above, because the result is collected in that
        // order and compared as a whole.
        std::vector<int> gone;
    } rows[] = {
        {0, 1, {109}},
        {3, 1, {109, 114, 115, 116, 122}},
        {4, 1, {70, 109, 116, 122}},
        {5, 1, {109, 114}},
        {6, 7, {}},
        {7, 6, {109, 118, 119}},
        {11, 6, {109, 118, 119}},
        {15, 6, {70, 75, 78, 109, 121}},
        {19, 6, {70, 75, 109, 120, 121}},
        {24, 6, {70, 109, 123}},  // text slot 70 is group 70
        {29, 1, {109, 121}},
        {31, 6, {70, 75, 78, 109, 118, 120, 121, 122, 123}},
        {34, 1, {109, 123}},
    };
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    for (const auto& row : rows) {
        // All groups are filled again for each row, so no row depends on what the one before it
        // removed.
        for (int g : groups) {
            LayerRecord r{};
            // The layer number is derived from the group, for example 3070 for group 70, so the
            // loop after the switch can find it again.
            r.layer = 3000 + g;
            r.group = g;
            r.width = 4;
            r.height = 4;
            r.visible = 1;
            g_2DLayerControl.SetLayer(r);
        }
        g_SysMain.RequestStage(row.target, row.code, true);
        std::vector<int> gone;
        for (int g : groups) {
            const LayerRecord* r = g_2DLayerControl.GetLayer(3000 + g);
            // A removed layer may be absent or may still have a record that is marked as unused;
            // both count as gone.
            if (r == nullptr || r->inUse == 0) {
                gone.push_back(g);
            }
        }
        EXPECT_EQ(gone, row.gone) << "code " << row.code;
    }
}

TEST_F(StartupTest, ChangeFileKeptOnlyForSaveAndLoad) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    // The cg folder is there because WriteMinimalGame creates it, so the stream below can open the
    // file.
    const std::string file = h.FilePath("cg/pSaveThumbChange.png");
    const struct {
        // Switches to 7 and 11 keep the file, those to 6 and 1 delete it. Target and code are not
        // interchangeable: {7, 6} keeps it and {6, 7} does not.
        int target, code;
        bool kept;
    } cases[] = {{7, 6, true}, {11, 1, true}, {7, 8, true}, {6, 7, false}, {1, 11, false}};
    for (const auto& c : cases) {
        // Written anew for each case, as an earlier one may have deleted it. The temporary stream
        // closes at the end of the statement, before the switch looks for the file.
        std::ofstream(file) << "x";
        g_SysMain.RequestStage(c.target, c.code, true);
        EXPECT_EQ(fs::exists(file), c.kept) << c.target << "/" << c.code;
    }
}

TEST_F(StartupTest, SwitchBehindTheCover) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    ProbeStage* a = Probe(0);
    ProbeStage* b = Probe(1);
    // Pure red for the old screen and pure blue for the new one, so one colour channel shows how
    // far the cover hides the first and the other how far it uncovers the second.
    a->colour = 0xFF0000;
    b->colour = 0x0000FF;
    b->opensWithCover = true;
    // With false the switch is not immediate: it waits until the cover has closed over the old
    // screen.
    a->onKey[13] = [] { g_SysMain.RequestStage(1, 0, false); };
    h.Run(2);
    EXPECT_EQ(h.Pixel(640, 360), 0xFFFF0000u);
    h.KeyDown(13);
    uint32_t last = 0xFF;
    int pass = 0;
    int switchedAt = -1;
    bool sawBlack = false;
    // The limit of 40 passes keeps a switch that never comes from hanging the test; switchedAt
    // then stays -1 and fails the range check.
    while (pass < 40 && switchedAt < 0) {
        // Remembers the length of the log, so that only the entries of this one pass are searched
        // for the Enter.
        const size_t before = log_.size();
        h.Run(1);
        ++pass;
        const uint32_t red = (h.Pixel(640, 360) >> 16) & 0xFF;
        for (size_t i = before; i < log_.size(); ++i) {
            if (log_[i] == "1.Enter(0)") {
                switchedAt = pass;
            }
        }
        // The pass of the switch is left out, because the new screen has no red and would pass for
        // a black frame.
        if (switchedAt < 0) {
            EXPECT_LE(red, last) << "never brightens again";
            last = red;
            sawBlack = sawBlack || red == 0;
        }
    }
    EXPECT_TRUE(sawBlack) << "a fully black frame before the switch";
    // 200 ms of fade at 16 ms a pass, then the hold frame.
    EXPECT_GE(switchedAt, 13);
    // 200 / 16 is 12.5, so the fade takes 13 passes, and the upper bound leaves room for two more.
    EXPECT_LE(switchedAt, 15);
    const std::vector<std::string> order = Calls("");
    const auto setMode = std::find(order.begin(), order.end(), "0.SetMode(0)");
    const auto enter = std::find(order.begin(), order.end(), "1.Enter(0)");
    // A missing SetMode gives end() and fails here. A missing Enter has failed already, in the
    // range check on switchedAt.
    EXPECT_LT(setMode, enter);
    // B stepped in the same frame as its Enter.
    const auto enterAt = std::find(log_.begin(), log_.end(), "1.Enter(0)");
    EXPECT_NE(std::find(enterAt, log_.end(), "1.Step"), log_.end());
    // B's own cover fades out over 300 ms, counted in whole 16-ms ticks (18), one a pass here.
    for (int k = 1; k <= 22; ++k) {
        h.Run(1);
        // After 9 passes, for example, 255 * 9 / 18 gives 127.5, and the tolerance of 1 accepts
        // 127 as well as 128. From pass 18 on the value stays at 255.
        const double expected = 255.0 * std::min(k, 18) / 18.0;
        EXPECT_NEAR(static_cast<double>(h.Pixel(640, 360) & 0xFF), expected, 1.0)
            << "pass " << k << " after the switch";
    }
    EXPECT_EQ(h.Pixel(640, 360), 0xFF0000FFu);
}

TEST_F(StartupTest, NoStaleSwitches) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    // A cover without animation and nothing pending: no switch.
    LayerRecord cover{};
    cover.layer = LAYER_STAGE_COVER;
    cover.group = GROUP_SCREEN;
    cover.width = 1280;
    cover.height = 720;
    cover.visible = 1;
    g_2DLayerControl.SetLayer(cover);
    // Far more passes than the 200 ms fade needs, so a switch set off by the bare cover would have
    // happened by now.
    h.Run(100);
    EXPECT_EQ(g_SysMain.GetStageIndex(), 0);
    EXPECT_TRUE(Calls("1.Enter").empty());

    // A nested immediate request from SetMode: the outer target and code win.
    Probe(0)->onSetMode = [](int32_t) { g_SysMain.RequestStage(3, 1, true); };
    g_SysMain.RequestStage(5, 0, true);
    EXPECT_EQ(g_SysMain.GetStageIndex(), 5);
    EXPECT_EQ(Calls("5.Enter"), std::vector<std::string>{"5.Enter(0)"});

    // An immediate quit from a Step that returns true: nothing is called on a null screen.
    Probe(5)->onStep = [] {
        // The quit is complete before the hook returns, so the rest of that pass runs with no
        // current screen.
        g_SysMain.RequestStage(STAGE_QUIT, 5, true);
        return true;
    };
    h.Run(3);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT);
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(StartupTest, WindowProcedureCodes) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    h.Run(1);
    // Keys arrive under their virtual key code, the left and right buttons as 1 and 2. The middle
    // button reports its release but not its press. A move with the left button held adds code
    // 277, one without it a release. The wheel gives 275 for a positive delta and 276 otherwise,
    // zero included.
    const struct {
        const char* name;
        // Only puts messages into the queue; the pass that follows delivers them.
        std::function<void()> post;
        std::vector<std::string> calls;
    } cases[] = {
        {"key down", [&] { h.KeyDown(65); }, {"0.OnInputPressed(65)"}},
        {"key up", [&] { h.KeyUp(65); }, {"0.OnInputReleased"}},
        {"left down", [&] { h.ButtonDown(1, 10, 10); }, {"0.OnInputPressed(1)"}},
        {"right down", [&] { h.ButtonDown(2, 10, 10); }, {"0.OnInputPressed(2)"}},
        {"middle down", [&] { h.ButtonDown(3, 10, 10); }, {}},
        {"middle up", [&] { h.ButtonUp(3, 10, 10); }, {"0.OnInputReleased"}},
        {"drag", [&] { h.Move(20, 20, true); }, {"0.OnMouseMove", "0.OnInputPressed(277)"}},
        {"move", [&] { h.Move(30, 20, false); }, {"0.OnMouseMove", "0.OnInputReleased"}},
        {"wheel up", [&] { h.Wheel(120); }, {"0.OnInputPressed(275)"}},
        {"wheel zero", [&] { h.Wheel(0); }, {"0.OnInputPressed(276)"}},
        {"wheel down", [&] { h.Wheel(-120); }, {"0.OnInputPressed(276)"}},
    };
    for (const auto& c : cases) {
        log_.clear();
        c.post();
        h.Run(1);
        EXPECT_EQ(Calls("0.On"), c.calls) << c.name;
    }
    // A key-up cancels its key's timer: the next press passes at once.
    g_InputControl.SetCode(40);
    g_InputControl.UpdateRepeat();
    h.KeyUp(40);
    h.Run(1);
    EXPECT_TRUE(g_InputControl.IsCode(0));
    g_InputControl.SetCode(40);
    // A repeat timer still running from the first press would hold this code back, and the check
    // below would fail.
    g_InputControl.UpdateRepeat();
    EXPECT_TRUE(g_InputControl.IsCode(40));

    // Called directly, because a posted message gives no return value to check.
    EXPECT_EQ(MainWindowProc(h.Window(), plat::WM_SYSCOMMAND, plat::SC_KEYMENU, 0), 1);
    // Sets the bare index without a switch. The quit stage has no screen to receive the key, so
    // the log must stay empty.
    g_SysMain.SetStageIndex(STAGE_QUIT);
    log_.clear();
    h.KeyDown(65);
    h.Run(1);
    EXPECT_TRUE(log_.empty()) << "no screen gets input at index 35";
}

TEST_F(StartupTest, ConfirmationBoxQuitFlow) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(WriteMessageBoxSheets(h.Folder()));
    ASSERT_TRUE(
        WriteSheet(h.Folder(), "probeButton", 256, 256, 0xFF000000, {{0, 0, 40, 20, 0xFFFFFF00}}));
    ASSERT_TRUE(h.Start());
    // Set after Start(), so that nothing the start does to the configuration can overwrite it.
    g_SysConfig.GetData().confirmDialogs = 1;
    ProbeStage* p = Probe(0);
    p->colour = 0x000040;
    // The screen conventions of a real screen: its buttons rebuilt from scratch, hover on
    // pointer moves, Esc asks, a click acts on what is under the pointer.
    p->onBuildButtons = [] {
        // Widgets and hot spots are kept in two places, and both have to be emptied before the
        // button is added again.
        g_UserInterface.RemoveAll();
        g_InputControl.ClearHotSpots();
        g_UserInterface.AddButton(5, 20, 20, 40, 20, 0, 0, "probeButton", -1, -1, 0, nullptr, false,
                                  1.0, 0);
    };
    p->onMouseMove = [&h] {
        if (g_InputControl.HasCursorMoved(h.Window())) {
            g_UserInterface.Update(g_InputControl.HitTest(h.Window()));
        }
    };
    // Holds one entry per left press: the id under the pointer, then + when the widget took the
    // click or - when it refused it.
    std::vector<std::string> clicks;
    p->onKey[27] = [p] { p->AskConfirm(CONFIRM_QUIT, 4); };
    p->onKey[1] = [&h, &clicks, p] {
        const int id = g_InputControl.HitTest(h.Window());
        const bool acted = g_UserInterface.Click(id);
        clicks.push_back(std::to_string(id) + (acted ? "+" : "-"));
        g_InputControl.ReleaseCode();
        // The id alone is not enough: HitTest still reports a widget that refuses the click, as
        // the entry "5-" below shows.
        if (acted && id == DIALOG_NO) {
            g_SystemMessageBox.Close();
            // Brings the screen's own button back to life after the box; the last click at (30,
            // 30) relies on it.
            p->RebuildUi();
        } else if (acted && id == DIALOG_YES) {
            g_SystemMessageBox.Close();
            g_SysMain.RequestStage(STAGE_QUIT, 0, true);
        }
    };
    // The hooks were set after Start(), so the first build of the button has to be asked for by
    // hand.
    p->BuildButtons();
    h.Run(2);
    // Press and release are posted together and handled in one pass. ButtonDown also places the
    // pointer, which is what the hit test goes by.
    auto click = [&h](int x, int y) {
        h.ButtonDown(1, x, y);
        h.ButtonUp(1, x, y);
        h.Run(1);
    };
    // Lands inside the button, which covers x 20 to 60 and y 20 to 40, and leaves the first "5+"
    // in clicks.
    click(30, 30);
    h.KeyDown(27);
    h.KeyUp(27);
    h.Run(2);
    ASSERT_EQ(g_SystemMessageBox.GetType(), CONFIRM_QUIT);
    EXPECT_EQ(p->GetState(), 4);

    // Backdrop, panel, the quit strip (type 2, 0x303030, over the panel's 0x204060), Yes and No.
    const struct {
        int x, y;
        uint32_t argb;
    } normal[] = {{100, 100, 0xFF303030},
                  {340, 210, 0xFF204060},
                  {400, 300, 0xFF303030},
                  {400, 400, 0xFF00C000},
                  {700, 400, 0xFFC00000}};
    for (const auto& c : normal) {
        EXPECT_EQ(h.Pixel(c.x, c.y), c.argb) << c.x << "," << c.y;
    }
    h.Move(400, 400, false);
    h.Run(1);
    EXPECT_EQ(h.Pixel(400, 400), 0xFF80FF80u) << "Yes hovered";
    EXPECT_EQ(h.Pixel(700, 400), 0xFFC00000u);
    h.Move(700, 400, false);
    h.Run(1);
    // The pointer went straight from Yes to No, so Yes has to be back in its normal colour by
    // itself.
    EXPECT_EQ(h.Pixel(400, 400), 0xFF00C000u);
    EXPECT_EQ(h.Pixel(700, 400), 0xFFFF8080u) << "No hovered";

    click(30, 30);
    click(700, 400);
    // The button worked before the box, refused the click while the box was open, and No closed it
    // under id 257.
    EXPECT_EQ(clicks, (std::vector<std::string>{"5+", "5-", "257+"}))
        << "the screen's button is dead under the box";
    EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
    for (int layer : {kDialogBackdropLayer, kDialogPanelLayer, kDialogStripLayer}) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(layer);
        EXPECT_TRUE(r == nullptr || r->inUse == 0) << layer;
    }
    h.Move(10, 10, false);
    h.Run(1);
    EXPECT_EQ(h.Pixel(400, 400), 0xFF000040u) << "the box is gone from the screen";
    click(30, 30);
    EXPECT_EQ(clicks.back(), "5+") << "the button works again";

    h.KeyDown(27);
    h.KeyUp(27);
    h.Run(1);
    click(400, 400);
    EXPECT_EQ(clicks.back(), "256+");
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT);
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(StartupTest, LostDeviceStopsFramesUntilItIsReset) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    h.Run(2);
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    ASSERT_NE(device, nullptr);
    plat::D3DTestSetDeviceState(device, plat::D3DTestDeviceState::Lost);
    h.Run(1);  // its present fails: the device is lost from here on
    ASSERT_TRUE(g_GraSystem.IsDeviceLost());
    // Asks for the switch while the device is lost, so that it has to survive the lost passes and
    // finish after the reset.
    g_SysMain.RequestStage(STAGE_TITLE, 0, false);
    log_.clear();
    const int presents = plat::D3DTestPresentCount(device);
    // 30 passes of 16 ms are 480 ms, longer than the 200 ms fade, so the switch would show if
    // frames were still running.
    h.Run(30);
    EXPECT_TRUE(log_.empty()) << "no step and no switch while lost";
    EXPECT_EQ(plat::D3DTestPresentCount(device), presents);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_LOGO);

    plat::D3DTestSetDeviceState(device, plat::D3DTestDeviceState::NotReset);
    h.Run(1);
    EXPECT_FALSE(g_GraSystem.IsDeviceLost());
    // Exactly one Step means that the pass which resets the device also runs its frame, without
    // losing or doubling it.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "0.Step"), 1) << "a full frame after the reset";
    EXPECT_EQ(plat::D3DTestPresentCount(device), presents + 1);
    h.Run(20);
    EXPECT_EQ(Calls("1.Enter"), std::vector<std::string>{"1.Enter(0)"})
        << "the switch waiting behind the cover goes on";
}

TEST_F(StartupTest, InputPriorityPump) {
    HarnessOptions o = Options();
    AllProbes(o);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    Probe(0)->playState = 14;
    h.Run(1);
    log_.clear();
    // The queue order differs from the order of delivery. Key 40 is sent first, yet the drag's
    // code 277 must come out ahead of it, while the keys keep their own order: 40 down, 38 down,
    // 38 up.
    h.KeyDown(40);
    h.Post(0x8001, 0, 0);  // the stream tick
    h.KeyDown(38);
    h.Move(5, 5, true);
    h.Post(0x8001, 0, 0);
    h.KeyUp(38);
    h.Run(1);
    std::vector<std::string> seen;
    for (const std::string& s : log_) {
        // Pointer move entries are dropped; what stays are the steps, presses and releases whose
        // order is under test.
        if (s == "0.Step" || s.find("OnInputPressed") != std::string::npos ||
            s == "0.OnInputReleased") {
            seen.push_back(s);
        }
    }
    // Keys are input, as real keys are: they wait behind the posted move and ticks.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "0.OnInputPressed(277)", "0.Step", "0.Step", "0.OnInputPressed(40)",
                        "0.Step", "0.OnInputPressed(38)", "0.Step", "0.OnInputReleased"}));
    log_.clear();
    // The pass before has emptied the queue, so this one has nothing to deliver and must still run
    // a frame.
    h.Run(1);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "0.Step"), 1) << "one frame on the empty pass";
}

// What a player finds after a run over damaged data: the damaged save and system files kept
// aside, a 1 GiB system file refused without being read, the leftovers of interrupted saves gone
// and everything else where it was.
TEST_F(StartupTest, DamagedFilesAreKeptAsideAndLeftoversRemoved) {
    Harness h(Options());
    // Marks a slot in the file, so that data wrongly taken from the damaged file would show up as
    // a used slot.
    g_SysSave.GetSlotRecords()[5].used = 1;
    ASSERT_TRUE(g_SysSave.WriteFile());
    std::vector<char> save;
    {
        std::ifstream in(h.FilePath("mira_save.dat"), std::ios::binary);
        save.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(save.size(), 11928020u);
    // Only the content changes and the length stays right, so a check of the size alone would not
    // find the damage.
    save[0] ^= 0x01;  // a flipped bit of the tag
    std::ofstream(h.FilePath("mira_save.dat"), std::ios::binary).write(save.data(), save.size());
    std::ofstream(h.FilePath("mira_system.dat"), std::ios::binary).put('\0');
    // Stretches the one-byte file to 1 GiB. Where the file system supports holes this takes hardly
    // any disk space.
    fs::resize_file(h.FilePath("mira_system.dat"), uintmax_t{1} << 30);
    std::ofstream(h.FilePath("mira_save.dat.tmpk3Jd9Q"), std::ios::binary) << "partial";
    std::ofstream(h.FilePath("mira_system.dat.tmp000000"), std::ios::binary) << "";
    // Has the same kind of ending as the two leftovers but a foreign base name, so the cleanup
    // must leave it alone.
    std::ofstream(h.FilePath("notes.txt.tmpabcdef"), std::ios::binary) << "not ours";
    // Clears the slot in memory too, so that a used slot after Start() could only have come from
    // the file.
    g_SysSave.ClearSlot(5);

    ASSERT_TRUE(h.Start());
    EXPECT_EQ(g_SysSave.GetSlotRecords()[5].used, 0) << "nothing taken from the damaged file";
    ASSERT_TRUE(g_SysSave.SaveToSlot(0));
    h.Close();
    h.Run(5);
    EXPECT_EQ(h.Finish(), 0);

    std::vector<char> aside;
    {
        std::ifstream in(h.FilePath("mira_save.dat.bad"), std::ios::binary);
        aside.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The file put aside must hold the damaged bytes unchanged, the flipped bit included.
    EXPECT_EQ(aside, save);
    EXPECT_EQ(fs::file_size(h.FilePath("mira_save.dat")), 11928020u);
    EXPECT_EQ(fs::file_size(h.FilePath("mira_system.dat.bad")), uintmax_t{1} << 30);
    EXPECT_EQ(fs::file_size(h.FilePath("mira_system.dat")), 67124u);
    EXPECT_FALSE(fs::exists(h.FilePath("mira_save.dat.tmpk3Jd9Q")));
    EXPECT_FALSE(fs::exists(h.FilePath("mira_system.dat.tmp000000")));
    EXPECT_TRUE(fs::exists(h.FilePath("notes.txt.tmpabcdef")));
    // The save data is global to the process, so the slot written above is cleared for whatever
    // runs next.
    g_SysSave.ClearSlot(0);
}

}  // namespace
