// The flowchart and the destination map driven by a scenario on the real play screen: the
// scenario's own FlowOn snapshots jumped to and erased, and its LorinSelect handing the next
// place to the player, with the save screen opened from the map and left back to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/text/cp932.h"
#include "screens/rq_stage_flow.h"
#include "screens/testing/front_screens_fixture.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/record_codec.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace fs = std::filesystem;

namespace {

using screen_test::FindWidget;
using screen_test::GameFolder;
using screen_test::LayerInUse;

constexpr int kButtonOf = 157;  // a node's widget id is its id + 157

// Source literals are UTF-8 while the game's text is in code page 932, so expected lines are
// converted before they are compared.
std::string Sjis(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(plat::Utf8ToCp932(utf8, out)) << utf8;
    return out;
}

// A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The slot in its encoded form, so two states of a record can be compared in one step over what
// the codec writes.
std::vector<uint8_t> EncodedSlot(int slot) {
    std::vector<uint8_t> out(kSaveRecordBytes);
    EncodeSaveRecord(g_SysSave.GetSlotRecords()[static_cast<size_t>(slot)],
                     std::span<uint8_t, kSaveRecordBytes>(out.data(), kSaveRecordBytes));
    return out;
}

// The real play screen, flowchart, map and save screen on the harness; the logo and the title
// are probes, so a start goes nowhere by itself.
class ScenarioRun {
public:
    // Hands the harness pointers to the two probes, which are members of this object; that is why
    // it cannot be copied.
    explicit ScenarioRun(const std::string& folder) : logo_("0", &log_), title_("1", &log_) {
        HarnessOptions o;
        o.fixtureFolder = folder;
        o.probes = {{STAGE_LOGO, &logo_}, {STAGE_TITLE, &title_}};
        harness_ = std::make_unique<Harness>(o);
    }
    // Also runs when a failed assert leaves a test early, so the program is shut down before the
    // next test starts one.
    ~ScenarioRun() { harness_->Finish(); }
    ScenarioRun(const ScenarioRun&) = delete;
    ScenarioRun& operator=(const ScenarioRun&) = delete;

    Harness& H() { return *harness_; }
    RQStage* Play() { return g_SysMain.GetStage(STAGE_PLAY); }

    bool NewGame() {
        if (!harness_->Start()) {
            return false;
        }
        harness_->Run(2);
        // The flowchart test answers Yes and No questions, so confirmation is switched on for the
        // run.
        g_SysConfig.GetData().confirmDialogs = 1;
        harness_->StartNewGame();
        return true;
    }
    // Frames until play waits on a typed line or a key, or another screen is current.
    bool Settle() {
        // The bound turns a scenario that does not reach a wait into a false result in place of a
        // hang. Frames on another screen, or with a change pending, are passed over and count
        // towards it.
        for (int frame = 0; frame < 2000; ++frame) {
            harness_->Run(1);
            if (g_SysMain.GetStageIndex() != STAGE_PLAY || g_SysMain.IsStageChangePending()) {
                continue;
            }
            const int32_t mode = Play()->GetPlayMode();
            // Text wait alone is not enough: while the message text still animates, the line is
            // not fully shown.
            if ((mode == PLAYMODE_TEXT_WAIT &&
                 !g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) ||
                mode == PLAYMODE_KEY_WAIT) {
                return true;
            }
        }
        return false;
    }
    bool RunUntilStage(int stage) {
        for (int frame = 0; frame < 200; ++frame) {
            harness_->Run(1);
            // The index alone could name a stage that is about to be replaced, so a pending change
            // has to be over too.
            if (g_SysMain.GetStageIndex() == stage && !g_SysMain.IsStageChangePending()) {
                harness_->Run(20);  // built, and the cover gone
                return true;
            }
        }
        return false;
    }
    // The line now waiting in the message window.
    static std::string Line() {
        // Entry 0 is the latest line; an empty backlog gives an empty string, which matches none
        // of the expected lines.
        return g_SysMessage.CountBacklogEntries() > 0 ? g_SysMessage.GetBacklogEntry(0).text
                                                      : std::string();
    }
    // The pointer rests on the target for one frame before the press, and press and release then
    // reach the program in the same pass.
    void Click(int x, int y) {
        harness_->Move(x, y, false);
        harness_->Run(1);
        harness_->ButtonDown(1, x, y);
        harness_->ButtonUp(1, x, y);
        harness_->Run(1);
    }

private:
    // The order matters: the log is built before the probes that take its address, and the harness
    // is destroyed before the probes it points to.
    std::vector<std::string> log_;
    ProbeStage logo_;
    ProbeStage title_;
    std::unique_ptr<Harness> harness_;
};

// Nodes 105, 110 (titled), 130, 550 and 120 (an empty title), all on screen after the centring.
const char* const kFlowDefine =
    "FlowXYSet 0 105 100 400\n"
    "FlowXYSet 1 110 400 500\n"
    "FlowXYSet 0 130 250 300\n"
    "FlowXYSet 0 550 800 600\n"
    "FlowXYSet 2 120 600 900\n"
    "FlowText 110 \"Title 110\"\n"
    "FlowText 120 \"\"\n";

// 130 is passed without a snapshot, and 550 has no slot to keep one in.
const char* const kFlowScenario =
    "AutoSave 0\n"
    "「LINE-A」\n"
    "FlowOn 105\n"
    "FlowOn 110\n"
    "「LINE-B」\n"
    "FlagSet f130 1\n"
    "FlowOn 550\n"
    "FlowOn 120\n"
    "「LINE-C」\n"
    "KeyWait\n";

// The play screen's own pictures.
bool WriteMessageWindowSheets(const std::string& f) {
    return WriteSheet(f, "spMessageWindow", 1022, 406, 0xFF101018u, {}) &&
           WriteSheet(f, "spMessageWindowButton", 512, 256, 0xFF404048u, {});
}

// Stops at the first sheet that cannot be written, so one assert in the test covers the whole game
// folder.
bool WriteFlowGame(const std::string& f) {
    return screen_test::WriteGame(f, kFlowDefine, kFlowScenario) && WriteMessageWindowSheets(f) &&
           WriteSheet(f, "spFlowChartBase", 2048, 2048, 0xFF305030u, {}) &&
           WriteSheet(f, "spFlowChart", 1280, 720, 0x00000000u,
                      {{60, 607, 940, 110, 0xFF202020u}}) &&
           WriteSheet(f, "spFlowChartButton", 512, 512, 0xFFC0C0C0u, {}) &&
           WriteMessageBoxSheets(f);
}

// The middle of a node's button, for clicking. Half its side is 22 at zoom 1 and shrinks with the
// chart, to 11 at zoom 0.5. A node that is not shown fails the test and gives (0, 0).
std::pair<int, int> NodePoint(int node) {
    const WidgetRecord* w = FindWidget(node + kButtonOf);
    EXPECT_NE(w, nullptr) << node;
    if (w == nullptr) {
        return {0, 0};
    }
    const double half = 22.0 * static_cast<RQStageFlow*>(g_SysMain.GetStage(STAGE_FLOW))->GetZoom();
    return {static_cast<int>(w->x + half), static_cast<int>(w->y + half)};
}

// Finds nodes by their widgets, 101 + 157 = 258 up to 599 + 157 = 756. The ids are tried in rising
// order, so the result is sorted however the chart was defined.
std::vector<int> NodesShown() {
    std::vector<int> nodes;
    for (int n = 101; n <= 599; ++n) {
        if (FindWidget(n + kButtonOf) != nullptr) {
            nodes.push_back(n);
        }
    }
    return nodes;
}

TEST(FlowScenario, SnapshotsOfThePlayThroughAreJumpedToAndErased) {
    GameFolder folder("velmora_flow_scenario");
    ASSERT_TRUE(WriteFlowGame(folder.Path()));
    ScenarioRun run(folder.Path());
    ASSERT_TRUE(run.NewGame());
    for (const char* line : {"「LINE-A」", "「LINE-B」", "「LINE-C」"}) {
        ASSERT_TRUE(run.Settle()) << line;
        ASSERT_EQ(ScenarioRun::Line(), Sjis(line));
        // The last line is left waiting, so play stands at LINE-C when the flowchart opens.
        if (std::string(line) != "「LINE-C」") {
            ASSERT_TRUE(run.H().Continue());
        }
    }
    // A reference to the live records: the checks after the erasing see the change through it.
    const auto& slots = g_SysSave.GetSlotRecords();
    // A node's snapshot lies in the slot with the node's own number; slot 100 is the automatic
    // save.
    for (int slot : {100, 105, 110, 120}) {
        EXPECT_EQ(slots[static_cast<size_t>(slot)].used, 1) << slot;
    }
    EXPECT_EQ(slots[130].used, 0);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[550], 1) << "passed, with no slot";

    // From play: every passed node, the marker on the last one.
    g_SysMain.RequestStage(STAGE_FLOW, STAGE_PLAY, true);
    ASSERT_TRUE(run.RunUntilStage(STAGE_FLOW));
    // 130 and 550 are listed too, since a set flag is enough for a node to appear.
    EXPECT_EQ(NodesShown(), (std::vector<int>{105, 110, 120, 130, 550}));
    EXPECT_TRUE(g_SysAnime.IsActive(95));
    for (int node : {550, 130}) {
        const auto [x, y] = NodePoint(node);
        run.Click(x, y);
        EXPECT_FALSE(LayerInUse(5205)) << node << " has no snapshot";
    }

    // 110: the question, No, then Yes.
    const auto [x, y] = NodePoint(110);
    run.Click(x, y);
    ASSERT_TRUE(LayerInUse(5207));
    EXPECT_EQ(g_2DLayerControl.GetLayer(5207)->srcY, 962u);
    // No closes the question and leaves the chart as it was, so the same point can be clicked
    // again.
    run.Click(780, 410);  // No
    EXPECT_FALSE(LayerInUse(5205));
    EXPECT_EQ(NodesShown().size(), 5u);
    run.Click(x, y);
    run.Click(480, 410);  // Yes
    ASSERT_TRUE(run.RunUntilStage(STAGE_PLAY));
    ASSERT_TRUE(run.Settle());
    // The first line after FlowOn 110, which is where its snapshot resumes.
    EXPECT_EQ(ScenarioRun::Line(), Sjis("「LINE-B」"));
    const auto& flags = g_SysSave.GetCurrentRecord()->localFlags;
    EXPECT_EQ(flags[105], 1);
    EXPECT_EQ(flags[110], 1);
    // The scenario sets f130 after LINE-B, later than the snapshot of 110.
    EXPECT_EQ(flags[130], 0) << "the snapshot's flags, not the later ones";
    EXPECT_EQ(flags[120], 0);
    // Flag 90 holds the number of the node that was jumped to.
    EXPECT_EQ(flags[90], 110);

    // From play again: the snapshot's nodes. Erase and Yes.
    g_SysMain.RequestStage(STAGE_FLOW, STAGE_PLAY, true);
    ASSERT_TRUE(run.RunUntilStage(STAGE_FLOW));
    // The chart follows the restored flags: 120 is gone from it although its slot is still in use.
    EXPECT_EQ(NodesShown(), (std::vector<int>{105, 110}));
    // Taken just before the erasing, to tell what it changes from what it has to leave alone.
    const std::vector<uint8_t> autoSave = EncodedSlot(100);
    const std::string saveBefore = FileBytes(run.H().FilePath("mira_save.dat"));
    const std::string systemBefore = FileBytes(run.H().FilePath("mira_system.dat"));
    run.Click(1160, 625);
    ASSERT_TRUE(LayerInUse(5207));
    run.Click(480, 410);
    EXPECT_TRUE(NodesShown().empty());
    EXPECT_FALSE(g_SysAnime.IsActive(95));
    // 120 is erased as well, although the chart did not show it.
    for (int slot : {105, 110, 120}) {
        EXPECT_EQ(slots[static_cast<size_t>(slot)].used, 0) << slot;
    }
    EXPECT_EQ(EncodedSlot(100), autoSave);
    // Both files differ while the flowchart is still open, so the erasing is written at once and
    // does not wait for the screen to close.
    EXPECT_NE(FileBytes(run.H().FilePath("mira_save.dat")), saveBefore);
    EXPECT_NE(FileBytes(run.H().FilePath("mira_system.dat")), systemBefore);

    // Opened from the title, on the global flags: nothing is left either.
    g_SysMain.RequestStage(STAGE_PLAY, LEAVE_FLOW_FROM_PLAY, true);
    run.H().Run(3);
    g_SysMain.RequestStage(STAGE_FLOW, STAGE_TITLE, true);
    // This time the chart is opened with the title as its origin, so an empty result shows that
    // the global flags were cleared along with those of the play.
    ASSERT_TRUE(run.RunUntilStage(STAGE_FLOW));
    EXPECT_TRUE(NodesShown().empty());
    EXPECT_TRUE(run.H().MessageBoxes().empty());
}

// No line comes before LorinSelect, so a new game goes straight to the map. The branch after it
// shows in the message window whether the player's pick arrived in f70.
const char* const kMapScenario =
    "FlagSet f71 1\n"
    "FlagSet f72 2\n"
    "FlagSet f73 1\n"
    "FlagSet f81 1\n"
    "FlagSet f82 2\n"
    "FlagSet f83 77\n"
    "FlagSet f10 37\n"
    "LorinSelect\n"
    "if f70 == 2\n"
    "    「PICK-2」\n"
    "else\n"
    "    「PICK-0」\n"
    "endif\n"
    "KeyWait\n";

// Starts each test on the map, opened by the scenario itself.
class MapScenario : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string& f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(f, "", kMapScenario));
        ASSERT_TRUE(WriteSheet(f, "pMap", 1280, 720, 0xFF204060u, {}));
        ASSERT_TRUE(WriteSheet(f, "pMAP_Button", 1024, 1024, 0xFF808080u, {}));
        ASSERT_TRUE(front_test::WriteFrontSheets(f));
        ASSERT_TRUE(WriteMessageWindowSheets(f));
        run_ = std::make_unique<ScenarioRun>(f);
        ASSERT_TRUE(run_->NewGame());
        ASSERT_TRUE(run_->RunUntilStage(STAGE_MAP));
        // The return code names the screen the map was opened from.
        ASSERT_EQ(g_SysMain.GetStage(STAGE_MAP)->GetReturnCode(), STAGE_PLAY);
    }
    // Ends the program while its game folder still exists.
    void TearDown() override { run_.reset(); }
    Harness& H() { return run_->H(); }
    static const LayerRecord& Layer(int n) { return *g_2DLayerControl.GetLayer(n); }

    GameFolder folder_{"velmora_map_scenario"};
    std::unique_ptr<ScenarioRun> run_;
};

TEST_F(MapScenario, ThePickTheScenarioAsksForComesBackToIt) {
    // Destinations 0 and 2 go with f71 and f73 at 1; f72 at 2 does not offer destination 1.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(FindWidget(k) != nullptr, k == 0 || k == 2) << "destination " << k;
    }
    // Icon rows 1, 2 and the sheet's last (3) for 77; the counter 100 - 37.
    EXPECT_EQ(Layer(2625).srcY, 850u);
    // Rows are 50 pixels apart from 800 on: row 1 is at 850, row 2 at 900 and row 3 at 950.
    EXPECT_EQ(Layer(2626).srcY, 900u);
    EXPECT_EQ(Layer(2627).srcY, 950u);
    // 100 - 37 = 63 is drawn as the three digits 0, 6 and 3. A digit's cell starts at 2 + 30 times
    // its value, so the offsets are 2, 182 and 92.
    EXPECT_EQ(Layer(2632).srcX, 2u);
    EXPECT_EQ(Layer(2633).srcX, 2u + 30 * 6);
    EXPECT_EQ(Layer(2634).srcX, 2u + 30 * 3);
    H().Move(100, 100, false);
    H().Run(2);
    EXPECT_TRUE(g_SysAnime.IsActive(95));
    fs::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/map_scenario_marker.png"));

    // Onto destination 2 and its click in one pass.
    H().Move(612, 589, false);
    // No frame runs after the move, so the click has to be tested against the new position and not
    // the one drawn last.
    H().ButtonDown(1, 612, 589);
    H().ButtonUp(1, 612, 589);
    ASSERT_TRUE(run_->RunUntilStage(STAGE_PLAY));
    ASSERT_TRUE(run_->Settle());
    EXPECT_EQ(ScenarioRun::Line(), Sjis("「PICK-2」"));
    // The pick is stored as the destination's number, which the scenario's "if f70 == 2" then
    // reads.
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[70], 2);
    EXPECT_FALSE(g_SysAnime.IsActive(95));
    EXPECT_FALSE(LayerInUse(3095));
}

TEST_F(MapScenario, SaveScreenOpenedFromTheMapGoesBackToIt) {
    H().KeyDown('S');
    H().KeyUp('S');
    ASSERT_TRUE(run_->RunUntilStage(STAGE_SAVE));
    RQStage* save = g_SysMain.GetStage(STAGE_SAVE);
    // The save screen has to remember the map, not the play screen beneath it, or going back would
    // skip the choice.
    EXPECT_EQ(save->GetReturnCode(), STAGE_MAP);
    EXPECT_EQ(save->GetState(), SL_IDLE);
    // The save screen's own back.
    H().KeyDown(27);
    H().KeyUp(27);
    ASSERT_TRUE(run_->RunUntilStage(STAGE_MAP));
    // The origin is now the save screen, so the map has to come back ready for a pick without
    // being asked by the scenario again.
    EXPECT_EQ(g_SysMain.GetStage(STAGE_MAP)->GetReturnCode(), STAGE_SAVE);
    EXPECT_EQ(g_SysMain.GetStage(STAGE_MAP)->GetState(), 2);
    // The same destinations as before the detour: the map's widgets are there again after another
    // screen has used the display.
    EXPECT_NE(FindWidget(0), nullptr);
    EXPECT_NE(FindWidget(2), nullptr);
    EXPECT_NE(FindWidget(101), nullptr);
    EXPECT_TRUE(LayerInUse(2301));
    EXPECT_TRUE(H().MessageBoxes().empty());
}

}  // namespace
