/*
 * Exercises the scene replay gallery end to end: each test writes a small game folder, enters the
 * stage from the title, sends keys, wheel turns or pointer moves, and runs frames between them.
 * Results are read from the global layer, widget, hot spot, save and system objects as well as
 * from the stage's own views. Make has to come before Enter, because Enter uses the run and the
 * unlock list that Make leaves in the fixture. Expected ids follow one rule throughout: 13 +
 * position for an unlocked scene, 21 + position for a locked one, 36 for the back button.
 */
#include "screens/rq_stage_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/core/mm_timer.h"
#include "scenario/rq_sce_main.h"
#include "screens/stage_layers.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"

namespace {

using screen_test::FindWidget;
using screen_test::GameFolder;
using screen_test::LayerInUse;
using screen_test::StageRun;

// The cast is unchecked and relies on the stage registered under STAGE_MEMORY being an
// RQStageMemory.
RQStageMemory& Memory() {
    return *static_cast<RQStageMemory*>(g_SysMain.GetStage(STAGE_MEMORY));
}

// "MemoryText n" lines for the scenes, each titled "Scene n" unless given an empty title.
std::string Scenes(const std::vector<int>& numbers, const std::vector<int>& untitled = {}) {
    std::string out;
    for (int n : numbers) {
        const bool bare = std::find(untitled.begin(), untitled.end(), n) != untitled.end();
        // The title is a single word without a space: Scenes({1, 2}, {2}) gives the lines
        // MemoryText 1 Scene1 and MemoryText 2 "". An untitled scene still gets its line, so it is
        // listed and can be unlocked.
        out += "MemoryText " + std::to_string(n) + (bare ? " \"\"" : " Scene" + std::to_string(n)) +
               "\n";
    }
    return out;
}

// Both ends are included, so Range(1, 8) has eight numbers; from above to gives an empty list.
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) {
        v.push_back(i);
    }
    return v;
}

int LayersInGroup(int group) {
    int n = 0;
    for (int i = 0; i < LAYER_COUNT; ++i) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(i);
        // The conditional takes the whole && chain, so a missing record, an unused one or one of
        // another group adds 0.
        n += r != nullptr && r->inUse != 0 && r->group == group ? 1 : 0;
    }
    return n;
}

// Owns the folder, the run and the unlock list of one test. Members are destroyed in reverse
// order, so the run is gone before the folder it was built on; keep folder_ declared ahead of
// run_.
class SceneReplayTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need it, and leaves its results in the members. The
    // define text and sheets are written before the run is built on the folder.
    void Make(const std::string& define, std::vector<int> unlocked) {
        const std::string& f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(f, define));
        ASSERT_TRUE(WriteSheet(f, "pMemory", 1280, 720, 0xFF182028u, {}));
        ASSERT_TRUE(WriteSheet(f, "pMemoryButton", 858, 571, 0xFF606060u, {}));
        // One thumbnail sheet for each of the 13 possible pages, p_metn01 to p_metn13, each in a
        // slightly different colour.
        for (int s = 1; s <= 13; ++s) {
            char name[16];
            std::snprintf(name, sizeof name, "p_metn%02d", s);
            ASSERT_TRUE(WriteSheet(f, name, 1032, 585, 0xFF008000u + static_cast<uint32_t>(s), {}));
        }
        unlocked_ = std::move(unlocked);
        // The new run is constructed before the assignment destroys the old one, so a test that
        // calls Make again resets run_ first to keep two runs from overlapping.
        run_ = std::make_unique<StageRun>(f);
    }
    bool Enter() {
        const bool entered = run_->Enter(STAGE_MEMORY, STAGE_TITLE, [this] {
            for (int e : unlocked_) {
                // The number in the define line is also the index of the unlock flag: unlocking
                // scene 9 sets element 9.
                g_SysConfig.GetData().sceneUnlock[static_cast<size_t>(e)] = 1;
            }
        });
        // The stage gets two more frames to finish building, and Enter succeeds only if it has
        // then settled in the idle state.
        H().Run(2);
        return entered && Memory().GetState() == RQStageMemory::STATE_IDLE;
    }
    Harness& H() { return run_->H(); }
    // Past the gate's 400 ms, so that every notch counts.
    void Wheel(int delta) {
        plat::AdvanceManualClockAndTimers(500);
        H().Wheel(delta);
        H().Run(1);
    }
    // Gives up after 60 frames, so a stage change that never happens fails the test instead of
    // hanging it.
    bool RunUntilStage(int stage) {
        for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != stage; ++i) {
            H().Run(1);
        }
        return g_SysMain.GetStageIndex() == stage;
    }
    // Press and release each get a frame of their own. A test that must look at the state while
    // the key is still down calls KeyDown itself.
    void Key(int vk) {
        H().KeyDown(vk);
        H().Run(1);
        H().KeyUp(vk);
        H().Run(1);
    }
    // Stops at the first negative entry, so it relies on filled positions being packed from 0 with
    // no gaps.
    static std::vector<int> ShownPage() {
        std::vector<int> v;
        for (int a = 0; a < 8 && Memory().GetShown(a) >= 0; ++a) {
            v.push_back(Memory().GetShown(a));
        }
        return v;
    }
    // Checks an unlocked position's widget against the grid of four columns and two rows. Position
    // 7 is column 3, row 1, so it is expected at x 277 * 3 + 97 = 928 and y 165 + 158 = 323. The
    // sheet and source cell come from the caller, since they depend on the scene's number and not
    // on its position.
    static void ExpectThumb(int position, const char* sheet, float srcX, float srcY) {
        const WidgetRecord* w = FindWidget(13 + position);
        ASSERT_NE(w, nullptr) << position;
        EXPECT_EQ(w->sheet, sheet) << position;
        EXPECT_FLOAT_EQ(w->sources[0].x, srcX) << position;
        EXPECT_FLOAT_EQ(w->sources[0].y, srcY) << position;
        EXPECT_FLOAT_EQ(w->x, static_cast<float>(277 * (position % 4) + 97));
        EXPECT_FLOAT_EQ(w->y, static_cast<float>(165 * (position / 4) + 158));
    }

    GameFolder folder_{"velmora_memory"};
    std::unique_ptr<StageRun> run_;
    std::vector<int> unlocked_;
};

TEST_F(SceneReplayTest, TwelveScenesOnTwoPages) {
    Make(Scenes(Range(1, 12)), {1, 2, 9});
    ASSERT_TRUE(Enter());
    // Twelve scenes at eight to a page fill one page and leave four for the second.
    EXPECT_EQ(Memory().GetPageCount(), 2);
    EXPECT_EQ(ShownPage(), Range(1, 8));
    EXPECT_NE(FindWidget(0), nullptr);
    EXPECT_NE(FindWidget(1), nullptr);
    EXPECT_EQ(FindWidget(2), nullptr) << "no third tab";
    EXPECT_EQ(FindWidget(0)->check, 1) << "the current page's tab is on";
    ExpectThumb(0, "p_metn01", 2, 2);
    ExpectThumb(1, "p_metn01", 260, 2);
    // Locked: a frame and a hot spot, no thumbnail.
    EXPECT_EQ(FindWidget(15), nullptr);
    // Position 2 holds scene 3, which is locked, so it answers to 23 and not to 15.
    const HotSpot* spot = g_InputControl.GetHotSpot(21 + 2);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->enabled, 1);
    // The hot spot starts 9 pixels left of and above the thumbnail's place: 642, 149 for position
    // 2, where a thumbnail would be at 651, 158.
    EXPECT_EQ(spot->x, 277 * 2 + 97 - 9);
    EXPECT_EQ(spot->y, 158 - 9);
    EXPECT_EQ(spot->width, 280);
    EXPECT_EQ(spot->height, 164);
    EXPECT_TRUE(LayerInUse(2680 + 2));
    Key('1');  // a key with no meaning hovers what is under the pointer, nothing here
    Wheel(-120);
    EXPECT_EQ(Memory().GetPage(), 1);
    EXPECT_EQ(ShownPage(), Range(9, 12));
    ExpectThumb(0, "p_metn02", 2, 2);
    // Position 4 held locked scene 5 on the page before, so this also shows that a page change
    // frees the old frames.
    EXPECT_FALSE(LayerInUse(2680 + 4)) << "no frame on an empty position";
    Wheel(-120);
    EXPECT_EQ(Memory().GetPage(), 0) << "down from the last page wraps to the first";
    Wheel(120);
    EXPECT_EQ(Memory().GetPage(), 1) << "up from the first wraps to the last";
}

// The cell follows the scene's number, not its place in the list. Scene 50 is third and so sits at
// position 2, but its picture is (50 - 1) / 8 = 6, the seventh sheet, and (50 - 1) % 8 = 1, the
// second cell.
TEST_F(SceneReplayTest, SceneNumbersPickSheetAndCell) {
    Make(Scenes({1, 2, 50}), {1, 2, 50});
    ASSERT_TRUE(Enter());
    ExpectThumb(2, "p_metn07", 260, 2);
}

// The table has 200 entries, but 13 pages of 8 hold 104. Index 0 is skipped and 105 to 199 are
// left out.
TEST_F(SceneReplayTest, AFullTableListsScenesOneToOneHundredAndFour) {
    std::vector<int> all = Range(0, 199);
    Make(Scenes(all), all);
    ASSERT_TRUE(Enter());
    ASSERT_EQ(g_SceSystem.GetMemoryCount(), 200);
    EXPECT_EQ(Memory().GetListed(), Range(1, 104)) << "index 0 has no cell";
    EXPECT_EQ(Memory().GetPageCount(), 13);
    EXPECT_NE(FindWidget(12), nullptr);
    const auto lines = H().DiagnosticLines();
    // Exactly one diagnostic line may name the stage, however many scenes were dropped.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("RQStageMemory") != std::string::npos;
                            }),
              1);
    // Up from page 0 wraps to page 12, whose first scene is 12 * 8 + 1 = 97. Scene 104 is the last
    // cell of the last sheet.
    Wheel(120);
    EXPECT_EQ(Memory().GetPage(), 12);
    EXPECT_EQ(ShownPage(), Range(97, 104));
    ExpectThumb(7, "p_metn13", 776, 294);
}

// With a page count of 0 there is nothing to wrap around, so the page stays 0 both ways, and each
// arrow key falls back to the back button.
TEST_F(SceneReplayTest, NoScenesNoTabsAndTheWheelStays) {
    Make("", {});
    ASSERT_TRUE(Enter());
    EXPECT_EQ(Memory().GetPageCount(), 0);
    EXPECT_EQ(FindWidget(0), nullptr);
    Wheel(120);
    Wheel(-120);
    EXPECT_EQ(Memory().GetPage(), 0);
    EXPECT_EQ(g_InputControl.GetCode(), 0) << "the wheel's code is released";
    for (int key : {37, 38, 39, 40}) {
        Memory().SetCursorForTest(-1);
        Key(key);
        EXPECT_EQ(Memory().GetCursorId(), 36) << key;
    }
}

TEST_F(SceneReplayTest, CounterDigits) {
    Make(Scenes({1}), {});
    ASSERT_TRUE(Enter());
    struct Case {
        int unlocked, total;
        std::vector<std::pair<int, int>> layerDigit;  // digit -1: the separator
    };
    // The total's tens and units are layers 2698 and 2699, the unlocked count's are 2701 and 2702,
    // and 2703 is the separator. A number below 10 uses only its units layer. In 40 of 104 the
    // total is left out while the 40 is still drawn.
    const std::vector<Case> cases = {
        {0, 0, {{2699, 0}, {2702, 0}, {2703, -1}}},
        {2, 7, {{2699, 7}, {2702, 2}, {2703, -1}}},
        {5, 12, {{2698, 1}, {2699, 2}, {2702, 5}, {2703, -1}}},
        {10, 12, {{2698, 1}, {2699, 2}, {2701, 1}, {2702, 0}, {2703, -1}}},
        {99, 99, {{2698, 9}, {2699, 9}, {2701, 9}, {2702, 9}, {2703, -1}}},
        {100, 104, {{2703, -1}}},
        {40, 104, {{2701, 4}, {2702, 0}, {2703, -1}}},
    };
    const std::vector<std::pair<int, int>> xs = {
        {2698, 1113}, {2699, 1147}, {2701, 1011}, {2702, 1045}, {2703, 1079}};
    // The cases share one screen, so the order matters: 100 of 104 after 99 of 99 passes only if
    // the four old digits are freed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unlocked) + " of " + std::to_string(c.total));
        Memory().DrawCounter(c.unlocked, c.total);
        for (const auto& [layer, x] : xs) {
            const auto it = std::find_if(c.layerDigit.begin(), c.layerDigit.end(),
                                         [layer](const auto& p) { return p.first == layer; });
            ASSERT_EQ(LayerInUse(layer), it != c.layerDigit.end()) << layer;
            if (it == c.layerDigit.end()) {
                continue;
            }
            const LayerRecord& r = *g_2DLayerControl.GetLayer(layer);
            EXPECT_FLOAT_EQ(r.x, static_cast<float>(x)) << layer;
            EXPECT_FLOAT_EQ(r.y, 73.0f);
            // Digits are 36 pixels apart on the sheet, starting at 38: 0 is at 38 and 9 at 362.
            // The separator comes before them at 2.
            EXPECT_EQ(r.srcX, it->second < 0 ? 2u : static_cast<uint32_t>(36 * it->second + 38));
            EXPECT_EQ(r.srcY, 326u);
        }
        EXPECT_FALSE(LayerInUse(2700));
    }
}

struct ArrowCase {
    int from, key, to;
};

// Sets the cursor afresh for each case, so no case depends on the one before. The key press is
// passed in because Key belongs to the fixture. The hovered id has to follow the cursor, as Return
// acts on it.
void RunArrows(const std::vector<ArrowCase>& cases, const std::function<void(int)>& key) {
    for (const ArrowCase& c : cases) {
        Memory().SetCursorForTest(c.from);
        key(c.key);
        EXPECT_EQ(Memory().GetCursorId(), c.to) << c.from << " by " << c.key;
        EXPECT_EQ(Memory().GetHoveredId(), c.to);
    }
}

TEST_F(SceneReplayTest, ArrowsNeverLandOnAnEmptyPosition) {
    // Five scenes, positions 0 and 3 unlocked: ids 13, 22, 23, 16 above and 25 below.
    Make(Scenes(Range(1, 5)), {1, 4});
    ASSERT_TRUE(Enter());
    const int L = 37, U = 38, R = 39, D = 40;
    // Left and right wrap within a row, over filled positions only, so 25, alone in its row, stays
    // put. Down from 22 would reach empty position 5 and lands on 25 instead. Vertically the order
    // is tab, rows, back button, and round again. The ids -1, 30 and 40 name nothing on this page:
    // left and right go to the first scene, up goes to the back button.
    RunArrows(
        {
            {-1, R, 13},
            {13, R, 22},
            {23, R, 16},
            {16, R, 13},
            {13, L, 16},
            {25, R, 25},
            {25, L, 25},
            {22, D, 25},
            {25, D, 36},
            {36, U, 25},
            {25, U, 13},
            {13, U, 0},
            {0, R, 0},
            {36, D, 0},
            {0, U, 36},
            {0, D, 13},
            {40, L, 13},
            {30, U, 36},
        },
        [this](int k) { Key(k); });
}

TEST_F(SceneReplayTest, ArrowsOnAShortRow) {
    // Three scenes, all locked: 21, 22, 23.
    Make(Scenes(Range(1, 3)), {});
    ASSERT_TRUE(Enter());
    // With no second row, down from 22 goes straight to the back button, and up from there returns
    // to the first scene.
    RunArrows({{36, 38, 21}, {22, 40, 36}, {23, 39, 21}, {21, 37, 23}}, [this](int k) { Key(k); });
}

TEST_F(SceneReplayTest, ArrowIntoAnUnlockedPositionThenEnterStartsTheReplay) {
    Make(Scenes(Range(1, 2)), {2});
    ASSERT_TRUE(Enter());
    // The step crosses from locked to unlocked numbering: position 0 is 21, but its neighbour is
    // 13 + 1 = 14.
    RunArrows({{21, 39, 14}}, [this](int k) { Key(k); });
    Key(plat::VK_RETURN);
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->replayScene, 2);
}

TEST_F(SceneReplayTest, APageChangeClearsACursorOnAnEmptiedPosition) {
    Make(Scenes(Range(1, 10)), Range(1, 10));
    ASSERT_TRUE(Enter());
    // Position 5 is filled on page 0 only; the second page holds just scenes 9 and 10.
    Memory().SetCursorForTest(13 + 5);
    Wheel(-120);
    EXPECT_EQ(Memory().GetPage(), 1);
    EXPECT_EQ(Memory().GetCursorId(), -1) << "page 1 has two scenes";
    // A turn of the wheel is the pointer's: the ids follow it, onto nothing here.
    Memory().SetCursorForTest(13 + 1);
    // This wraps back to page 0, where position 1 is filled and 14 would be a valid id. It is
    // still cleared, because the pointer rests on no scene.
    Wheel(-120);
    EXPECT_EQ(Memory().GetCursorId(), -1);
}

TEST_F(SceneReplayTest, PreviewHighlightsAndDrawsOnlyUnlockedTitles) {
    Make(Scenes(Range(1, 3), {3}), {1, 3});
    ASSERT_TRUE(Enter());
    struct Case {
        int position;
        bool title;
    };
    // Position 1 is locked; position 2 is unlocked with an empty title.
    for (const Case& c : {Case{1, false}, Case{0, true}, Case{2, false}}) {
        SCOPED_TRACE(c.position);
        const int id = c.position == 1 ? 21 + c.position : 13 + c.position;
        const HotSpot* s = g_InputControl.GetHotSpot(id);
        ASSERT_NE(s, nullptr);
        H().Move(s->x + s->width / 2, s->y + s->height / 2, false);
        H().Run(2);
        ASSERT_TRUE(LayerInUse(RQStageMemory::kHighlightLayer));
        const LayerRecord& h = *g_2DLayerControl.GetLayer(RQStageMemory::kHighlightLayer);
        // The highlight has the same 9 pixel margin as the hot spot: 97 - 9 = 88 across and 158 -
        // 9 = 149 down.
        EXPECT_FLOAT_EQ(h.x, static_cast<float>(277 * (c.position % 4) + 88));
        EXPECT_FLOAT_EQ(h.y, 149.0f);
        EXPECT_EQ(h.srcX, 278u);
        EXPECT_EQ(h.srcY, 409u);
        EXPECT_EQ(LayersInGroup(RQStageMemory::kTitleSlot) > 0, c.title);
    }
    // Off the thumbnails the highlight fades and frees.
    H().Move(640, 20, false);
    H().Run(12);
    EXPECT_FALSE(LayerInUse(RQStageMemory::kHighlightLayer));
    EXPECT_EQ(LayersInGroup(RQStageMemory::kTitleSlot), 0);
}

// A page turned under a pointer that stands still: the title shown is the scene now under the
// pointer or none, never the scene of the page left, and a click acts on the new scene.
TEST_F(SceneReplayTest, PageTurnedUnderAStillPointerHoversAndTitlesTheNewScene) {
    struct Case {
        const char* name;
        std::vector<int> unlocked;
        std::vector<int> untitled;
        int32_t hovered;  // at position 0 of page 2
        bool title;
        int32_t replay;  // the scene a click starts; 0 none
    };
    // Position 0 of the second page is scene 9 in every case. Scene 1 is unlocked in all three, so
    // the pointer starts on a titled thumbnail each time.
    const Case cases[] = {
        {"titled", {1, 9}, {}, 13, true, 9},
        {"untitled", {1, 9}, {9}, 13, false, 9},
        {"locked", {1}, {}, 21, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_.reset();
        Make(Scenes(Range(1, 12), c.untitled), c.unlocked);
        ASSERT_TRUE(Enter());
        const HotSpot* s = g_InputControl.GetHotSpot(13);
        ASSERT_NE(s, nullptr);
        const int x = s->x + s->width / 2;
        const int y = s->y + s->height / 2;
        H().Move(x, y, false);
        H().Run(2);
        ASSERT_EQ(Memory().GetHoveredId(), 13);
        ASSERT_GT(LayersInGroup(RQStageMemory::kTitleSlot), 0) << "scene 1's title";
        // Scene 1's title is taken away at once, before any frame could draw another.
        Wheel(-120);
        ASSERT_EQ(Memory().GetPage(), 1);
        EXPECT_EQ(Memory().GetHoveredId(), c.hovered);
        EXPECT_EQ(LayersInGroup(RQStageMemory::kTitleSlot) > 0, c.title);
        // Two further frames must neither bring back the old title nor lose the new one.
        H().Run(2);
        EXPECT_EQ(LayersInGroup(RQStageMemory::kTitleSlot) > 0, c.title);
        H().ClickAt(x, y);
        H().Run(1);
        // For the locked case the record keeps 0 and the stage stays idle, so the click did
        // nothing.
        EXPECT_EQ(g_SysSave.GetCurrentRecord()->replayScene, c.replay);
        EXPECT_EQ(Memory().GetState(),
                  c.replay != 0 ? RQStageMemory::STATE_LEAVING : RQStageMemory::STATE_IDLE);
    }
}

TEST_F(SceneReplayTest, StartingAReplay) {
    Make(Scenes(Range(1, 9)), {9});
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(g_SceMain.Rewind());
    // The position right after a rewind is noted, then the script is moved off it, so that the
    // replay's own rewind can be seen.
    const uint32_t first = g_SceMain.GetCodeCursor();
    g_SceMain.HoldAtStreamEnd();
    // The backlog line, the flag, the layers and the music are leftovers put there on purpose;
    // without them the checks for their removal would pass even if nothing were cleared.
    g_SysMessage.AddBacklogEntry("", "", "old line");
    g_SysSave.GetCurrentRecord()->localFlags[3] = 7;
    for (int group : {100, 101, 102, 103, 104, 110, 112}) {
        LayerRecord r = ScreenLayer(group, group, 0, 0, 8, 8, 0, 0, 8, 8);
        g_2DLayerControl.SetLayer(r);
    }
    g_SysMain.PlayBgm(13, 1, 1);
    // Enter on a locked scene does nothing.
    Memory().SetCursorForTest(21);
    Key(plat::VK_RETURN);
    EXPECT_EQ(Memory().GetState(), RQStageMemory::STATE_IDLE);
    // Scene 9 is on the second page.
    Wheel(-120);
    Memory().SetCursorForTest(13);
    // Emptied here so that the entries searched for below can only come from the replay's start.
    run_->Log().clear();
    H().KeyDown(plat::VK_RETURN);
    H().Run(1);
    EXPECT_EQ(Memory().GetState(), RQStageMemory::STATE_LEAVING);
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
    EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_MEMORY);
    EXPECT_FALSE(g_SysMessage.HasBacklog());
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), -1);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->bgmNumber, 0) << "the music is forgotten";
    for (int group : {100, 101, 102, 103, 104, 110, 112, 116}) {
        EXPECT_EQ(LayersInGroup(group), 0) << group;
    }
    EXPECT_EQ(g_SceMain.GetCodeCursor(), first);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[3], 0) << "the record is reset";
    // The record's reset and the scene number have to happen in that order. The flag back at 0
    // together with a 9 here shows that the number was written last.
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->replayScene, 9) << "after the reset";
    EXPECT_EQ(g_InputControl.GetCode(), 0);
    EXPECT_EQ(Memory().GetHoveredId(), -1);
    EXPECT_TRUE(g_InputControl.HasCursorMoved(g_SysMain.GetWindowHandle()));
    const auto& log = run_->Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "6.SetPlayState(0)"), log.end());
    H().KeyUp(plat::VK_RETURN);
    EXPECT_TRUE(RunUntilStage(STAGE_PLAY));
    EXPECT_NE(std::find(log.begin(), log.end(), "6.Enter(4)"), log.end());
}

TEST_F(SceneReplayTest, BackByButtonEscOrRightClick) {
    Make(Scenes({1}), {});
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        // The old run is released before the next is built. Make ran only once, so all three runs
        // share its folder.
        run_.reset();
        run_ = std::make_unique<StageRun>(folder_.Path());
        ASSERT_TRUE(Enter());
        if (how == 0) {
            Memory().SetCursorForTest(36);
            Key(plat::VK_RETURN);
        } else if (how == 1) {
            Key(plat::VK_ESCAPE);
        } else {
            H().ButtonDown(2, 640, 360);
            H().ButtonUp(2, 640, 360);
            H().Run(1);
        }
        EXPECT_EQ(Memory().GetState(), RQStageMemory::STATE_LEAVING);
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_TITLE);
        EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_MEMORY);
    }
}

TEST_F(SceneReplayTest, BackFromPlayRebuilds) {
    Make(Scenes(Range(1, 3)), {1});
    ASSERT_TRUE(Enter());
    Memory().SetCursorForTest(13);
    Key(plat::VK_RETURN);
    ASSERT_TRUE(RunUntilStage(STAGE_PLAY));
    // A reference into the current record, so the check at the end reads what the rebuild left
    // there and not a copy.
    auto& movie = g_SysSave.GetCurrentRecord()->movieName;
    std::snprintf(movie.data(), movie.size(), "%s", "op.mpg");
    g_SysMain.RequestStage(STAGE_MEMORY, STAGE_PLAY, false);
    ASSERT_TRUE(RunUntilStage(STAGE_MEMORY));
    H().Run(2);
    EXPECT_EQ(Memory().GetState(), RQStageMemory::STATE_IDLE);
    EXPECT_NE(FindWidget(13), nullptr);
    EXPECT_TRUE(LayerInUse(2703)) << "the counter again";
    EXPECT_TRUE(LayerInUse(2301));
    EXPECT_EQ(movie[0], '\0') << "the build forgets the movie";
}

}  // namespace
