/*
 * Runs the gallery in a game made on the spot and reads back the layers, widgets, hot spots and
 * pixels it leaves. Each test writes define text and sheets to a folder, starts a StageRun on it
 * and enters STAGE_ART from STAGE_TITLE. Input goes in through the harness and takes effect when
 * frames are run, so state is read after a Run. The stage, the seen flags and the layers are
 * reached through globals, while the fixture owns the folder and the run. Widget ids 0-11 are page
 * buttons, 12-23 the tiles of the current page and 59-61 the bottom row.
 */
#include "screens/rq_stage_art.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"

namespace {

using screen_test::FindWidget;
using screen_test::GameFolder;
using screen_test::LayerInUse;
using screen_test::StageRun;

// n names "<prefix>NNN<suffix>", one group each unless the suffixes vary.
std::string Names(const char* prefix, int n, const char* suffix = "a") {
    // The number sits in the stem and the suffix is its last character, so Names("h", 13) gives
    // h000a to h012a, thirteen different stems and thus thirteen groups. A count of 0 gives an
    // empty string. Prefix and suffix must be short enough for the 64-byte line, or the newline
    // that ends the define is cut off.
    std::string out;
    for (int i = 0; i < n; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "FCGNS %s%03d%s\n", prefix, i, suffix);
        out += line;
    }
    return out;
}

RQStageArt& Art() {
    return *static_cast<RQStageArt*>(g_SysMain.GetStage(STAGE_ART));
}

// The record is returned even when the layer is not in use, so tests that depend on its being in
// use ask LayerInUse first.
const LayerRecord& Layer(int n) {
    return *g_2DLayerControl.GetLayer(n);
}

// A test calls Make, then Enter, then sends input. Enter and the input helpers go through run_,
// which is null until Make has succeeded.
class Gallery : public ::testing::Test {
protected:
    // The define text, then the sheets every page cuts.
    void Make(const std::string& define) {
        // A failed ASSERT returns from Make alone and not from the test that called it. The run is
        // made last, when the folder already holds the defines and the sheets.
        ASSERT_TRUE(screen_test::WriteGame(folder_.Path(), define));
        ASSERT_TRUE(WriteSheet(folder_.Path(), "pCg", 1280, 720, 0xFF102030u, {}));
        ASSERT_TRUE(WriteSheet(folder_.Path(), "pCgButton", 1024, 1024, 0xFF606060u, {}));
        ASSERT_TRUE(WriteSheet(folder_.Path(), "p_cgtn01", 1032, 880, 0xFF00A000u, {}));
        ASSERT_TRUE(WriteSheet(folder_.Path(), "p_cgtn02", 1032, 880, 0xFF00B000u, {}));
        ASSERT_TRUE(WriteSheet(folder_.Path(), "p_mvtn01", 1032, 880, 0xFF00C000u, {}));
        run_ = std::make_unique<StageRun>(folder_.Path());
    }
    // Entered, with the cover faded away.
    bool Enter(const std::function<void()>& setup = {}) {
        // Tests pass a setup that marks entries as seen. The flags must be set by the time the
        // page is built, since they decide whether a tile becomes a widget or just a hot spot.
        const bool entered = run_->Enter(STAGE_ART, STAGE_TITLE, setup);
        H().Run(30);
        return entered;
    }
    Harness& H() { return run_->H(); }
    // Press and release both go in before the single frame that handles them, so no key is still
    // held when the next one comes.
    void Key(int vk) {
        H().KeyDown(vk);
        H().KeyUp(vk);
        H().Run(1);
    }
    // The frame after the move lets the hover reach the target before the button goes down. Two
    // frames follow the release because opening a tile takes two states, such as 4 to show the CG
    // and then 5 for the viewer.
    void Click(int x, int y) {
        H().Move(x, y, false);
        H().Run(1);
        H().ButtonDown(1, x, y);
        H().ButtonUp(1, x, y);
        H().Run(2);
    }
    // Leaves and enters again, as the title would.
    void Rebuild() {
        // SetMode takes a state here, not the CG or movie mode: 1 is STATE_BUILD, so the next
        // frame builds the page from the seen flags as they are now.
        g_2DLayerControl.RemoveGroup(109);
        Art().SetMode(1);
        H().Run(1);
    }
    // The numbers are entries of the CG table, not groups or tiles. Flags are only added; those
    // set earlier stay.
    static void SeeCgs(std::initializer_list<int> seen) {
        for (int i : seen) {
            g_SysConfig.GetData().cgSeen[static_cast<size_t>(i)] = 1;
        }
    }

    // Members are destroyed in reverse order, so the run ends before the folder it works in goes
    // away. Keep folder_ declared first.
    GameFolder folder_{"velmora_art"};
    std::unique_ptr<StageRun> run_;
};

TEST_F(Gallery, GroupsByStemIgnoringCaseAndWholeLastCharacters) {
    Make(
        "FCGNS ev01a\nFCGNS ev01b\nFCGNS ev02a\nFCGNS \"\"\nFCGNS x\nFCGNS ev03\n"
        "FCGNS EV04A\nFCGNS ev04b\nFCGNS 絵一\nFCGNS 絵二\n");
    // Entry 4, "x", has an empty stem like the empty entry before it, so it starts no group. Entry
    // 5 has the stem "ev0" and entry 6 "EV04", so both start one, and entry 7 joins entry 6
    // because case is ignored. The last two names share a stem only if a whole character is
    // dropped; cutting a single byte would leave two different stems.
    ASSERT_TRUE(Enter());
    ASSERT_EQ(g_SceSystem.GetCgCount(), 10);
    EXPECT_EQ(Art().GroupStarts(), (std::vector<int32_t>{0, 2, 3, 5, 6, 8}));
}

TEST_F(Gallery, FractionsAreRightAlignedAndCappedAtTwoDigits) {
    Make(Names("f", 1));
    ASSERT_TRUE(Enter());
    struct Case {
        int seen, total;
        std::vector<std::pair<int, int>> dxDigit;  // digit -1 is the slash
    };
    // Digits are listed in drawing order, from the right: the units of the total at 237, then 16
    // to the left for each further sign. For 3/12 that is 2, 1, the slash and 3. The shorter 1/1
    // still ends at 237, and 150 is drawn as 99.
    const std::vector<Case> cases = {
        {3, 12, {{237, 2}, {221, 1}, {205, -1}, {189, 3}}},
        {12, 12, {{237, 2}, {221, 1}, {205, -1}, {189, 2}, {173, 1}}},
        {1, 1, {{237, 1}, {221, -1}, {205, 1}}},
        {10, 10, {{237, 0}, {221, 1}, {205, -1}, {189, 0}, {173, 1}}},
        {150, 150, {{237, 9}, {221, 9}, {205, -1}, {189, 9}, {173, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seen) + "/" + std::to_string(c.total));
        // The page has already drawn its own fraction and the cases add to it, so each case finds
        // its layers by counting on from the digits present before the call.
        const int before = Art().GetSmallDigitCount();
        Art().DrawFraction(c.seen, c.total, 100, 200);
        ASSERT_EQ(Art().GetSmallDigitCount() - before, static_cast<int>(c.dxDigit.size()));
        for (size_t k = 0; k < c.dxDigit.size(); ++k) {
            const LayerRecord& r = Layer(5250 + before + static_cast<int>(k));
            const auto [dx, d] = c.dxDigit[k];
            EXPECT_FLOAT_EQ(r.x, 100.0f + dx);
            EXPECT_FLOAT_EQ(r.y, 317.0f);
            EXPECT_EQ(r.srcX, d < 0 ? 2u : static_cast<uint32_t>(20 + 18 * d));
            EXPECT_EQ(r.group, 115);
        }
    }
}

TEST_F(Gallery, PercentageDigitsAndTheirPlaces) {
    // With a hundred entries the number seen is also the percentage.
    Make(Names("p", 100));
    ASSERT_TRUE(Enter());
    struct Case {
        int seen;
        std::vector<std::pair<int, int>> layerX;  // layers 2697-2699 in use, at x
        std::vector<int> digits;
    };
    const std::vector<Case> cases = {
        {0, {{2698, 1113}}, {0}},
        {7, {{2698, 1113}}, {7}},
        {10, {{2697, 1079}, {2698, 1113}}, {1, 0}},
        {99, {{2697, 1079}, {2698, 1113}}, {9, 9}},
        {100, {{2697, 1045}, {2698, 1079}, {2699, 1113}}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        // The flags are global and outlast a case, so they are cleared before the new count is
        // marked.
        g_SysConfig.GetData().cgSeen = {};
        for (int i = 0; i < c.seen; ++i) {
            g_SysConfig.GetData().cgSeen[static_cast<size_t>(i)] = 1;
        }
        Rebuild();
        // All three layers are checked, not just the expected ones, so a digit left by another
        // case would show up. Two digits use 2697 and 2698; 100 moves them one place left and adds
        // 2699 at 1113, next to the sign at 1147.
        for (int n = 2697; n <= 2699; ++n) {
            bool expected = false;
            for (size_t k = 0; k < c.layerX.size(); ++k) {
                if (c.layerX[k].first == n) {
                    expected = true;
                    EXPECT_FLOAT_EQ(Layer(n).x, static_cast<float>(c.layerX[k].second));
                    EXPECT_EQ(Layer(n).srcX, static_cast<uint32_t>(38 + 36 * c.digits[k]));
                }
            }
            EXPECT_EQ(LayerInUse(n), expected) << n;
        }
        ASSERT_TRUE(LayerInUse(2700));
        EXPECT_FLOAT_EQ(Layer(2700).x, 1147.0f);
        EXPECT_EQ(Layer(2700).srcX, 2u);
    }
}

TEST_F(Gallery, EmptyTableReadsZeroPercentAndTheWheelKeepsPageZero) {
    Make("");
    ASSERT_TRUE(Enter());
    // With no entries there is no total to divide by, and the page must still show a single 0 and
    // the percent sign.
    ASSERT_TRUE(LayerInUse(2698));
    EXPECT_EQ(Layer(2698).srcX, 38u);
    EXPECT_FALSE(LayerInUse(2697));
    EXPECT_TRUE(LayerInUse(2700));
    for (int delta : {120, -120}) {
        H().Wheel(delta);
        H().Run(1);
        EXPECT_EQ(Art().GetPage(), 0);
        EXPECT_EQ(FindWidget(12), nullptr);
    }
    // A click where tile 0 would be finds nothing to open.
    Click(150, 200);
    EXPECT_EQ(Art().GetState(), 10);
}

TEST_F(Gallery, WheelWrapsThePagesBothWays) {
    struct Case {
        int groups;
        std::vector<int> upPages;    // after each wheel-up
        std::vector<int> downPages;  // after each wheel-down
    };
    for (const Case& c : {Case{12, {0, 0}, {0, 0}}, Case{36, {2, 1, 0}, {1, 2, 0}}}) {
        SCOPED_TRACE(c.groups);
        // This test makes its own folder and run for each case and leaves the fixture's run_
        // empty. The run is declared after the folder, so it is destroyed first.
        GameFolder folder("velmora_art_wheel");
        ASSERT_TRUE(screen_test::WriteGame(folder.Path(), Names("w", c.groups)));
        StageRun run(folder.Path());
        ASSERT_TRUE(run.Enter(STAGE_ART, STAGE_TITLE));
        // The wheel-ups end on page 0 again, which is where the list of wheel-downs has to start.
        // With three pages, up from 0 wraps to 2 and down from 2 wraps to 0.
        for (int page : c.upPages) {
            run.H().Wheel(120);
            run.H().Run(30);  // past the repeat delay of a held code
            EXPECT_EQ(Art().GetPage(), page);
        }
        for (int page : c.downPages) {
            run.H().Wheel(-120);
            run.H().Run(30);
            EXPECT_EQ(Art().GetPage(), page);
        }
    }
}

// Group 0 holds entries 0-2, group k (1-13) entry k + 2: two pages.
std::string FourteenGroups() {
    return "FCGNS g00a\nFCGNS g00b\nFCGNS g00c\n" + Names("h", 13);
}

TEST_F(Gallery, PageShowsFramesSeenTilesAndHotSpotsForUnseenOnes) {
    Make(FourteenGroups());
    ASSERT_TRUE(Enter([] { SeeCgs({1, 4}); }));
    EXPECT_EQ(Art().GetPageCount(), 2);
    for (int q = 0; q < 12; ++q) {
        EXPECT_TRUE(LayerInUse(2680 + q)) << q;
    }
    ASSERT_NE(FindWidget(12), nullptr);  // group 0: 1 of 3 seen
    EXPECT_EQ(FindWidget(12)->sheet, "p_cgtn01");
    EXPECT_NE(FindWidget(14), nullptr);  // group 2: entry 4
    EXPECT_EQ(FindWidget(13), nullptr);
    // An unseen tile has no widget but keeps an enabled hot spot, which is how the pointer can
    // still highlight it.
    const HotSpot* unseen = g_InputControl.GetHotSpot(13);
    ASSERT_NE(unseen, nullptr);
    EXPECT_NE(unseen->enabled, 0);
    EXPECT_EQ(unseen->width, 280);
    // "1/3" on tile 0.
    EXPECT_EQ(Layer(5250).srcX, 20u + 18 * 3);
    // The digits go in from the right, so 5250 holds the total 3, 5251 the slash and 5252 the seen
    // count 1.
    EXPECT_EQ(Layer(5252).srcX, 20u + 18 * 1);
    // 2 of 16 seen: 12%.
    EXPECT_EQ(Layer(2697).srcX, 38u + 36);
    EXPECT_EQ(Layer(2698).srcX, 38u + 72);

    // An unseen tile highlights but opens nothing.
    Click(380, 200);
    EXPECT_EQ(Art().GetState(), 10);
    EXPECT_TRUE(LayerInUse(5201));
    EXPECT_FLOAT_EQ(Layer(5201).x, 365.0f);
    std::filesystem::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/gallery_page.png"));
}

TEST_F(Gallery, HighlightFadesOnceWhenThePointerLeavesTheTiles) {
    Make(FourteenGroups());
    ASSERT_TRUE(Enter());
    H().Move(150, 200, false);
    H().Run(3);
    ASSERT_TRUE(LayerInUse(5201));
    H().Move(640, 30, false);
    H().Run(1);
    ASSERT_TRUE(LayerInUse(5201));
    // Taken one frame after the leave, when the fade has begun. A fade started anew each frame
    // would move this time along and never finish.
    const uint32_t fadeStart = Layer(5201).startTime;
    H().Run(3);
    EXPECT_EQ(Layer(5201).startTime, fadeStart);  // not restarted frame after frame
    H().Run(5);                                   // 128 ms after the leave
    EXPECT_FALSE(LayerInUse(5201));
}

TEST_F(Gallery, ViewerStepsThroughEverySeenCgAndWraps) {
    Make(FourteenGroups());
    ASSERT_TRUE(Enter([] { SeeCgs({1, 4, 15}); }));
    // Entry 1 is the only CG given a sheet, so the red pixel proves that g00b itself is on screen.
    // The steps to entries 4 and 15 are checked by index and state instead.
    ASSERT_TRUE(WriteSheet(H().Folder(), "g00b", 1280, 720, 0xFFFF0000u, {}));
    Click(150, 200);  // group 0: its first seen member, not its first
    ASSERT_EQ(Art().GetState(), 5);
    EXPECT_EQ(Art().GetIndexToShow(), 1);
    EXPECT_EQ(H().Pixel(640, 360) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(g_InputControl.GetHotSpot(13)->enabled, 0);
    std::filesystem::create_directories("test_output");
    EXPECT_TRUE(H().SavePng("test_output/gallery_viewer.png"));

    struct Step {
        int key;
        int shown;
    };
    // Keys 39, 13 and 40 go forward and 37 and 33 go back, over seen entries alone: 1, 4, 15,
    // round to 1, back round to 15, then 4.
    for (const Step& s : {Step{39, 4}, Step{13, 15}, Step{40, 1}, Step{37, 15}, Step{33, 4}}) {
        Key(s.key);
        EXPECT_EQ(Art().GetIndexToShow(), s.shown) << "key " << s.key;
        EXPECT_EQ(Art().GetState(), 5);
    }
    Key(39);  // 15: group 13, page 1
    Key(27);
    EXPECT_EQ(Art().GetState(), 10);
    // The viewer was opened from page 0, but going back turns to the page of the CG last shown:
    // group 13 / 12 = page 1.
    EXPECT_EQ(Art().GetPage(), 1);
    EXPECT_TRUE(LayerInUse(5298));
    EXPECT_EQ(Layer(5298).animFlags & LANIM_FADE_OUT, LANIM_FADE_OUT);
    H().Run(40);
    EXPECT_FALSE(LayerInUse(5298));
}

TEST_F(Gallery, ViewerWithOneSeenCgShowsItAgain) {
    Make(FourteenGroups());
    ASSERT_TRUE(Enter([] { SeeCgs({4}); }));
    Click(660, 200);  // tile 2
    ASSERT_EQ(Art().GetIndexToShow(), 4);
    for (int key : {39, 37, 276, 275}) {
        Key(key);
        EXPECT_EQ(Art().GetIndexToShow(), 4);
    }
    Key(2);
    EXPECT_EQ(Art().GetPage(), 0);
}

TEST_F(Gallery, DisplaySwitchInTheViewerRegistersNothing) {
    Make(FourteenGroups());
    ASSERT_TRUE(Enter([] { SeeCgs({1}); }));
    Click(150, 200);
    ASSERT_EQ(Art().GetState(), 5);
    const int widgets = g_UserInterface.GetCount();
    // The real switch rebuilds the current screen's buttons for the new mode.
    for (int key : {70, 87}) {
        Key(key);
        EXPECT_EQ(g_SysConfig.GetData().screenMode, key == 70 ? 1 : 0);
        EXPECT_EQ(Art().GetState(), 5);
        // Opening the viewer disabled the page's hot spots. A rebuild that registered the page
        // again would put its tiles and buttons live beneath the picture.
        EXPECT_EQ(g_UserInterface.GetCount(), widgets);
        for (int id = 0; id < kHotSpotCount; ++id) {
            ASSERT_EQ(g_InputControl.GetHotSpot(id)->enabled, 0) << id;
        }
    }
}

TEST_F(Gallery, MoreThanTwelvePagesAreCapped) {
    Make(Names("c", 160));
    ASSERT_TRUE(Enter([] { SeeCgs({0, 150}); }));
    // 160 groups would need 14 pages, but a page button with id 12 would clash with the first
    // tile.
    EXPECT_EQ(Art().GetPageCount(), 12);
    for (int id = 0; id < kHotSpotCount; ++id) {
        const bool allowed = id <= 23 || (id >= 59 && id <= 61);
        if (!allowed) {
            EXPECT_EQ(FindWidget(id), nullptr) << id;
            EXPECT_EQ(g_InputControl.GetHotSpot(id)->enabled, 0) << id;
        }
    }
    Click(150, 200);
    ASSERT_EQ(Art().GetIndexToShow(), 0);
    Key(37);  // back round to 150, which has no tile
    EXPECT_EQ(Art().GetIndexToShow(), 150);
    Key(27);
    // Entry 150 is group 150, and 150 / 12 = 12 lies past the last page, so the page is held at
    // 11.
    EXPECT_EQ(Art().GetPage(), 11);
}

// Twelve groups of ten, all seen: "10/10" on every tile, 60 digits, the last twelve on layers
// above the viewer's.
TEST_F(Gallery, NoDigitShowsOverTheViewer) {
    std::string define;
    for (int g = 0; g < 12; ++g) {
        for (char v = 'a'; v < 'a' + 10; ++v) {
            define += "FCGNS d" + std::to_string(10 + g) + v + "\n";
        }
    }
    Make(define);
    ASSERT_TRUE(Enter([] {
        for (int i = 0; i < 120; ++i) {
            g_SysConfig.GetData().cgSeen[static_cast<size_t>(i)] = 1;
        }
    }));
    ASSERT_TRUE(WriteSheet(H().Folder(), "d10a", 1280, 720, 0xFF0000FFu, {}));
    ASSERT_EQ(Art().GetSmallDigitCount(), 60);
    // The digits leave out layer 5298, which belongs to the viewer: 48 of them fill 5250 to 5297
    // and the other 12 go on 5299 to 5310. Those would be drawn over the picture, so they have to
    // be hidden while it is up.
    for (int n = 5299; n <= 5310; ++n) {
        ASSERT_TRUE(LayerInUse(n)) << n;
        EXPECT_NE(Layer(n).visible, 0) << n;
    }
    Click(150, 200);
    ASSERT_EQ(Art().GetState(), 5);
    for (int n = 5299; n <= 5310; ++n) {
        EXPECT_EQ(Layer(n).visible, 0) << n;
        // A point inside the digit must show the blue of the picture, which checks the drawn frame
        // as well as the visible flag.
        const int x = static_cast<int>(Layer(n).x) + 8;
        const int y = static_cast<int>(Layer(n).y) + 12;
        EXPECT_EQ(H().Pixel(x, y) & 0xFFFFFFu, 0x0000FFu) << n;
    }
    Key(27);
    bool shown = false;
    // The digits have to stay hidden while the picture fades out and come back once 5298 is free.
    // The extra frame gives the stage time to show them, and the flag makes sure that the fade did
    // end within the 60 frames.
    for (int frame = 0; frame < 60 && !shown; ++frame) {
        H().Run(1);
        if (!LayerInUse(5298)) {
            shown = true;
            H().Run(1);
            for (int n = 5299; n <= 5310; ++n) {
                EXPECT_NE(Layer(n).visible, 0) << n;
            }
        } else {
            EXPECT_EQ(Layer(5300).visible, 0);
        }
    }
    EXPECT_TRUE(shown);
}

TEST_F(Gallery, MoviesPastTheSeenFieldAreNeverSeen) {
    std::string define;
    for (int m = 0; m < 210; ++m) {
        define += "FMVNS mv" + std::to_string(m) + ".mpg\n";
    }
    Make(define);
    ASSERT_TRUE(Enter([] {
        SystemData& d = g_SysConfig.GetData();
        d.movieSeen[5] = 1;
        d.textReadMarks[0] = 1;  // read as an int past the field, it would mark movie 200
    }));
    Click(1000, 690);  // the movie tab
    ASSERT_EQ(Art().GetArtMode(), 1);
    EXPECT_NE(FindWidget(17), nullptr);
    EXPECT_EQ(FindWidget(12), nullptr);
    // Four tiles to a row make the second tile of the second row number 5, which has widget id 12
    // + 5 = 17.
    Click(380, 370);  // tile 5
    ASSERT_EQ(Art().GetState(), 7);
    EXPECT_EQ(Art().GetIndexToShow(), 5);
    // Movie 5 is the only one seen, so a step either way passes over the whole table, including
    // the entries past the field, and comes back to 5.
    for (int key : {39, 37}) {
        Key(key);
        EXPECT_EQ(Art().GetIndexToShow(), 5);
    }
    Key(27);  // back to the page, which it built again
    EXPECT_EQ(Art().GetState(), 10);
    EXPECT_NE(FindWidget(17), nullptr);

    // Page and mode outlive the visit: left on the third movie page, where movie 29 is unseen.
    Click(85 + 79 * 2 + 32, 71 + 32);
    ASSERT_EQ(Art().GetPage(), 2);
    g_SysMain.RequestStage(STAGE_TITLE, STAGE_ART, true);
    H().Run(2);
    g_SysMain.RequestStage(STAGE_ART, STAGE_TITLE, true);
    H().Run(2);
    EXPECT_EQ(Art().GetArtMode(), 1);
    EXPECT_EQ(Art().GetPage(), 2);
    // Tile 5 of page 2 is movie 2 * 12 + 5 = 29. A return to page 0 would show the seen movie 5
    // under the same id.
    EXPECT_EQ(FindWidget(17), nullptr);
}

TEST_F(Gallery, CursorKeysWalkThePage) {
    Make(FourteenGroups());
    // Nothing is seen here, so the cursor walks over tiles that are hot spots without widgets.
    ASSERT_TRUE(Enter());
    struct Step {
        int key;
        int cursor;
    };
    // From no cursor: right -> 12; round the first row; down to 61 and along the bottom.
    for (const Step& s :
         {Step{39, 12}, Step{37, 15}, Step{39, 12}, Step{38, 0}, Step{37, 1}, Step{39, 0},
          Step{40, 12}, Step{40, 16}, Step{40, 20}, Step{40, 61}, Step{39, 59}, Step{39, 60},
          Step{38, 23}, Step{39, 20}, Step{40, 61}, Step{40, 0}}) {
        // Left and right wrap within a row: 12-15 for the first tiles, 0-1 for the two page
        // buttons, 59-61 at the bottom. Down from the last tile row goes to 61 and from there to
        // page button 0, while up from 60 lands on tile 23.
        Key(s.key);
        EXPECT_EQ(Art().GetCursorId(), s.cursor) << "key " << s.key;
        EXPECT_EQ(Art().GetHoveredId(), s.cursor);
    }
}

}  // namespace
