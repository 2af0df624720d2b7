/*
 * Drives the word dictionary through the screen-test harness and checks what the player would see:
 * rows, pictures, the selection bar, marks and the scroll value. Make writes a game folder with a
 * chosen number of words and starts a run on it; Enter then sets the word states and the last word
 * and opens the stage, so Make has to come first. From there the tests send mouse and key input,
 * let main-loop passes run so that the stage can react, and read the stage's views, the layer
 * table and screen pixels. The word states and the last word live in global config and save data,
 * which the stage and the tests both change.
 */
#include "screens/rq_stage_dicword.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/mm_timer.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"

namespace {

using screen_test::FindWidget;
using screen_test::GameFolder;
using screen_test::LayerInUse;
using screen_test::StageRun;

RQStageDicword& Dic() {
    return *static_cast<RQStageDicword*>(g_SysMain.GetStage(STAGE_DICWORD));
}

// Two digits at least, so word 1 gets "dw01"; the define line and the sheet file both take their
// name from here and must agree.
std::string PictureName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "dw%02d", i);
    return name;
}

// Only the blue byte varies, in steps of 8: word 4 gives 0xFF402020. That keeps the colours
// distinct up to word 31, where another step would carry into green.
uint32_t PictureColour(int i) {
    return 0xFF402000u + static_cast<uint32_t>(8 * i);
}

// Word i is met and looked at (2), met only (1) or not met (0), in turn.
int32_t StateOf(int i) {
    // Word 4, for example, has 4 % 3 = 1 and so is met but not looked at, while word 2 is unmet.
    return std::array<int32_t, 3>{2, 1, 0}[static_cast<size_t>(i % 3)];
}

// Returns a reference into the live config, so tests both set up a word's state and read back what
// the stage stored through it.
int32_t& Seen(int i) {
    return g_SysConfig.GetData().wordSeen[static_cast<size_t>(i)];
}

class DicwordTest : public ::testing::Test {
protected:
    // Writes one define line and one picture sheet per word, so a test controls the list's length
    // and nothing else. With 0 words the define data holds only the animation line.
    void Make(int words) {
        const std::string& f = folder_.Path();
        std::string define = "SA TipsTargetAnime 0 sys_target 0 0 32 28 0 0 150 -1 2 0 1\n";
        for (int i = 0; i < words; ++i) {
            define += "FDICNS word" + std::to_string(i) + " " + PictureName(i) + "\n";
        }
        ASSERT_TRUE(screen_test::WriteGame(f, define));
        for (int i = 0; i < words; ++i) {
            ASSERT_TRUE(WriteSheet(f, PictureName(i), 753, 569, PictureColour(i), {}));
        }
        ASSERT_TRUE(WriteSheet(f, "pItemList", 1280, 720, 0xFF101010u, {}));
        // The picture frame is open in the middle, as the real one is.
        ASSERT_TRUE(WriteSheet(f, "pItemListButton", 892, 901, 0xFF707070u,
                               {{12, 237, 734, 550, 0x00000000u}}));
        // Enter needs the count later to set exactly one state per word.
        words_ = words;
        run_ = std::make_unique<StageRun>(f);
    }
    // Entered with word states in turn and the record's last word.
    bool Enter(int opener, int32_t lastWord) {
        // The setup function puts the states and the last word in place as part of entering,
        // because the start position is taken from them only on entry.
        const bool entered = run_->Enter(STAGE_DICWORD, opener, [this, lastWord] {
            for (int i = 0; i < words_; ++i) {
                Seen(i) = StateOf(i);
            }
            g_SysSave.GetCurrentRecord()->lastWord = lastWord;
        });
        H().Run(25);  // past the cover's fade
        // An entry counts as good only if the stage has also finished building its list and is
        // ready for input.
        return entered && Dic().GetState() == RQStageDicword::STATE_IDLE;
    }
    // Leaves as the switch would and comes back.
    void Reenter(int32_t lastWord) {
        // Group 120 is the picture's group. Clearing it first means that a picture seen afterwards
        // was put up by the new entry and is not a leftover. The stage object itself lives on, so
        // its chosen word carries over, and the word states are not reset either.
        g_2DLayerControl.RemoveGroup(120);
        g_SysSave.GetCurrentRecord()->lastWord = lastWord;
        Dic().SetMode(RQStageDicword::STATE_START);
        H().Run(25);
    }
    Harness& H() { return run_->H(); }
    // Press and release each get their own pass, so the stage handles them one after the other.
    void Key(int vk) {
        H().KeyDown(vk);
        H().Run(1);
        H().KeyUp(vk);
        H().Run(1);
    }
    void ClickAt(int x, int y) {
        // Stopping one pixel lower first makes the next move a real change of position, even when
        // the cursor already rests on the target from an earlier click.
        H().Move(x, y + 1, false);
        H().Run(1);
        H().Move(x, y, false);
        H().Run(1);
        H().ButtonDown(1, x, y);
        H().Run(1);
        H().ButtonUp(1, x, y);
        H().Run(1);
    }
    // Rows are 28 pixels apart, so row 0 is clicked at y = 91 and row 19 at y = 623, each 9 pixels
    // below the top of that row's selection bar.
    void ClickRow(int r) { ClickAt(240, 28 * r + 91); }
    // The picture 2302 shows, by its colour at the picture's middle; 0 when none.
    uint32_t PictureShown() {
        if (!LayerInUse(RQStageDicword::kPictureLayer)) {
            return 0;
        }
        // The alpha byte is forced to full so that the result compares directly with
        // PictureColour.
        return H().Pixel(830, 365) | 0xFF000000u;
    }

    // Declared before run_, and so destroyed after it: the folder outlives the run that uses it.
    GameFolder folder_{"velmora_dicword"};
    std::unique_ptr<StageRun> run_;
    int words_ = 0;
};

TEST_F(DicwordTest, RowsShowWordsFromTheTopOrTheBottom) {
    Make(25);
    ASSERT_TRUE(Enter(STAGE_TITLE, 0));
    // 25 words in 20 rows give 25 - 19 = 6 positions. The value counts from the bottom of the
    // list, so 5 is the top and 0 the bottom.
    EXPECT_EQ(Dic().GetSteps(), 6);
    EXPECT_EQ(Dic().GetScrollValue(), 5);
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(Dic().WordAtRow(r), r);
    }
    // Row numbers: three digits each, "001" on row 0 and "020" on row 19.
    const auto digitAt = [](int layer) {
        // The digits sit 15 pixels apart on the sheet, starting at x = 2, so a source x of 17
        // means the digit 1.
        const LayerRecord& d = *g_2DLayerControl.GetLayer(layer);
        return static_cast<int>((d.srcX - 2) / 15);
    };
    EXPECT_EQ(digitAt(2725), 0);
    EXPECT_EQ(digitAt(2726), 0);
    EXPECT_EQ(digitAt(2727), 1);
    EXPECT_FLOAT_EQ(g_2DLayerControl.GetLayer(2727)->x, 102.0f);
    EXPECT_FLOAT_EQ(g_2DLayerControl.GetLayer(2727)->y, 83.0f);
    // Each row takes three digit layers, so row 19 starts at 19 * 3 = 57, and layer 60 would
    // belong to a row 20 that must not exist.
    EXPECT_EQ(digitAt(2725 + 57), 0);
    EXPECT_EQ(digitAt(2725 + 58), 2);
    EXPECT_EQ(digitAt(2725 + 59), 0);
    EXPECT_FALSE(LayerInUse(2725 + 60));
    // Met words show their text, others the question marks.
    const auto& entries = Dic().GetEntries();
    ASSERT_EQ(entries.size(), 25u);
    EXPECT_EQ(entries[1].text, "word1");
    EXPECT_EQ(entries[1].picture, "dw01");
    EXPECT_EQ(entries[2].text, "\x81\x48\x81\x48\x81\x48\x81\x48\x81\x48");
    EXPECT_EQ(entries[2].picture, "");
    // An unmet word chosen: no picture.
    ClickRow(0);
    EXPECT_EQ(PictureShown(), PictureColour(0));
    // Word 0's picture is up at this point, so the unused layer below proves that choosing an
    // unmet word takes the old picture away.
    ClickRow(2);
    EXPECT_EQ(Dic().GetChosenWord(), 2);
    EXPECT_FALSE(LayerInUse(RQStageDicword::kPictureLayer));
    Reenter(24);
    EXPECT_EQ(Dic().GetScrollValue(), 0);
    // At the bottom the first 25 - 20 = 5 words are scrolled off.
    EXPECT_EQ(Dic().WordAtRow(0), 5);
    EXPECT_EQ(Dic().WordAtRow(19), 24);
}

TEST_F(DicwordTest, StartPositionFromTheLastWord) {
    Make(25);
    ASSERT_TRUE(Enter(STAGE_TITLE, 0));
    struct Case {
        int32_t lastWord;
        int value, word, row;
    };
    // The top row shows word 5 - value. A last word of 1 gives value 4 and lands on row 0; 10
    // would need a value below 0, so the value stops at 0, the top word is 5 and word 10 sits on
    // row 5. Numbers outside the list are held to word 0 or word 24.
    const std::vector<Case> cases = {
        {-5000, 5, 0, 0}, {-1, 5, 0, 0},    {0, 5, 0, 0},      {1, 4, 1, 0},
        {10, 0, 10, 5},   {24, 0, 24, 19},  {25, 0, 24, 19},   {26, 0, 24, 19},
        {199, 0, 24, 19}, {200, 0, 24, 19}, {5000, 0, 24, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastWord);
        // Choosing a word on entry raises its state to 2, so the pattern is restored before each
        // case.
        for (int i = 0; i < 25; ++i) {
            Seen(i) = StateOf(i);
        }
        Reenter(c.lastWord);
        EXPECT_EQ(Dic().GetScrollValue(), c.value);
        EXPECT_EQ(Dic().GetChosenWord(), c.word);
        EXPECT_EQ(Dic().GetSelectedRow(), c.row);
        const LayerRecord* bar = g_2DLayerControl.GetLayer(RQStageDicword::kBarLayer);
        ASSERT_TRUE(LayerInUse(RQStageDicword::kBarLayer));
        EXPECT_FLOAT_EQ(bar->y, static_cast<float>(28 * c.row + 82));
        // Met words show their picture; word 1 was met only and is now looked at.
        EXPECT_EQ(PictureShown(), StateOf(c.word) > 0 ? PictureColour(c.word) : 0u);
        if (c.word == 1) {
            EXPECT_EQ(Seen(1), 2);
        }
    }
    // Nothing past the word states was touched.
    for (int i = 25; i < kWordSeenCount; ++i) {
        EXPECT_EQ(Seen(i), 0) << i;
    }
}

// A list shorter than the screen is aligned to the bottom: five words leave rows 0-14 empty and
// word n sits on row 15 + n. The last word does not choose anything here, unlike in a long list.
TEST_F(DicwordTest, FewWordsFillTheLowestRowsAndKeepTheirChoice) {
    Make(5);
    ASSERT_TRUE(Enter(STAGE_TITLE, 3));
    EXPECT_EQ(Dic().GetSteps(), 1);
    EXPECT_EQ(Dic().WordAtRow(14), -1);
    EXPECT_EQ(Dic().WordAtRow(15), 0);
    EXPECT_EQ(Dic().WordAtRow(19), 4);
    EXPECT_EQ(Dic().GetChosenWord(), -1) << "nothing chosen on the first entry";
    EXPECT_FALSE(LayerInUse(RQStageDicword::kBarLayer));
    ClickRow(3);
    EXPECT_EQ(Dic().GetChosenWord(), -1) << "an empty row changes nothing";
    ClickRow(15 + 3);
    EXPECT_EQ(Dic().GetChosenWord(), 3);
    EXPECT_EQ(PictureShown(), PictureColour(3));
    // The last word is now 0, yet word 3 must stay chosen: the choice comes from the stage's own
    // memory.
    Reenter(0);
    EXPECT_EQ(Dic().GetChosenWord(), 3);
    EXPECT_EQ(PictureShown(), PictureColour(3)) << "shown again on entry";
    EXPECT_EQ(Dic().GetSelectedRow(), 18);
}

// With an empty list, both a click on the lowest row and a scroll key must pass without choosing a
// word or showing a picture.
TEST_F(DicwordTest, NoWordsNothingChosen) {
    Make(0);
    ASSERT_TRUE(Enter(STAGE_TITLE, 1));
    EXPECT_EQ(Dic().GetChosenWord(), -1);
    EXPECT_EQ(Dic().WordAtRow(19), -1);
    ClickRow(19);
    Key(plat::VK_UP);
    EXPECT_FALSE(LayerInUse(RQStageDicword::kPictureLayer));
}

TEST_F(DicwordTest, TheSelectionFollowsTheWordThroughScrolling) {
    Make(25);
    ASSERT_TRUE(Enter(STAGE_TITLE, 10));
    ASSERT_EQ(Dic().GetSelectedRow(), 5);
    ClickAt(419, 94);  // page up
    // Lets time pass between the two clicks; each then raises the value by one, from 0 to 2.
    plat::AdvanceManualClockAndTimers(500);
    ClickAt(419, 94);
    EXPECT_EQ(Dic().GetScrollValue(), 2);
    // The selected row is the word minus the top word: 10 - (5 - 2) = 7. The rows below follow the
    // same sum, 6 at value 1 and 10 at value 5.
    EXPECT_EQ(Dic().GetSelectedRow(), 7);
    // A click on the track at v = 1, then a drag along it.
    ClickAt(418, 470);
    EXPECT_EQ(Dic().GetScrollValue(), 1);
    EXPECT_EQ(Dic().GetSelectedRow(), 6);
    H().Move(418, 470, false);
    H().Run(1);
    H().ButtonDown(1, 418, 470);
    H().Run(1);
    // The button is held in this move, which is what turns the press into a drag.
    H().Move(418, 480, true);
    H().Run(1);
    EXPECT_TRUE(Dic().IsDragging());
    H().Move(418, 140, true);
    H().Run(1);
    EXPECT_EQ(Dic().GetHoveredId(), 153) << "moves during the drag do not hover";
    EXPECT_EQ(Dic().GetScrollValue(), 5);
    EXPECT_EQ(Dic().GetSelectedRow(), 10);
    EXPECT_EQ(Dic().WordAtRow(0), 0);
    H().ButtonUp(1, 418, 140);
    H().Move(419, 140, false);
    H().Run(1);
    EXPECT_FALSE(Dic().IsDragging());
    // Scrolled away, the bar goes; the word stays chosen.
    Reenter(24);
    EXPECT_EQ(Dic().GetSelectedRow(), 19);
    Key(plat::VK_UP);
    plat::AdvanceManualClockAndTimers(500);
    // One step up makes the top word 4, so word 24 falls on row 24 - 4 = 20, just past the last
    // visible row.
    EXPECT_EQ(Dic().GetSelectedRow(), 20);
    H().Run(1);
    EXPECT_FALSE(LayerInUse(RQStageDicword::kBarLayer));
    EXPECT_EQ(Dic().GetChosenWord(), 24);
}

TEST_F(DicwordTest, NewMarksGoOnceAWordIsLookedAt) {
    Make(25);
    ASSERT_TRUE(Enter(STAGE_TITLE, 0));
    const std::string file = H().FilePath("mira_system.dat");
    // A missing file is given a default time, so the comparison at the end also notices a file
    // that was created meanwhile.
    const auto stamp = std::filesystem::exists(file) ? std::filesystem::last_write_time(file)
                                                     : std::filesystem::file_time_type{};
    // Word 1 on row 1 carries the mark, counted from the bottom.
    const int mark = RQStageDicword::kNewMarkLayer + 18;
    ASSERT_TRUE(LayerInUse(mark));
    EXPECT_FLOAT_EQ(g_2DLayerControl.GetLayer(mark)->y, 28.0f + 78.0f);
    EXPECT_FALSE(LayerInUse(RQStageDicword::kNewMarkLayer + 19)) << "word 0 was looked at";
    ClickRow(1);
    EXPECT_EQ(Seen(1), 2);
    H().Run(1);
    EXPECT_FALSE(LayerInUse(mark));
    EXPECT_TRUE(LayerInUse(RQStageDicword::kNewMarkLayer + 15)) << "word 4 still new";
    const auto after = std::filesystem::exists(file) ? std::filesystem::last_write_time(file)
                                                     : std::filesystem::file_time_type{};
    EXPECT_EQ(after, stamp) << "no file is written";
    // The marker animation on the hovered row.
    H().Move(240, 28 * 4 + 91, false);
    H().Run(2);
    EXPECT_TRUE(g_SysAnime.IsActive(RQStageDicword::kMarkerSlot));
    EXPECT_FLOAT_EQ(g_SysAnime.GetSlot(RQStageDicword::kMarkerSlot).x, 45.0f);
    EXPECT_FLOAT_EQ(g_SysAnime.GetSlot(RQStageDicword::kMarkerSlot).y, 28.0f * 4 + 77);
}

TEST_F(DicwordTest, DisplaySwitchKeepsScrollChoiceAndPicture) {
    Make(25);
    ASSERT_TRUE(Enter(STAGE_TITLE, 0));
    Key(plat::VK_DOWN);
    plat::AdvanceManualClockAndTimers(500);
    Key(plat::VK_DOWN);
    ClickRow(2);  // word 4, met
    const int value = Dic().GetScrollValue();
    ASSERT_EQ(value, 3);
    const int word = Dic().GetChosenWord();
    ASSERT_EQ(word, 4);
    ASSERT_EQ(PictureShown(), PictureColour(word));
    // A copy, not the pointer, because the rebuild may write to the layer record in place.
    const LayerRecord before = *g_2DLayerControl.GetLayer(RQStageDicword::kPictureLayer);
    // Both keys, through the display switch and its rebuild.
    for (int key : {'F', 'W'}) {
        SCOPED_TRACE(key);
        Key(key);
        H().Run(25);
        ASSERT_EQ(g_SysConfig.GetData().screenMode, key == 'F' ? 1 : 0) << "the display switched";
        EXPECT_EQ(Dic().GetScrollValue(), value);
        EXPECT_EQ(Dic().GetChosenWord(), word);
        EXPECT_EQ(Dic().GetSelectedRow(), 2);
        const LayerRecord& after = *g_2DLayerControl.GetLayer(RQStageDicword::kPictureLayer);
        EXPECT_EQ(after.inUse, before.inUse);
        // The same texture pointer must be on the layer again, not merely a picture that looks
        // alike.
        EXPECT_EQ(after.texture, before.texture);
        EXPECT_EQ(PictureShown(), PictureColour(word));
    }
}

TEST_F(DicwordTest, BackGoesToTheOpener) {
    Make(3);
    struct Case {
        int opener, code;
    };
    for (const Case& c :
         {Case{STAGE_TITLE, LEAVE_DICWORD_FROM_TITLE}, Case{STAGE_PLAY, LEAVE_DICWORD_FROM_PLAY}}) {
        SCOPED_TRACE(c.opener);
        // The old run has to end before the new one is built; a plain assignment would construct
        // the second while the first still existed.
        run_.reset();
        run_ = std::make_unique<StageRun>(folder_.Path());
        ASSERT_TRUE(Enter(c.opener, 1));
        Key(plat::VK_ESCAPE);
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), c.opener);
        EXPECT_EQ(g_SysMain.GetRequestedCode(), c.code);
        EXPECT_EQ(Dic().GetState(), RQStageDicword::STATE_LEAVING);
    }
}

}  // namespace
