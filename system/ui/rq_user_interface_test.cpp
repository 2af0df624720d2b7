/*
 * Runs the widget table and the message box against a started program with small generated sheets.
 * The fixture writes the files, starts the harness and removes both after each test. The widget
 * tests drive Click, Update and SetValue and check values, visual states, layers and hot spots;
 * the last two follow the box through refusal, opening, a screen rebuild and closing. Several
 * checks address records by index, so they depend on the order in which widgets are added to an
 * empty table.
 */
#include "system/ui/rq_user_interface.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/layer/rq_2d_layer_control.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/main/stage.h"
#include "tests/harness/harness.h"

namespace {

// Widgets and the box on the real layers and textures of a started program.
class WidgetTest : public ::testing::Test {
protected:
    // The sheets have to exist before Start, as the harness is given their folder. The process id
    // in the folder's name keeps test processes that run at the same time apart.
    void SetUp() override {
        fixture_ =
            std::filesystem::temp_directory_path() / ("velmora_ui_" + std::to_string(::getpid()));
        const std::string f = fixture_.string() + "/";
        ASSERT_TRUE(WriteMinimalGame(f));
        ASSERT_TRUE(WriteMessageBoxSheets(f));
        // 64-pixel-high sheet: three 20-pixel pictures fit below each other; "flat" does not.
        ASSERT_TRUE(WriteSheet(f, "tall", 256, 64, 0xFF000000, {{0, 0, 40, 20, 0xFF112233}}));
        ASSERT_TRUE(WriteSheet(f, "flat", 256, 30, 0xFF000000, {}));
        HarnessOptions o;
        o.fixtureFolder = fixture_.string();
        harness_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(harness_->Start());
    }
    void TearDown() override {
        // The program is shut down before its files are deleted.
        harness_.reset();
        std::filesystem::remove_all(fixture_);
    }
    // A 40x20 button at 100,100, cut from the sheet's corner at scale 1, so that tests vary only
    // id, sheet, check and group.
    void Button(int id, const char* sheet, int check, int group) {
        g_UserInterface.AddButton(id, 100, 100, 40, 20, 0, 0, sheet, check, group, 0, nullptr,
                                  false, 1.0, 0);
    }
    std::filesystem::path fixture_;
    std::unique_ptr<Harness> harness_;
};

// Buttons 1 to 5 take records 0 to 4 in the order they are added; the GetRecord calls below count
// on that.
TEST_F(WidgetTest, ButtonsTogglesAndRadios) {
    Button(1, "tall", 0, -1);
    ASSERT_TRUE(g_UserInterface.Click(1));
    EXPECT_EQ(g_UserInterface.GetVisualState(1), 2) << "toggle on";
    ASSERT_TRUE(g_UserInterface.Click(1));
    EXPECT_EQ(g_UserInterface.GetVisualState(1), 1) << "toggle off, still under the cursor";

    Button(2, "tall", 0, 7);
    Button(3, "tall", 0, 7);
    g_UserInterface.Click(2);
    // The second click would switch a toggle off; group 7 makes this a radio button.
    g_UserInterface.Click(2);
    EXPECT_EQ(g_UserInterface.GetVisualState(2), 2) << "a radio stays on";
    g_UserInterface.Click(3);
    // Click(3) clears the check of button 2 but not its visual, so an Update that hovers nothing
    // is needed before the states are compared.
    g_UserInterface.Update(-1);
    EXPECT_EQ(g_UserInterface.GetVisualState(2), 0);
    EXPECT_EQ(g_UserInterface.GetVisualState(3), 2);

    Button(4, "tall", -2, -1);
    g_UserInterface.Update(4);
    EXPECT_EQ(g_UserInterface.GetVisualState(4), 0) << "inert: no hover";
    // The click is accepted although it changes nothing.
    EXPECT_TRUE(g_UserInterface.Click(4));

    // Sources: below the normal picture on a tall sheet, to its right on a flat one.
    Button(5, "flat", -1, -1);
    const WidgetRecord& tall = g_UserInterface.GetRecord(0);
    const WidgetRecord& flat = g_UserInterface.GetRecord(4);
    // The second picture starts at 20 + 2 = 22 and the third at 2 * 20 + 4 = 44. On the flat sheet
    // the width counts instead: 40 + 2 = 42 and 2 * 40 + 4 = 84.
    EXPECT_EQ(tall.sources[1].y, 22.0f);
    EXPECT_EQ(tall.sources[2].y, 44.0f);
    EXPECT_EQ(flat.sources[1].x, 42.0f);
    EXPECT_EQ(flat.sources[2].x, 84.0f);

    ASSERT_EQ(g_UserInterface.GetVisualState(1), 0);
    g_UserInterface.LockAll();
    g_UserInterface.Update(1);
    EXPECT_EQ(g_UserInterface.GetVisualState(1), 0) << "locked: no hover, last state kept";
    EXPECT_FALSE(g_UserInterface.Click(1));

    // Remove also works on a locked widget. Button 3 held record 2, the only gap, so button 9
    // lands there.
    g_UserInterface.Remove(3);
    EXPECT_EQ(g_UserInterface.GetVisualState(3), -1);
    EXPECT_FALSE(g_InputControl.GetHotSpot(3)->enabled);
    Button(9, "tall", -1, -1);
    EXPECT_EQ(g_UserInterface.GetRecord(2).id, 9) << "the freed record is reused";
}

// Two of the tracks have a fractional step height, 460 / 181 = 2.54 and 100 / 33 = 3.03. With
// whole-pixel steps, 181 steps of 2 would cover just 362 of 460 pixels and values would not come
// back unchanged.
TEST_F(WidgetTest, ScrollbarRoundTripsAndBounds) {
    const struct { int length, steps; } tracks[] = {{460, 10}, {460, 181}, {100, 33}};
    for (const auto& t : tracks) {
        g_UserInterface.RemoveAll();
        ASSERT_GE(g_UserInterface.AddScrollbar(20, 10, 50, 40, 460, 0, 0, t.steps, "tall", t.length,
                                               0.0f, 0),
                  0);
        for (int v = 0; v < t.steps; ++v) {
            g_UserInterface.SetValue(20, v);
            ASSERT_EQ(g_UserInterface.GetValue(20), v) << t.length << "/" << t.steps;
        }
    }
    g_UserInterface.RemoveAll();
    g_UserInterface.AddScrollbar(20, 10, 50, 40, 460, 0, 0, 10, "tall", 460, 0.0f, 0);
    g_UserInterface.SetValue(20, 9);
    g_UserInterface.ScrollUp(20);
    EXPECT_EQ(g_UserInterface.GetValue(20), 9);
    g_UserInterface.SetValue(20, 0);
    g_UserInterface.ScrollDown(20);
    EXPECT_EQ(g_UserInterface.GetValue(20), 0);
    // Click takes no position and reads the cursor, so it is moved to the track's first pixel at y
    // 50. The value was 0 before, so the 9 can only come from this click.
    harness_->Move(15, 50, false);
    harness_->Run(1);
    g_UserInterface.Click(20);
    EXPECT_EQ(g_UserInterface.GetValue(20), 9) << "a click at the top selects the top step";

    // 0 steps count as 1, and 600 steps are more than the track has pixels. The new knob sits at
    // the top, so the values read are 0 and 599, the highest each bar allows.
    for (int steps : {0, 600}) {
        g_UserInterface.RemoveAll();
        ASSERT_GE(
            g_UserInterface.AddScrollbar(20, 10, 50, 40, 460, 0, 0, steps, "tall", 460, 0.0f, 0),
            0);
        const int v = g_UserInterface.GetValue(20);
        EXPECT_GE(v, 0) << steps;
        EXPECT_LE(v, std::max(steps, 1) - 1) << steps;
    }
}

TEST_F(WidgetTest, SliderFollowsADragAndStopsAtItsEnds) {
    // Track at x 100-300, knob 11 wide: its centre is 5 pixels right of its left edge.
    g_UserInterface.AddSlider(30, 100, 200, 200, 20, 0, 0, 100, "tall", 11, 20, 50, 0);
    const WidgetRecord& track = g_UserInterface.GetRecord(0);
    const HotSpot* spot = g_InputControl.GetHotSpot(30);
    EXPECT_EQ(spot->x, 95) << "the knob can be grabbed past both ends";
    EXPECT_EQ(spot->width, 210);
    // Cursors left of 100 or right of 300 are clamped to the track: 40 and 95 both give 0, 330
    // gives 200 like 300.
    const struct {
        int cursorX, value;
    } drags[] = {{150, 50}, {40, 0}, {95, 0}, {300, 200}, {330, 200}};
    for (const auto& d : drags) {
        harness_->Move(d.cursorX, 210, true);
        harness_->Run(1);
        // Update passes the cursor on to Click only while the input code is a drag, so the code is
        // set right before it.
        g_InputControl.SetCode(INPUT_DRAG);
        g_UserInterface.Update(30);
        EXPECT_EQ(g_UserInterface.GetValue(30), d.value) << d.cursorX;
        const LayerRecord* knob = g_2DLayerControl.GetLayer(track.knobLayer);
        // The layer holds the knob's left edge: at value 50 it is 100 + 50 - 5 = 145.
        EXPECT_EQ(knob->x, static_cast<float>(100 + d.value - 5)) << d.cursorX;
    }
    // Without this the Update calls below would still count as a drag and move the knob to the
    // cursor.
    g_InputControl.SetCode(0);
    g_UserInterface.SetValue(30, 120);
    EXPECT_EQ(g_UserInterface.GetValue(30), 120);
    // Hovering shows the knob's hover picture, leaving it its normal one.
    g_UserInterface.Update(30);
    // The hover picture starts one knob height and 2 pixels below the normal one: 0 + 20 + 2 = 22.
    EXPECT_EQ(g_2DLayerControl.GetLayer(track.knobLayer)->srcY, 22u);
    g_UserInterface.Update(-1);
    EXPECT_EQ(g_2DLayerControl.GetLayer(track.knobLayer)->srcY, 0u);
    g_UserInterface.Remove(30);
    EXPECT_EQ(g_UserInterface.GetVisualState(30), -1);
    EXPECT_EQ(g_2DLayerControl.GetLayer(track.knobLayer), nullptr);
}

// The two reasons for a refusal are tested apart: first a full table with a valid id, then an
// empty table with ids out of range.
TEST_F(WidgetTest, RefusedAddsCommitNothing) {
    g_UserInterface.RemoveAll();
    for (int i = 0; i < kWidgetRecordCount; ++i) {
        // Records are taken before the sheet is loaded, so the table fills up whether or not this
        // sheet exists.
        g_UserInterface.AddButton(i % 800, 0, 0, 4, 4, 0, 0, "none", -1, -1, 0, nullptr, false, 1.0,
                                  0);
    }
    EXPECT_EQ(g_UserInterface.GetCount(), kWidgetRecordCount);
    // 801 is below 850 and therefore a valid id, so only the lack of a free record can refuse it.
    g_UserInterface.AddButton(801, 0, 0, 4, 4, 0, 0, "tall", -1, -1, 0, nullptr, false, 1.0, 0);
    EXPECT_EQ(g_UserInterface.GetVisualState(801), -1);
    EXPECT_FALSE(g_InputControl.GetHotSpot(801)->enabled) << "the 801st record is refused";
    g_UserInterface.RemoveAll();
    g_UserInterface.AddButton(850, 0, 0, 4, 4, 0, 0, "tall", -1, -1, 0, nullptr, false, 1.0, 0);
    // A count of 0 also shows that the id is checked before a record is taken.
    EXPECT_EQ(g_UserInterface.GetCount(), 0) << "id 850 refused";
    EXPECT_EQ(g_UserInterface.AddScrollbar(-1, 0, 0, 4, 4, 0, 0, 3, "tall", 30, 0.0f, 0), -1);
}

TEST_F(WidgetTest, ConfirmationBox) {
    g_SysConfig.GetData().confirmDialogs = 1;
    // The strips lie in two columns 511 apart and rows 57 apart: type 3 is cut from 1 * 511 + 2 =
    // 513 and 1 * 57 + 734 = 791.
    for (int type = 0; type < 10; ++type) {
        ASSERT_TRUE(g_SystemMessageBox.Open(type));
        const LayerRecord* strip = g_2DLayerControl.GetLayer(kDialogStripLayer);
        EXPECT_EQ(strip->srcX, static_cast<uint32_t>((type % 2) * 511 + 2)) << type;
        EXPECT_EQ(strip->srcY, static_cast<uint32_t>((type / 2) * 57 + 734)) << type;
        EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogBackdropLayer)->group, kDialogGroup);
        EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogPanelLayer)->group, kDialogGroup);
        g_SystemMessageBox.Close();
    }
    // Close leaves the Yes button in the widget table, so the table and the hot spots are cleared
    // by hand before the next part. RemoveAll does not touch hot spots.
    EXPECT_TRUE(g_UserInterface.IsActive(DIALOG_YES));
    g_UserInterface.RemoveAll();
    g_InputControl.ClearHotSpots();

    // Refused opens and a closed box register no stray Yes and No.
    for (int type : {-1, -2}) {
        EXPECT_FALSE(g_SystemMessageBox.Open(type));
        g_SystemMessageBox.AddButtons();
        EXPECT_FALSE(g_UserInterface.IsActive(DIALOG_YES)) << type;
    }
    g_SysConfig.GetData().confirmDialogs = 0;
    EXPECT_FALSE(g_SystemMessageBox.Open(CONFIRM_QUIT));
    g_SystemMessageBox.AddButtons();
    EXPECT_FALSE(g_UserInterface.IsActive(DIALOG_NO));
    EXPECT_FALSE(g_InputControl.GetHotSpot(DIALOG_NO)->enabled);

    // The save-failure notice opens with the questions off, from its own strip, with Yes only,
    // also when a display switch asks for the buttons again.
    EXPECT_FALSE(g_SystemMessageBox.Open(11));
    ASSERT_TRUE(g_SystemMessageBox.Open(CONFIRM_SAVE_FAILED));
    EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogStripLayer)->srcX, 2u);
    // The loop's formula gives the same row for a type 10: 5 * 57 + 734 = 1019.
    EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogStripLayer)->srcY, 1019u);
    EXPECT_TRUE(g_UserInterface.IsActive(DIALOG_YES));
    EXPECT_FALSE(g_UserInterface.IsActive(DIALOG_NO));
    // Wipes the buttons as a screen rebuild would, while the box itself stays open.
    g_UserInterface.RemoveAll();
    g_InputControl.ClearHotSpots();
    g_SystemMessageBox.AddButtons();
    EXPECT_TRUE(g_UserInterface.IsActive(DIALOG_YES));
    EXPECT_FALSE(g_UserInterface.IsActive(DIALOG_NO));
    g_SystemMessageBox.Close();
}

// A screen that builds its buttons from scratch, as every screen does.
struct OneButtonScreen : RQStage {
    void BuildButtons() override {
        g_UserInterface.RemoveAll();
        // Has to come before AddButton, or it would clear the new button's hot spot too.
        g_InputControl.ClearHotSpots();
        g_UserInterface.AddButton(5, 20, 20, 40, 20, 0, 0, "tall", -1, -1, 0, nullptr, false, 1.0,
                                  0);
    }
};

// Follows one screen through a question that is skipped, one that is asked, a display switch while
// the box is open, and the answer No. The box and the screen share one widget table, so each
// rebuild of the screen also wipes the box's buttons.
TEST_F(WidgetTest, AskConfirmAndADisplaySwitchUnderTheBox) {
    auto boxShown = [] {
        const LayerRecord* r = g_2DLayerControl.GetLayer(kDialogStripLayer);
        // A layer record can exist without being in use, so both are checked.
        return r != nullptr && r->inUse != 0;
    };
    OneButtonScreen screen;
    screen.BuildButtons();
    g_SysConfig.GetData().confirmDialogs = 0;
    EXPECT_FALSE(screen.AskConfirm(CONFIRM_QUIT, 7));
    EXPECT_EQ(screen.GetState(), 7) << "the pending state is set even when no box opens";
    EXPECT_FALSE(boxShown());
    EXPECT_TRUE(g_UserInterface.IsActive(5));

    g_SysConfig.GetData().confirmDialogs = 1;
    EXPECT_TRUE(screen.AskConfirm(CONFIRM_QUIT, 8));
    EXPECT_EQ(screen.GetState(), 8);
    EXPECT_FALSE(g_UserInterface.IsActive(5)) << "the screen's widgets are locked";

    // The display switch rebuilds the screen, then asks the box for its buttons again.
    screen.OnScreenModeChanged();
    // The rebuild emptied the shared table, so Yes and No have to be added again.
    g_SystemMessageBox.AddButtons();
    EXPECT_TRUE(boxShown());
    harness_->Move(400, 400, false);
    // HitTest goes through the hot spots and Click through the widget table, so together they show
    // that both were restored.
    EXPECT_EQ(g_InputControl.HitTest(harness_->Window()), DIALOG_YES);
    EXPECT_TRUE(g_UserInterface.Click(DIALOG_YES));
    harness_->Move(700, 400, false);
    EXPECT_EQ(g_InputControl.HitTest(harness_->Window()), DIALOG_NO);
    EXPECT_TRUE(g_UserInterface.Click(DIALOG_NO));

    // No: the box closes and the screen rebuilds; a later AddButtons registers nothing.
    g_SystemMessageBox.Close();
    screen.RebuildUi();
    EXPECT_FALSE(boxShown());
    EXPECT_TRUE(g_UserInterface.IsActive(5));
    // The box is closed, so this call must add neither a widget nor a hot spot to the rebuilt
    // screen.
    g_SystemMessageBox.AddButtons();
    EXPECT_FALSE(g_UserInterface.IsActive(DIALOG_YES));
    EXPECT_FALSE(g_InputControl.GetHotSpot(DIALOG_YES)->enabled);
}

}  // namespace
