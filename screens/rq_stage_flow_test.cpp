/*
 * Drives the flowchart stage in a small game written for the tests, with simulated mouse and key
 * input, and checks the resulting layers, widgets, save data and files. The fixture writes the
 * game and starts a StageRun; a test then enters the stage from a chosen opener, with Play
 * supplying flags and snapshots. Node positions are read back from the widgets, while the fixed
 * controls are clicked at set screen points. Tests that loop over cases build a folder and a run
 * of their own for each.
 */
#include "screens/rq_stage_flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/record_codec.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"

namespace {

using screen_test::FindWidget;
using screen_test::GameFolder;
using screen_test::LayerInUse;
using screen_test::StageRun;

constexpr int kButtonOf = 157;  // widget id = node id + 157

// Nodes 105, 110 (titled), 130, 550 and 120 (empty title); a second 130 that loses to the first.
const char* const kDefine =
    "FlowXYSet 0 105 100 400\n"
    "FlowXYSet 1 110 400 500\n"
    "FlowXYSet 0 130 250 300\n"
    "FlowXYSet 0 550 800 600\n"
    "FlowXYSet 2 120 600 900\n"
    "FlowXYSet 1 130 900 100\n"
    "FlowText 110 \"Title 110\"\n"
    "FlowText 120 \"\"\n";

// The cast is unchecked. The stage is fetched anew on each call, so this also works inside a test
// that starts its own StageRun.
RQStageFlow& Flow() {
    return *static_cast<RQStageFlow*>(g_SysMain.GetStage(STAGE_FLOW));
}

// Usable only once the stage has built its chart, as a missing layer is not caught here. It refers
// to the live layer, so a value from before a change must be copied.
const LayerRecord& Chart() {
    return *g_2DLayerControl.GetLayer(2301);
}

int LayersInGroup(int group) {
    int n = 0;
    for (int i = 0; i < LAYER_COUNT; ++i) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(i);
        n += r != nullptr && r->inUse != 0 && r->group == group ? 1 : 0;
    }
    return n;
}

// Slots 0 to count - 1 as they are stored.
std::vector<uint8_t> EncodedSlots(int count) {
    // Slot i starts at i * kSaveRecordBytes, so comparing two results compares the stored bytes of
    // all the slots asked for.
    std::vector<uint8_t> out(size_t{kSaveRecordBytes} * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EncodeSaveRecord(
            g_SysSave.GetSlotRecords()[static_cast<size_t>(i)],
            std::span<uint8_t, kSaveRecordBytes>(
                out.data() + size_t{kSaveRecordBytes} * static_cast<size_t>(i), kSaveRecordBytes));
    }
    return out;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool WriteFlowGame(const std::string& f) {
    return screen_test::WriteGame(f, kDefine) &&
           WriteSheet(f, "spFlowChartBase", 2048, 2048, 0xFF305030u, {}) &&
           WriteSheet(f, "spFlowChart", 1280, 720, 0x00000000u,
                      {{60, 607, 940, 110, 0xFF202020u}}) &&
           WriteSheet(f, "spFlowChartButton", 512, 512, 0xFFC0C0C0u, {}) &&
           WriteMessageBoxSheets(f);
}

class Flowchart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFlowGame(folder_.Path()));
        run_ = std::make_unique<StageRun>(folder_.Path());
    }
    void TearDown() override { run_.reset(); }

    // The play-through of the fixture: slots 100, 105, 110 and 120 hold snapshots; 130 and 550
    // were passed without one. Each snapshot carries its node in f500.
    static void Play(bool confirmations) {
        g_SysConfig.GetData().confirmDialogs = confirmations ? 1 : 0;
        SaveRecord& cur = *g_SysSave.GetCurrentRecord();
        // Saved before any node flag is set here. Slot 100 lies just below the node slots, which
        // lets the tests show that it is neither a jump target nor erased.
        g_SysSave.SaveToSlot(100);
        for (int n : {105, 110, 130, 550, 120}) {
            // The flags pile up: the snapshot of 110 holds the flags of 105 and 110. Flag 90 ends
            // at 120, which makes that the current node.
            cur.localFlags[static_cast<size_t>(n)] = 1;
            g_SysConfig.GetData().globalFlags[static_cast<size_t>(n)] = 1;
            cur.localFlags[90] = n;
            cur.localFlags[500] = n;
            if (n != 130 && n != 550) {
                g_SysSave.SaveToSlot(n);
            }
        }
        cur.localFlags[140] = 1;  // a flag without a node
        // Reset so that a node number found in f500 after a jump must come from the loaded
        // snapshot.
        cur.localFlags[500] = 0;
    }
    bool Enter(int opener, bool confirmations = true) {
        return run_->Enter(STAGE_FLOW, opener, [confirmations] { Play(confirmations); });
    }
    Harness& H() { return run_->H(); }
    void Click(int x, int y) {
        // The move and a frame come before the press, because Activate acts on the hovered widget.
        H().Move(x, y, false);
        H().Run(1);
        H().ButtonDown(1, x, y);
        H().ButtonUp(1, x, y);
        H().Run(1);
    }
    void Key(int vk) {
        H().KeyDown(vk);
        H().KeyUp(vk);
        H().Run(1);
    }
    // The screen point of a node's button centre.
    static std::pair<int, int> NodePoint(int node) {
        const WidgetRecord* w = FindWidget(node + kButtonOf);
        // ASSERT_NE works only in functions that return void, so the failure is recorded here and
        // null is handled separately below.
        EXPECT_NE(w, nullptr) << node;
        if (w == nullptr) {
            return {0, 0};
        }
        // The button is 44 wide before scaling. At zoom 0.625 half of it is 13.75, so node 110
        // with its button at (250, 134.5) gives the point (263, 148).
        const double half = 22.0 * Flow().GetZoom();
        return {static_cast<int>(w->x + half), static_cast<int>(w->y + half)};
    }

    GameFolder folder_{"velmora_flow"};
    // Declared after folder_, so it is destroyed first and the run does not outlive its game
    // folder.
    std::unique_ptr<StageRun> run_;
};

TEST_F(Flowchart, PassedNodesFromPlayWithTypesAndTheCurrentNodeCentred) {
    ASSERT_TRUE(Enter(STAGE_PLAY));
    ASSERT_EQ(Flow().GetState(), 5);
    struct Node {
        int id;
        uint32_t srcX;
    };
    for (const Node& n :
         {Node{105, 190}, Node{110, 236}, Node{130, 190}, Node{550, 190}, Node{120, 282}}) {
        const WidgetRecord* w = FindWidget(n.id + kButtonOf);
        ASSERT_NE(w, nullptr) << n.id;
        EXPECT_FLOAT_EQ(w->sources[0].x, static_cast<float>(n.srcX)) << n.id;
    }
    EXPECT_EQ(FindWidget(140 + kButtonOf), nullptr);
    // The first 130 wins: (250, 300) on the chart.
    EXPECT_FLOAT_EQ(FindWidget(130 + kButtonOf)->x, 156.25f);
    // Node 120 at chart y 900: 562.5 on the fresh chart, scrolled to 384.5.
    EXPECT_FLOAT_EQ(Chart().y, -178.5f);
    EXPECT_FLOAT_EQ(FindWidget(120 + kButtonOf)->y, 384.5f);
    ASSERT_TRUE(g_SysAnime.IsActive(95));
    const LayerRecord& marker = *g_2DLayerControl.GetLayer(RQSysAnime::LayerOf(95, false));
    // The marker's place is cut to whole pixels, so it sits at y 384 while its button is at 384.5;
    // x is 600 * 0.625.
    EXPECT_FLOAT_EQ(marker.x, 375.0f);
    EXPECT_FLOAT_EQ(marker.y, 384.0f);
    std::filesystem::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/flow_0625.png"));
}

TEST_F(Flowchart, FromTheTitleTheGlobalFlagsCount) {
    ASSERT_TRUE(run_->Enter(STAGE_FLOW, STAGE_TITLE, [] {
        Play(true);
        // The two sets are made to disagree both ways: 110 stays only in the local flags and 130
        // only in the global ones, so reading the wrong set fails.
        g_SysConfig.GetData().globalFlags[110] = 0;
        g_SysSave.GetCurrentRecord()->localFlags[130] = 0;
    }));
    EXPECT_EQ(FindWidget(110 + kButtonOf), nullptr);
    EXPECT_NE(FindWidget(130 + kButtonOf), nullptr);
    EXPECT_NE(FindWidget(105 + kButtonOf), nullptr);
}

TEST_F(Flowchart, ZoomKeepsThePointUnderTheAnchor) {
    ASSERT_TRUE(Enter(STAGE_MAP));
    // Wheel at (300, 200): 0.625 -> 0.725.
    H().Move(300, 200, false);
    H().Run(1);
    const double before = Flow().GetZoom();
    // Turns the pointer position into a chart point that does not depend on the zoom; the same
    // point must lie under the pointer afterwards. The chart goes from x 0 to -48, inside the
    // limit of -204.8, so the clamp does not disturb the check.
    const double cx = (300.0 - Chart().x) / before;
    const double cy = (200.0 - Chart().y) / before;
    H().Wheel(120);
    H().Run(1);
    EXPECT_NEAR(Flow().GetZoom(), 0.725, 1e-9);
    EXPECT_NEAR(Chart().x + cx * Flow().GetZoom(), 300.0, 0.01);
    EXPECT_NEAR(Chart().y + cy * Flow().GetZoom(), 200.0, 0.01);
    EXPECT_EQ(Chart().width, 1484u);

    // The zoom-in button steps to 1.0 about (512, 384), then stays.
    for (double z : {0.825, 0.925, 1.0, 1.0}) {
        // (1100, 580) lies in control 0, which spans x 1075 to 1133 and y 566 to 607. From 0.925 a
        // step of 0.1 would pass 1.0 and is held there.
        Click(1100, 580);
        EXPECT_NEAR(Flow().GetZoom(), z, 1e-9);
    }
    EXPECT_EQ(Chart().width, 2048u);
    std::filesystem::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/flow_1000.png"));
    // 1.0 -> 0.9 with the wheel about the pointer.
    H().Move(700, 300, false);
    H().Run(1);
    // Chart x is about -260 at zoom 1.0 and ends near -164, inside the limit of about -563, so
    // here too the clamp leaves the anchor alone.
    const double px = (700.0 - Chart().x) / Flow().GetZoom();
    H().Wheel(-120);
    H().Run(1);
    EXPECT_NEAR(Flow().GetZoom(), 0.9, 1e-9);
    EXPECT_NEAR(Chart().x + px * 0.9, 700.0, 0.01);
    for (double z : {0.8, 0.7, 0.625, 0.625}) {
        // Control 1 zooms out. From 0.7 the step would give 0.6, which is held at 0.625.
        Click(1220, 580);
        EXPECT_NEAR(Flow().GetZoom(), z, 1e-9);
    }
    // At 0.625 the chart is 1280 square: x stays 0, y between -560 and 0.
    EXPECT_FLOAT_EQ(Chart().x, 0.0f);
    EXPECT_GE(Chart().y, -560.0f);
    EXPECT_LE(Chart().y, 0.0f);

    // Fit: back to the top left.
    Click(1100, 580);
    // Control 2 fits the chart; the click before it zoomed in, so there is something to undo.
    Click(1160, 580);
    EXPECT_NEAR(Flow().GetZoom(), 0.625, 1e-9);
    EXPECT_FLOAT_EQ(Chart().x, 0.0f);
    EXPECT_FLOAT_EQ(Chart().y, 0.0f);
    EXPECT_EQ(Chart().width, 1280u);
    EXPECT_EQ(Chart().height, 1280u);
}

TEST_F(Flowchart, ModifierClicksZoomToTheEnds) {
    ASSERT_TRUE(Enter(STAGE_PLAY));
    const float y0 = Chart().y;
    // 17, 18 and 32 are the virtual key codes of Ctrl, Alt and Space. Ctrl with Space zooms in on
    // a click, Alt with Space zooms out.
    H().KeyDown(17);
    Click(640, 100);  // Ctrl alone: nothing
    EXPECT_NEAR(Flow().GetZoom(), 0.625, 1e-9);
    EXPECT_FLOAT_EQ(Chart().y, y0);
    H().KeyDown(32);
    Click(640, 100);
    EXPECT_NEAR(Flow().GetZoom(), 1.0, 1e-9);
    H().KeyUp(32);
    H().KeyUp(17);
    H().Run(30);
    H().KeyDown(18);
    H().KeyDown(32);
    Click(640, 100);
    EXPECT_NEAR(Flow().GetZoom(), 0.625, 1e-9);
    H().KeyUp(32);
    H().KeyUp(18);
    H().Run(1);
    EXPECT_EQ(Flow().GetState(), 5);
}

TEST_F(Flowchart, DragsMoveTheChartOnlyFromTheChartAndClampIt) {
    ASSERT_TRUE(Enter(STAGE_MAP));
    const float y0 = Chart().y;
    // From a node without a snapshot: the press does nothing and the chart stays.
    const auto [nx, ny] = NodePoint(130);
    H().Move(nx, ny, false);
    H().Run(1);
    H().ButtonDown(1, nx, ny);
    for (int d = 1; d <= 3; ++d) {
        // Three pixels at most, so the pointer stays on the button, which is 27.5 wide at this
        // zoom.
        H().Move(nx + d, ny + d, true);
        H().Run(1);
    }
    H().ButtonUp(1, nx + 3, ny + 3);
    H().Run(1);
    EXPECT_FLOAT_EQ(Chart().y, y0);

    // From empty chart: up by 100, then far down, clamped at 0.
    H().Move(900, 150, false);
    H().Run(1);
    H().ButtonDown(1, 900, 150);
    H().Run(1);
    // This move only starts the drag and stores y 140; the next one, to 40, moves the chart by the
    // 100 checked below.
    H().Move(900, 140, true);
    H().Run(1);
    H().Move(900, 40, true);
    H().Run(1);
    EXPECT_FLOAT_EQ(Chart().y, y0 - 100.0f);
    EXPECT_FLOAT_EQ(Chart().x, 0.0f);
    // 660 down from -278.5 would put the chart at 381.5, so the clamp has to stop it.
    H().Move(900, 700, true);
    H().Run(1);
    EXPECT_FLOAT_EQ(Chart().y, 0.0f);
    H().ButtonUp(1, 900, 700);
    H().Run(1);
}

TEST_F(Flowchart, TitlesOfTheHoveredNode) {
    ASSERT_TRUE(Enter(STAGE_PLAY));
    H().Move(900, 100, false);
    H().Run(2);
    const int help = LayersInGroup(70);
    EXPECT_GT(help, 0);
    const auto [tx, ty] = NodePoint(110);
    H().Move(tx, ty, false);
    H().Run(2);
    EXPECT_EQ(Flow().GetHoveredId(), 110 + kButtonOf);
    const int title = LayersInGroup(70);
    EXPECT_GT(title, 0);
    // The nine characters of the title need fewer layers than the long help text, so a lower count
    // shows that the text was replaced.
    EXPECT_LT(title, help);
    const auto [ex, ey] = NodePoint(120);
    H().Move(ex, ey, false);
    H().Run(2);
    // An empty title draws nothing, so zero also shows that the title of 110 was cleared.
    EXPECT_EQ(LayersInGroup(70), 0);
}

TEST_F(Flowchart, NodesWithoutASnapshotAskNothing) {
    ASSERT_TRUE(Enter(STAGE_PLAY));
    for (int node : {550, 130}) {
        const auto [x, y] = NodePoint(node);
        Click(x, y);
        EXPECT_EQ(Flow().GetState(), 5) << node;
        EXPECT_FALSE(LayerInUse(5205)) << node;
        EXPECT_EQ(g_SysMain.GetSlotToLoad(), -1) << node;
    }
    EXPECT_FALSE(RQStageFlow::HasSnapshot(550));
    EXPECT_FALSE(RQStageFlow::HasSnapshot(130));
    EXPECT_TRUE(RQStageFlow::HasSnapshot(105));
    // Slot 100 does hold a save, but it lies below the first node slot.
    EXPECT_FALSE(RQStageFlow::HasSnapshot(100));
}

TEST_F(Flowchart, JumpQuestionAnsweredNoOrEscapeKeepsTheChart) {
    ASSERT_TRUE(Enter(STAGE_PLAY));
    const auto [x, y] = NodePoint(110);
    Click(x, y);
    ASSERT_EQ(Flow().GetState(), 3);
    ASSERT_TRUE(LayerInUse(5207));
    EXPECT_EQ(g_2DLayerControl.GetLayer(5207)->srcX, 513u);
    // The jump question is cut from y 962 and the erase question from 848, so this tells which one
    // opened.
    EXPECT_EQ(g_2DLayerControl.GetLayer(5207)->srcY, 962u);
    H().Run(30);  // the box faded in, for the picture
    std::filesystem::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/flow_jump_question.png"));
    Click(780, 410);  // No
    EXPECT_EQ(Flow().GetState(), 5);
    EXPECT_FALSE(LayerInUse(5205));
    EXPECT_NE(FindWidget(110 + kButtonOf), nullptr);
    // The old point is still good, because answering No left the chart where it was.
    Click(x, y);
    ASSERT_EQ(Flow().GetState(), 3);
    Key(27);
    EXPECT_EQ(Flow().GetState(), 5);
    EXPECT_FALSE(LayerInUse(5205));
    EXPECT_EQ(g_SysMain.GetSlotToLoad(), -1);
}

TEST_F(Flowchart, JumpRestoresTheSnapshotWithTheOpenersCode) {
    struct Case {
        int opener;
        bool confirmations;
        int node;
        int code;
    };
    // One case answers the question and two jump straight from the click, so both ways into Jump
    // are run, and each opener is checked for its own code.
    for (const Case& c : {Case{STAGE_PLAY, true, 110, LEAVE_FLOW_FROM_PLAY},
                          Case{STAGE_TITLE, false, 110, LEAVE_FLOW_FROM_TITLE},
                          Case{STAGE_MAP, false, 105, LEAVE_FLOW_FROM_MAP}}) {
        SCOPED_TRACE(c.opener);
        GameFolder folder("velmora_flow_jump");
        ASSERT_TRUE(WriteFlowGame(folder.Path()));
        StageRun run(folder.Path());
        ASSERT_TRUE(run.Enter(STAGE_FLOW, c.opener, [&c] { Play(c.confirmations); }));
        const WidgetRecord* w = FindWidget(c.node + kButtonOf);
        ASSERT_NE(w, nullptr);
        const int x = static_cast<int>(w->x + 10);
        const int y = static_cast<int>(w->y + 10);
        run.H().Move(x, y, false);
        run.H().Run(1);
        run.H().ButtonDown(1, x, y);
        run.H().ButtonUp(1, x, y);
        run.H().Run(1);
        if (c.confirmations) {
            ASSERT_EQ(Flow().GetState(), 3);
            run.H().Move(480, 410, false);
            run.H().Run(1);
            run.H().ButtonDown(1, 480, 410);  // Yes
            run.H().ButtonUp(1, 480, 410);
        }
        run.H().Run(30);
        ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_PLAY);
        EXPECT_EQ(g_SysMain.GetStage(STAGE_PLAY)->GetReturnCode(), c.code);
        EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[500], c.node);
        const auto& log = run.Log();
        EXPECT_NE(std::find(log.begin(), log.end(), "6.SetPlayState(7)"), log.end());
    }
}

TEST_F(Flowchart, EraseClearsTheSnapshotsAndFlagsAndWritesBothFiles) {
    for (bool confirmations : {true, false}) {
        SCOPED_TRACE(confirmations);
        GameFolder folder("velmora_flow_erase");
        ASSERT_TRUE(WriteFlowGame(folder.Path()));
        StageRun run(folder.Path());
        ASSERT_TRUE(run.Enter(STAGE_FLOW, STAGE_PLAY, [confirmations] { Play(confirmations); }));
        ASSERT_TRUE(g_SysAnime.IsActive(95));
        const std::string savePath = run.H().FilePath("mira_save.dat");
        const std::string systemPath = run.H().FilePath("mira_system.dat");
        const std::string saveBefore = FileBytes(savePath);
        const std::string systemBefore = FileBytes(systemPath);
        // Slots 0 to 100 lie below the erased range and must come back byte for byte.
        const std::vector<uint8_t> kept = EncodedSlots(101);
        // (1160, 625) lies in control 3, which spans x 1075 to 1253 and y 609 to 650.
        run.H().Move(1160, 625, false);
        run.H().Run(1);
        run.H().ButtonDown(1, 1160, 625);
        run.H().ButtonUp(1, 1160, 625);
        run.H().Run(1);
        if (confirmations) {
            ASSERT_EQ(Flow().GetState(), 4);
            EXPECT_EQ(g_2DLayerControl.GetLayer(5207)->srcY, 848u);
            run.H().Move(480, 410, false);
            run.H().Run(1);
            run.H().ButtonDown(1, 480, 410);
            run.H().ButtonUp(1, 480, 410);
            run.H().Run(1);
        }
        EXPECT_EQ(Flow().GetState(), 5);
        EXPECT_FALSE(g_SysAnime.IsActive(95));
        for (int n = 101; n <= 599; ++n) {
            ASSERT_EQ(FindWidget(n + kButtonOf), nullptr) << n;
        }
        // Flag 90 lies outside the erased range of 101 to 599, so it still names node 120.
        EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[90], 120);

        EXPECT_NE(FileBytes(savePath), saveBefore);
        EXPECT_NE(FileBytes(systemPath), systemBefore);
        // Both files decode to the erased state, slots 0-100 as they were.
        g_SysSave.GetSlotRecords()[5].used = 1;  // a change only the file can undo
        ASSERT_TRUE(g_SysSave.ReadFile());
        ASSERT_TRUE(g_SysConfig.ReadFile());
        // Slot 5 was changed in memory just before, so equal bytes also prove that the file was
        // really read.
        EXPECT_EQ(EncodedSlots(101), kept);
        for (int slot = 101; slot < kSaveSlotCount; ++slot) {
            ASSERT_EQ(g_SysSave.GetSlotRecords()[static_cast<size_t>(slot)].used, 0) << slot;
        }
        EXPECT_EQ(g_SysSave.GetSlotRecords()[100].used, 1);
        for (int n = 101; n <= 599; ++n) {
            ASSERT_EQ(g_SysConfig.GetData().globalFlags[static_cast<size_t>(n)], 0) << n;
            ASSERT_EQ(g_SysSave.GetCurrentRecord()->localFlags[static_cast<size_t>(n)], 0) << n;
        }
        EXPECT_FALSE(RQStageFlow::HasSnapshot(110));
    }
}

TEST_F(Flowchart, MarkerScalesWithItsNodeButton) {
    ASSERT_TRUE(Enter(STAGE_PLAY));
    H().Move(900, 100, false);
    H().Run(1);
    H().Wheel(120);
    H().Run(2);
    ASSERT_NEAR(Flow().GetZoom(), 0.725, 1e-9);
    // Looked up only after the zoom, because the rebuild removes the widgets and adds new ones.
    const WidgetRecord* w = FindWidget(120 + kButtonOf);
    ASSERT_NE(w, nullptr);
    const LayerRecord& button = *g_2DLayerControl.GetLayer(w->layer);
    ASSERT_TRUE(g_SysAnime.IsActive(95));
    const LayerRecord& marker = *g_2DLayerControl.GetLayer(RQSysAnime::LayerOf(95, false));
    // A scale of 0 is taken as 1. The button's 44 * 0.725 is 31.9, cut to 31, and the marker must
    // match it.
    const float scale = button.scale == 0.0f ? 1.0f : button.scale;
    EXPECT_EQ(static_cast<int>(button.width * scale), 31);
    EXPECT_EQ(static_cast<int>(marker.width * (marker.scale == 0.0f ? 1.0f : marker.scale)), 31);
    // The marker is started at whole pixels while the button keeps its fraction, so the button's
    // place is cut before comparing.
    EXPECT_FLOAT_EQ(marker.x, std::trunc(button.x));
    EXPECT_FLOAT_EQ(marker.y, std::trunc(button.y));
}

}  // namespace
