/*
 * Drives the load and save screens with simulated pointer, wheel and key input, then checks the
 * layers they commit, the cursor and state they report and the stage change they request. A test
 * calls Start, fills slots and settings in the global save and config objects, and then opens a
 * screen with OpenSaveLoad. Layers are found by fixed numbers, so a renumbering in the screens has
 * to be matched here. Tests that loop over openers or damaged records reset the harness at the end
 * of each round, so that the next Start begins afresh.
 */
#include "screens/rq_stage_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/fs/testing/save_faults.h"
#include "screens/rq_stage_save.h"
#include "screens/rq_system_message_box.h"
#include "screens/testing/front_screens_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/ui/rq_user_interface.h"

namespace front_test {
namespace {

// srcX tells which digit is shown: the digit times its cell width, plus 2. Cells are 12 wide for
// the times and 22 for the row numbers.
struct DigitLayer {
    float x, y;
    uint32_t srcX, srcY, height;
};

// The digit sprites in commit order.
std::vector<DigitLayer> Digits(int count) {
    // The count is how many layers are scanned from 2620 on, not how many digits come back. Unused
    // layers and other groups are skipped, so callers assert the size before they index the
    // result.
    std::vector<DigitLayer> out;
    for (int i = 0; i < count; ++i) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(2620 + i);
        if (r->inUse != 0 && r->group == 118) {
            out.push_back({r->x, r->y, r->srcX, r->srcY, r->height});
        }
    }
    return out;
}

// Counts layers, not characters: a character takes two, the glyph and its shadow.
int GlyphLayers() {
    int n = 0;
    for (int i = LAYER_TEXT_BASE; i < 5200; ++i) {  // below the marker
        const LayerRecord* r = g_2DLayerControl.GetLayer(i);
        n += r->inUse != 0 && r->group == 118;
    }
    return n;
}

using SaveLoadTest = FrontScreenTest;

// A stored slot from 0 to 99 opens page slot / 10 with the marker on row slot % 10; 42 gives page
// 4 and a marker at y 58 x 2 + 102 = 218. Values outside that range, the extremes of int32_t
// included, give page 0 and no marker.
TEST_F(SaveLoadTest, PageAndMarkerFollowTheLastSavedSlotOnlyWithinTheUserSlots) {
    struct Row {
        int32_t stored;
        int32_t page;
        bool marker;
    };
    const Row rows[] = {{-1, 0, false},  {0, 0, true},        {42, 4, true},
                        {99, 9, true},   {100, 0, false},     {150, 0, false},
                        {600, 0, false}, {INT_MIN, 0, false}, {INT_MAX, 0, false}};
    Start();
    RQStageSLBase* load = OpenSaveLoad(STAGE_LOAD, STAGE_PLAY);
    for (const Row& r : rows) {
        // The same screen serves all rows: going back to SL_BUILD and running one frame makes it
        // take up the new stored slot.
        g_SysConfig.GetData().lastSavedSlot = r.stored;
        load->SetMode(SL_BUILD);
        harness_->Run(1);
        EXPECT_EQ(g_SaveLoadPage, r.page) << r.stored;
        EXPECT_EQ(InUse(5203), r.marker) << r.stored;
        if (r.marker) {
            EXPECT_EQ(g_2DLayerControl.GetLayer(5203)->y, 58.0f * (r.stored % 10) + 102);
            EXPECT_EQ(g_2DLayerControl.GetLayer(5203)->srcY, 615u);
        }
        // Ten rows of three digits each, with no time digits.
        EXPECT_EQ(load->GetDigitCount(), 30) << "numbers only: every slot is empty";
        // The row numbers belong to the page: 1 + 10 x page for the first row.
        const std::vector<DigitLayer> d = Digits(3);
        ASSERT_EQ(d.size(), 3u);
        // d[1] is the tens digit of the first row's number. On page 4 that number is 41, so the
        // digit is 4 and its cell starts at 4 x 22 + 2 = 90.
        EXPECT_EQ(d[1].srcX, static_cast<uint32_t>(((10 * r.page + 1) / 10 % 10) * 22 + 2));
    }
}

TEST_F(SaveLoadTest, RowsShowTimeDigitsCutFromInsideTheStrip) {
    Start();
    UseSlot(2);
    // 255 has 25 tens; uncut, that would put srcX at 25 x 12 + 2 = 302, well past digit 9 at 110.
    // Taken mod 10 it becomes 5, at 62.
    UseSlot(0, 65535, 255, 31, 23, 59, 59);  // a damaged record
    OpenSaveLoad(STAGE_LOAD, STAGE_PLAY);
    const std::vector<DigitLayer> d = Digits(60);
    ASSERT_EQ(d.size(), 14u * 2 + 30) << "times of the two used rows, numbers of all ten";
    // Row 0 comes first: 20 65 55 31 23 59 59, every digit taken mod 10.
    const int damaged[14] = {2, 0, 3, 5, 5, 5, 3, 1, 2, 3, 5, 9, 5, 9};
    const int good[14] = {2, 0, 2, 4, 0, 3, 0, 5, 0, 7, 0, 8, 0, 9};
    // Digits of one field stand 12 apart, and a new field starts 24 after the last digit before
    // it.
    const float xs[14] = {120, 132, 144, 156, 180, 192, 216, 228, 252, 264, 288, 300, 324, 336};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(d[i].srcX, static_cast<uint32_t>(damaged[i] * 12 + 2)) << i;
        EXPECT_EQ(d[i].y, 80.0f);
        EXPECT_EQ(d[14 + i].srcX, static_cast<uint32_t>(good[i] * 12 + 2)) << i;
        EXPECT_EQ(d[14 + i].x, xs[i]);
        EXPECT_EQ(d[14 + i].y, 58.0f * 2 + 80);
        EXPECT_EQ(d[14 + i].srcY, 556u);
        EXPECT_EQ(d[14 + i].height, 21u);
    }
    // Then the large numbers 001-010, x 49, 71 and 93.
    const DigitLayer& ten = d[28 + 27 + 1];
    // The index skips 28 time digits and the 27 digits of rows one to nine, then takes the middle
    // digit of 010.
    EXPECT_EQ(ten.x, 71.0f);
    EXPECT_EQ(ten.srcX, 1u * 22 + 2);
    EXPECT_EQ(ten.srcY, 516u);
}

// The switch and title buttons are missing when the load screen comes from the title; the widgets
// checked in the inner loop are there for each opener.
TEST_F(SaveLoadTest, OwnButtonsDependOnTheOpener) {
    struct Row {
        int stage, opener;
        bool switchButton, titleButton;
    };
    for (const Row& r :
         {Row{STAGE_LOAD, STAGE_TITLE, false, false}, Row{STAGE_LOAD, STAGE_PLAY, true, true},
          Row{STAGE_SAVE, STAGE_PLAY, true, true}}) {
        Start();
        OpenSaveLoad(r.stage, r.opener);
        EXPECT_EQ(g_UserInterface.IsActive(SL_SWITCH), r.switchButton)
            << r.stage << "/" << r.opener;
        EXPECT_EQ(g_UserInterface.IsActive(SL_TITLE), r.titleButton) << r.stage << "/" << r.opener;
        for (int id : {0, 9, 14, 23, 24, 33, int{SL_DELETE_ALL}, int{SL_BACK}}) {
            EXPECT_TRUE(g_UserInterface.IsActive(id)) << id;
        }
        EXPECT_EQ(TextureName(2301), r.stage == STAGE_SAVE ? "spSave" : "spLoad");
        harness_.reset();
    }
}

TEST_F(SaveLoadTest, PreviewFollowsTheHoveredSlot) {
    Start();
    UseSlot(3);
    UseSlot(5);
    const char comment[] = "AB";
    // sizeof counts the closing NUL as well, so the comment ends after its two letters.
    std::memcpy(g_SysSave.GetSlotRecords()[3].comment.data(), comment, sizeof(comment));
    ASSERT_TRUE(WriteSheet(harness_->Folder(), "pSaveThumb003", 1280, 720, 0xFF00FF00, {}));
    OpenSaveLoad(STAGE_LOAD, STAGE_TITLE);

    Point(RowX(), RowY(3));
    EXPECT_EQ(TextureName(2302), "pSaveThumb003");
    const LayerRecord* thumb = g_2DLayerControl.GetLayer(2302);
    EXPECT_EQ(thumb->group, 119);
    EXPECT_EQ(thumb->x, 376.0f);
    EXPECT_EQ(thumb->width, 864u);
    EXPECT_EQ(thumb->srcWidth, 1280u);
    EXPECT_GT(GlyphLayers(), 0) << "the comment is drawn";
    harness_->Run(2);
    // The pixel is the middle of the preview: half of 864 is 432 across, and 720 scaled by 864 /
    // 1280 is 486, half of which is 243 down.
    EXPECT_EQ(harness_->Pixel(376 + 432, 156 + 243), 0xFF00FF00u);

    Point(RowX(), RowY(5));
    EXPECT_EQ(TextureName(2302), "pSaveThumbDef") << "no picture of its own";
    EXPECT_EQ(GlyphLayers(), 0) << "no comment";
    EXPECT_TRUE(harness_->MessageBoxes().empty()) << "a missing thumbnail is no error";

    Point(DeleteX(), DeleteY(3));
    EXPECT_EQ(TextureName(2302), "pSaveThumb003") << "the delete button previews its slot";
    Point(RowX(), RowY(4));
    EXPECT_FALSE(InUse(2302)) << "an empty slot shows nothing";
    // Back to a used slot first, so that the preview is up again and its going can only come from
    // leaving the rows.
    Point(RowX(), RowY(3));
    Point(1100, 300);
    EXPECT_FALSE(InUse(2302)) << "off the rows the preview goes";
}

// The comment fills all 100 bytes without a NUL, and the fields set to X (0x58) would show up as
// extra glyphs if reading ran on. 0x82 opens a two-byte character in Shift-JIS; as the last byte
// it has no partner, so it must be dropped, not paired with a byte from beyond the comment.
TEST_F(SaveLoadTest, CommentIsReadOnlyFromItsOwnBytes) {
    struct Row {
        const char* what;
        int lastByte;  // the comment's 100th byte
        int glyphsOfA;
    };
    for (const Row& r : {Row{"no NUL", 'a', 100}, Row{"lone lead byte", 0x82, 99}}) {
        Start();
        SaveRecord& rec = g_SysSave.GetSlotRecords()[0];
        UseSlot(0);
        rec.comment.fill('a');
        rec.comment[99] = static_cast<char>(r.lastByte);
        rec.reserved109.fill('X');
        rec.returnOffset = 0x58585858;
        OpenSaveLoad(STAGE_LOAD, STAGE_PLAY);
        Point(RowX(), RowY(0));
        // Each character is a glyph and its shadow.
        EXPECT_EQ(GlyphLayers(), 2 * r.glyphsOfA) << r.what;
        harness_.reset();
    }
}

TEST_F(SaveLoadTest, ArrowKeysOverBothScreens) {
    // A key and the cursor id expected after it. Moves are chained: each starts where the one
    // before ended, so a move put in the middle changes what the following ones must expect.
    struct Move {
        int key;
        int cursor;
    };
    enum { L = 37, U = 38, R = 39, D = 40 };
    struct Path {
        int stage, opener;
        std::vector<Move> moves;
    };
    // Opened from the title, left and right stay on 36, since the buttons at 35 and 37 are not
    // there; opened from play, the same keys reach them.
    const std::vector<Path> paths = {
        {STAGE_LOAD, STAGE_PLAY, {{U, 36}, {L, 35}, {L, 37}, {L, 36}, {R, 37}, {R, 35},
                                  {R, 36}, {U, 33}, {D, 36}, {D, 34}, {U, 35}, {D, 34},
                                  {L, 34}, {R, 34}, {D, 24}, {U, 34}, {D, 24}, {D, 25},
                                  {U, 24}, {L, 9},  {R, 24}, {R, 0},  {L, 24}, {R, 0},
                                  {R, 1},  {L, 0},  {D, 36}, {R, 37}, {D, 0},  {U, 34}}},
        {STAGE_LOAD,
         STAGE_TITLE,
         {{U, 36}, {L, 36}, {R, 36}, {D, 34}, {U, 36}, {U, 33}, {D, 36}, {D, 34}, {U, 36}}},
        {STAGE_SAVE,
         STAGE_PLAY,
         {{D, 0},
          {L, 24},
          {U, 34},
          {L, 0},
          {U, 34},
          {U, 35},
          {L, 37},
          {D, 34},
          {R, 34},
          {D, 24},
          {U, 34}}},
    };
    for (const Path& p : paths) {
        Start();
        RQStageSLBase* s = OpenSaveLoad(p.stage, p.opener);
        for (size_t i = 0; i < p.moves.size(); ++i) {
            Key(p.moves[i].key);
            // Stops at the first wrong cursor, because the rest of the path would start from the
            // wrong place.
            ASSERT_EQ(s->GetCursorId(), p.moves[i].cursor)
                << p.stage << "/" << p.opener << " move " << i;
            EXPECT_EQ(s->GetHoveredId(), p.moves[i].cursor);
        }
        harness_.reset();
    }
}

TEST_F(SaveLoadTest, CursorLeftOnNoCountsAsNone) {
    Start();
    UseSlot(0);
    // With confirmations on, the delete click asks first instead of deleting.
    g_SysConfig.GetData().confirmDialogs = 1;
    RQStageSLBase* s = OpenSaveLoad(STAGE_LOAD, STAGE_PLAY);
    ClickAt(DeleteX(), DeleteY(0));
    ASSERT_EQ(s->GetState(), SL_ASK_DELETE_SLOT);
    EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogStripLayer)->srcX, 513u);
    EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogStripLayer)->srcY, 905u);
    Key(39);
    Key(39);
    ASSERT_EQ(s->GetCursorId(), DIALOG_NO);
    Key(13);
    EXPECT_EQ(s->GetState(), SL_IDLE);
    EXPECT_TRUE(g_SysSave.GetSlotRecords()[0].used) << "No keeps the slot";
    EXPECT_FALSE(InUse(kDialogStripLayer));
    // The cursor still holds the id of No, which went away with the question. Up must act as on a
    // freshly opened screen, where it goes to the back button.
    Key(38);
    EXPECT_EQ(s->GetCursorId(), SL_BACK) << "the none row";
}

TEST_F(SaveLoadTest, WheelWrapsThePages) {
    Start();
    // Slot 90 is the first row of page 9, so after one notch up from page 0 the resting pointer is
    // over it.
    UseSlot(90);
    ASSERT_TRUE(WriteSheet(harness_->Folder(), "pSaveThumb090", 1280, 720, 0xFF0000FF, {}));
    RQStageSLBase* s = OpenSaveLoad(STAGE_LOAD, STAGE_PLAY);
    Point(RowX(), RowY(0));
    harness_->Wheel(120);
    harness_->Run(1);
    EXPECT_EQ(g_SaveLoadPage, 9);
    EXPECT_EQ(g_UserInterface.GetVisualState(9), 2) << "the tab follows";
    EXPECT_EQ(g_UserInterface.GetVisualState(0), 0);
    EXPECT_EQ(TextureName(2302), "pSaveThumb090") << "the preview follows";
    EXPECT_EQ(s->GetDigitCount(), 14 + 30 + 3);
    harness_->Wheel(-120);
    harness_->Run(1);
    EXPECT_EQ(g_SaveLoadPage, 0);
    EXPECT_FALSE(InUse(2302));
}

// The keyboard's cursor left on another row, the page turned by the wheel under a pointer that
// stands still: a click loads the slot of the row under the pointer, on the new page.
TEST_F(SaveLoadTest, ClickAfterAPageTurnActsOnTheRowUnderThePointer) {
    Start();
    UseSlot(90);
    // Slot 91 is in use too, so a click that followed the keyboard's row would load a wrong slot
    // and be caught by the last check.
    UseSlot(91);
    RQStageSLBase* s = OpenSaveLoad(STAGE_LOAD, STAGE_PLAY);
    Point(RowX(), RowY(0));
    Key(plat::VK_DOWN);
    ASSERT_NE(s->GetHoveredId(), SL_ROW_FIRST);
    harness_->Wheel(120);
    harness_->Run(1);
    ASSERT_EQ(g_SaveLoadPage, 9);
    // Turning the page hovers the row under the pointer again, in place of the one the keyboard
    // chose.
    EXPECT_EQ(s->GetHoveredId(), SL_ROW_FIRST);
    Click(RowX(), RowY(0));
    EXPECT_EQ(s->GetState(), SL_LEAVING);
    EXPECT_EQ(g_SysMain.GetSlotToLoad(), 90);
}

// The switch between the two screens passes a code that names the opener, so the second screen can
// still lead back to it. Going back passes the screen's own stage instead.
TEST_F(SaveLoadTest, SwitchKeysCarryTheOpener) {
    struct Row {
        int stage, opener, key;
        int target, code;  // -1: no switch
    };
    const Row rows[] = {
        {STAGE_LOAD, STAGE_PLAY, 'S', STAGE_SAVE, LEAVE_LOAD_FROM_PLAY},
        {STAGE_LOAD, STAGE_MAP, 'S', STAGE_SAVE, LEAVE_LOAD_FROM_MAP},
        {STAGE_LOAD, STAGE_TITLE, 'S', -1, -1},
        {STAGE_SAVE, STAGE_PLAY, 'L', STAGE_LOAD, LEAVE_SAVE_FROM_PLAY},
        {STAGE_SAVE, STAGE_MAP, 'L', STAGE_LOAD, LEAVE_SAVE_FROM_MAP},
        {STAGE_LOAD, STAGE_PLAY, 27, STAGE_PLAY, STAGE_LOAD},
        {STAGE_SAVE, STAGE_MAP, 2, STAGE_MAP, STAGE_SAVE},
    };
    for (const Row& r : rows) {
        Start();
        RQStageSLBase* s = OpenSaveLoad(r.stage, r.opener);
        // Code 2 is the right mouse button, so it is sent as a button press at a point off the
        // rows.
        if (r.key == 2) {
            harness_->ButtonDown(2, 1100, 300);
            harness_->Run(1);
        } else {
            Key(r.key);
        }
        const std::string what =
            std::to_string(r.stage) + "/" + std::to_string(r.opener) + "/" + std::to_string(r.key);
        if (r.target < 0) {
            EXPECT_FALSE(g_SysMain.IsStageChangePending()) << what;
            EXPECT_EQ(s->GetState(), SL_IDLE) << what;
        } else {
            EXPECT_EQ(g_SysMain.GetRequestedTarget(), r.target) << what;
            EXPECT_EQ(g_SysMain.GetRequestedCode(), r.code) << what;
            EXPECT_EQ(s->GetState(), SL_LEAVING) << what;
        }
        harness_.reset();
    }
}

// An auto-save whose file failed late, even when written again: the load tells the player
// once, then loads the save from memory.
TEST_F(SaveLoadTest, ALoadAfterALostAutoSaveSaysSoThenLoadsFromMemory) {
    Start();
    SaveFaults faults;
    faults.Fail(plat::SaveStep::Rename, "mira_save.dat", -1);
    // With background writes SaveToSlot returns true before the file's fate is known; the failed
    // rename comes to light later.
    g_SysSave.SetBackgroundWrites(true);
    g_SysSave.GetCurrentRecord()->localFlags[3] = 33;
    ASSERT_TRUE(g_SysSave.SaveToSlot(4));
    // Polls for at most 10000 sleeps of 1 ms, about ten seconds or somewhat more, so a write that
    // never finishes cannot hang the run.
    for (int i = 0; i < 10000 && g_SysSave.IsWriteFinishing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RQStageSLBase* load = OpenSaveLoad(STAGE_LOAD, STAGE_PLAY);
    ClickAt(300, 70 + 58 * 4 + 40);
    EXPECT_EQ(load->GetState(), SL_NOTICE_OPEN);
    EXPECT_EQ(g_SystemMessageBox.GetType(), CONFIRM_SAVE_FAILED);
    EXPECT_FALSE(g_SysMain.IsStageChangePending());
    Key(27);
    ASSERT_EQ(load->GetState(), SL_IDLE);
    // The failure has been reported once, so the same click now goes through to the load.
    ClickAt(300, 70 + 58 * 4 + 40);
    EXPECT_EQ(load->GetState(), SL_LEAVING);
    EXPECT_EQ(g_SysMain.GetSlotToLoad(), 4);
    // Clearing the flag first proves that the 33 read below comes from the loaded slot and not
    // from the record left in place.
    g_SysSave.GetCurrentRecord()->localFlags[3] = 0;
    EXPECT_TRUE(g_SysSave.LoadSlot(4));
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[3], 33);
    // The setting lives in a global object and would otherwise carry over to later tests.
    g_SysSave.SetBackgroundWrites(false);
}

}  // namespace
}  // namespace front_test
