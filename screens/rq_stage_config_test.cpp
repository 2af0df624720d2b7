/*
 * Drives the settings screen with simulated clicks, drags, wheel turns and keys, then checks the
 * stored system data, the widget states, the drawn layers and the files on disk. The fixture opens
 * the screen from a chosen opener stage and waits until it is idle, so a test calls Start, then
 * OpenConfig, then its input helpers. Settings, widgets, layers and stages are reached through
 * globals, which lets a test plant a value behind the screen's back and see how the screen copes.
 * The first two tests check plain conversion and copy functions and need no running screen.
 */
#include "screens/rq_stage_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "screens/rq_stage_sound.h"
#include "screens/rq_system_message_box.h"
#include "screens/testing/screen_test_env.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/display/display_mode.h"
#include "system/ui/rq_user_interface.h"

namespace {

using screen_test::ScreenTest;

// Holds short accessors over the global objects. They keep no copies, so each call sees the value
// as it stands after the last simulated input.
class ConfigTest : public ScreenTest {
protected:
    void OpenConfig(int opener = STAGE_TITLE) { Open(STAGE_CONFIG, opener, CONFIG_IDLE); }
    // The cast is unchecked: it relies on the STAGE_CONFIG entry being an RQStageConfig.
    static RQStageConfig* Config() {
        return static_cast<RQStageConfig*>(g_SysMain.GetStage(STAGE_CONFIG));
    }
    static SystemData& Data() { return g_SysConfig.GetData(); }
    // Visual state 2 is what these tests take as the selected look of a radio button.
    static bool Selected(int id) { return g_UserInterface.GetVisualState(id) == 2; }
    // Dereferences without a null check, so n must be a valid layer number.
    static const LayerRecord& Layer(int n) { return *g_2DLayerControl.GetLayer(n); }
    // Collects the font index shown in each visible row, top to bottom, so a test can compare the
    // whole window of the list at once.
    std::vector<int> Rows() const {
        std::vector<int> rows;
        for (int k = 0; k < kConfigFontRows; ++k) {
            rows.push_back(Config()->FontRowIndex(k));
        }
        return rows;
    }
    // Reads into a separate object, so a test compares what is on disk with what it expects and
    // not with the live settings. A missing file gives false before any read is tried.
    bool ReadStored(RQSysConfig& out) const {
        return std::filesystem::exists(h_->FilePath("mira_system.dat")) && out.ReadFile();
    }
    // Moves the pointer where no widget is, so the keyboard cursor starts from none.
    // It moves by a pixel each time: a pointer that did not move leaves the cursor as it is.
    void PointerAway() {
        // Flipping the flag first makes the pointer alternate between x 640 and 641, so two calls
        // in a row still count as movement.
        away_ = !away_;
        MoveTo(away_ ? 640 : 641, 20);
    }
    bool away_ = false;
};

TEST(ConfigConversions, KnobsAndValuesRoundTheWayTheTrackReads) {
    struct Row {
        int (*toKnob)(int32_t);
        int32_t value;
        int knob;
    };
    // Text speed and auto wait run backwards along a 514-step track, opacity runs forwards. Text
    // speed 30 fits (200 - 30) * 514 / 200 = 436.9, cut to 436; opacity 204 fits 204 * 514 / 255 =
    // 411.2, cut to 411. Values outside the range land on the nearer end.
    const Row rows[] = {
        {TextSpeedToKnob, 0, 514}, {TextSpeedToKnob, 30, 436}, {TextSpeedToKnob, 200, 0},
        {TextSpeedToKnob, 500, 0}, {TextSpeedToKnob, -5, 514}, {AutoWaitToKnob, 0, 514},
        {AutoWaitToKnob, 50, 0},   {AutoWaitToKnob, 500, 0},   {OpacityToKnob, 0, 0},
        {OpacityToKnob, 204, 411}, {OpacityToKnob, 255, 514},  {OpacityToKnob, -5, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.toKnob(r.value), r.knob) << r.value;
    }
    // Knob 257 is the middle of the track: half of 200 is 100, half of 50 is 25, and half of 255
    // is 127.5, cut to 127.
    EXPECT_EQ(KnobToTextSpeed(257), 100);
    EXPECT_EQ(KnobToAutoWait(257), 25);
    EXPECT_EQ(KnobToOpacity(257), 127);
    // 411 * 255 / 514 is 203.9, so 204 turned into a knob position and back comes out as 203. Code
    // that writes a setting back from its knob can therefore shift it without any user input.
    EXPECT_EQ(KnobToOpacity(411), 203) << "the truncating round trip loses one step";
}

TEST(ConfigFaceName, CopiesStopAtACharacterBoundaryWithANul) {
    std::array<char, 8> dest{};
    // The filler makes a missing terminator visible: without a written NUL the x bytes would run
    // on after the copied text.
    dest.fill('x');
    // Six letters plus the two-byte character fill all 8 bytes and leave no room for the NUL, so
    // the copy has to stop after the letters.
    CopyFaceName(dest, "abcdef\x82\xa0z");  // 'a'-'f', one double-byte character, 'z'
    EXPECT_STREQ(dest.data(), "abcdef") << "the double-byte character would not fit whole";
    CopyFaceName(dest, "ab\x82\xa0");
    EXPECT_STREQ(dest.data(), "ab\x82\xa0");
    // A null source counts as an empty name and must wipe the name left by the copy before it.
    CopyFaceName(dest, nullptr);
    EXPECT_STREQ(dest.data(), "");
}

TEST_F(ConfigTest, RadiosWriteTheirFieldsAndShowAnyStoredValue) {
    Start();
    OpenConfig();
    // Exactly one of the two member pointers is set in each row, because the settings are partly
    // int and partly uint8_t; the null one tells read which type to use.
    struct Row {
        int id;
        int SystemData::*intField;
        uint8_t SystemData::*byteField;
        int value;
    };
    // Both buttons of a setting stand next to each other with different values, so the second
    // click of the pair has to change the field and cannot pass on what the first one left.
    const Row rows[] = {
        {CFG_EFFECTS_INSTANT, nullptr, &SystemData::effectSetting, 2},
        {CFG_EFFECTS_ON, nullptr, &SystemData::effectSetting, 0},
        {CFG_SKIP_ALL, nullptr, &SystemData::skipUnread, 1},
        {CFG_SKIP_READ, nullptr, &SystemData::skipUnread, 0},
        {CFG_AFTER_CHOICE_GO, nullptr, &SystemData::skipAfterChoice, 1},
        {CFG_AFTER_CHOICE_STOP, nullptr, &SystemData::skipAfterChoice, 0},
        {CFG_VOICE_PLAYS_ON, &SystemData::keepVoice, nullptr, 1},
        {CFG_VOICE_STOPS, &SystemData::keepVoice, nullptr, 0},
        {CFG_MOVIES_OFF, nullptr, &SystemData::movieSetting, 0},
        {CFG_MOVIES_ON, nullptr, &SystemData::movieSetting, 1},
        {CFG_BACKLOG_PAGES, &SystemData::backlogView, nullptr, 1},
        {CFG_BACKLOG_LIST, &SystemData::backlogView, nullptr, 0},
        {CFG_CONFIRM_OFF, nullptr, &SystemData::confirmDialogs, 0},
        {CFG_CONFIRM_ON, nullptr, &SystemData::confirmDialogs, 1},
    };
    auto read = [](const Row& r) {
        return r.intField != nullptr ? Data().*r.intField : int(Data().*r.byteField);
    };
    for (const Row& r : rows) {
        ClickWidget(r.id);
        EXPECT_EQ(read(r), r.value) << "radio " << r.id;
        // A second click on the selected radio writes its value again.
        if (r.intField != nullptr) {
            // 7 is a value that none of these radios writes, so the check after the second click
            // passes only if that click really stored something.
            Data().*r.intField = 7;
        } else {
            Data().*r.byteField = 7;
        }
        ClickWidget(r.id);
        EXPECT_EQ(read(r), r.value) << "radio " << r.id << " again";
        EXPECT_TRUE(Selected(r.id)) << r.id;
    }

    // Odd stored values select the button that reads "not the plain value".
    Data().effectSetting = 2;
    Data().skipAfterChoice = 5;
    Data().movieSetting = 7;
    Data().keepVoice = 9;
    Data().backlogView = -1;
    // The fields were changed directly, without the widgets, so the buttons have to be rebuilt
    // before their selected look can follow.
    Config()->BuildButtons();
    for (int id : {CFG_EFFECTS_INSTANT, CFG_AFTER_CHOICE_STOP, CFG_MOVIES_OFF, CFG_VOICE_PLAYS_ON,
                   CFG_BACKLOG_PAGES}) {
        EXPECT_TRUE(Selected(id)) << id;
    }
    // The partner of each button above must be off, otherwise a pair with both buttons lit would
    // go unnoticed.
    for (int id :
         {CFG_EFFECTS_ON, CFG_AFTER_CHOICE_GO, CFG_MOVIES_ON, CFG_VOICE_STOPS, CFG_BACKLOG_LIST}) {
        EXPECT_FALSE(Selected(id)) << id;
    }
}

// Checks both directions: a pointer position becomes a setting, and a setting changed elsewhere
// moves the knob on the next frame.
TEST_F(ConfigTest, SlidersTakeThePointerAndKnobsFollowTheSettings) {
    Start();
    OpenConfig();
    struct Row {
        int id, x;
        int32_t SystemData::*field;
        int value;
    };
    const int textY = 536;
    const int lowY = 621;
    // The text speed track starts at x 76, so 333 is knob 257 and gives speed 100, 590 is knob 514
    // and gives 0, and 76 is knob 0 and gives 200.
    const Row rows[] = {
        {CFG_TEXT_SPEED, 333, &SystemData::textSpeed, 100},
        {CFG_TEXT_SPEED, 590, &SystemData::textSpeed, 0},
        {CFG_TEXT_SPEED, 76, &SystemData::textSpeed, 200},
        {CFG_AUTO_WAIT, 333, &SystemData::autoSpeed, 25},
    };
    for (const Row& r : rows) {
        // Text speed sits on the upper line at y 536; the auto wait and opacity sliders share the
        // lower one at y 621.
        ClickAt(r.x, r.id == CFG_TEXT_SPEED ? textY : lowY);
        EXPECT_EQ(Data().*r.field, r.value) << r.id << " at x " << r.x;
    }
    ClickAt(973, lowY);
    EXPECT_EQ(Data().windowOpacity, 127);
    ClickAt(1235, lowY);
    EXPECT_EQ(Data().windowOpacity, 255) << "the knob stops at the track's end";

    // A drag past both ends of the track.
    MoveTo(333, textY);
    // The button goes down on the track and stays down through both loops, so they form one drag
    // that must keep its slider while x passes the ends and y strays 40 pixels to either side.
    h_->ButtonDown(1, 333, textY);
    h_->Run(1);
    for (int x : {400, 1279, 1279}) {
        h_->Move(x, x == 400 ? textY : textY + 40, true);
        h_->Run(1);
    }
    EXPECT_EQ(Data().textSpeed, 0);
    // Same drag, now back to the left: x 0 lies before the track start at 76, so the knob stops at
    // 0 and the speed is 200.
    for (int x : {200, 0, 0}) {
        h_->Move(x, textY - 40, true);
        h_->Run(1);
    }
    EXPECT_EQ(Data().textSpeed, 200);
    h_->ButtonUp(1, 0, textY);
    h_->Run(2);

    // Stored values out of range keep the knob on its track and stay stored.
    for (int32_t v : {500, -5}) {
        // Text speed and auto wait both run backwards, so 500 pins either knob at 0 and -5 pins it
        // at 514. The frame afterwards is what carries the setting to the knob, and it must not
        // write the limited value back.
        Data().textSpeed = v;
        Data().autoSpeed = v;
        h_->Run(1);
        EXPECT_EQ(g_UserInterface.GetValue(CFG_TEXT_SPEED), v > 0 ? 0 : 514) << v;
        EXPECT_EQ(g_UserInterface.GetValue(CFG_AUTO_WAIT), v > 0 ? 0 : 514) << v;
        EXPECT_EQ(Data().textSpeed, v);
    }
}

TEST_F(ConfigTest, ArrowsStepSlidersWithinTheirEndsAndEnterKeepsTheirValue) {
    Start();
    OpenConfig();
    PointerAway();
    // Down from none: screen mode, effects, skipping, after a choice, movies, text speed.
    for (int i = 0; i < 6; ++i) {
        // The count of presses depends on the order of the settings on screen; a new row above
        // text speed needs another press here.
        Key(plat::VK_DOWN);
    }
    ASSERT_EQ(Config()->GetCursorId(), CFG_TEXT_SPEED);
    // Each press to the right lowers the speed by one, so 25 presses bring the starting value of
    // 30 down to 5.
    for (int i = 0; i < 25; ++i) {
        Key(plat::VK_RIGHT);
    }
    EXPECT_EQ(Data().textSpeed, 5);
    // Speed 5 belongs to knob (200 - 5) * 514 / 200 = 501.15, cut to 501. One speed step is about
    // 2.6 knob steps, so the arrows have to step the setting and let the knob follow.
    EXPECT_EQ(g_UserInterface.GetValue(CFG_TEXT_SPEED), TextSpeedToKnob(5));
    // Enter, and a click with the pointer off the slider, keep what the arrows set.
    Key(plat::VK_RETURN);
    EXPECT_EQ(Data().textSpeed, 5);
    // The press carries a position away from the slider although the keyboard cursor may still be
    // on it; taking the value from that x would overwrite the 5.
    h_->ButtonDown(1, 640, 20);
    h_->Run(1);
    h_->ButtonUp(1, 640, 20);
    h_->Run(1);
    EXPECT_EQ(Data().textSpeed, 5);

    // Plain function pointers are enough because the lambdas capture nothing and reach the
    // settings through the static Data().
    struct End {
        int downs;  // from text speed
        int key;
        void (*set)();
        int (*get)();
    };
    // Each case starts with its slider already at an end and presses towards that end. Speed 0 is
    // the right end, wait 50 the left one.
    const End ends[] = {
        {0, plat::VK_RIGHT, [] { Data().textSpeed = 0; }, [] { return Data().textSpeed; }},
        {1, plat::VK_LEFT, [] { Data().autoSpeed = 50; }, [] { return Data().autoSpeed; }},
    };
    for (const End& e : ends) {
        e.set();
        const int before = e.get();
        // The downs are counted from where the case before left the cursor, so the order of the
        // cases matters.
        for (int i = 0; i < e.downs; ++i) {
            Key(plat::VK_DOWN);
        }
        Key(e.key);
        EXPECT_EQ(e.get(), before);
    }
    Data().windowOpacity = 255;
    // Opacity is reached by hovering and not by arrows. It runs forwards, so right at 255 must
    // hold and left gives 254.
    HoverWidget(CFG_OPACITY);
    Key(plat::VK_RIGHT);
    EXPECT_EQ(Data().windowOpacity, 255);
    Key(plat::VK_LEFT);
    EXPECT_EQ(Data().windowOpacity, 254);
}

// Up and down do not go to a fixed neighbour: on entering a pair of radios the cursor lands on the
// one that is selected. The same starting points are therefore walked under two sets of settings.
TEST_F(ConfigTest, UpAndDownFollowTheLayoutAndTheSelectedButtons) {
    Start();
    OpenConfig();
    // {from, up, down} for each setting of the "selected" buttons; -1 from no cursor.
    struct Row {
        int from, up, down;
    };
    // ASSERT_EQ leaves only the lambda, so a cursor that fails to reach its start ends that table
    // while the test goes on with the next one.
    auto check = [&](const std::vector<Row>& rows, const char* what) {
        for (const Row& r : rows) {
            for (bool down : {false, true}) {
                if (r.from < 0) {
                    PointerAway();
                } else {
                    // The start is set again before each key press, so up and down are both
                    // measured from r.from and an earlier miss cannot carry over.
                    HoverWidget(r.from);
                }
                ASSERT_EQ(Config()->GetCursorId(), r.from) << what;
                Key(down ? plat::VK_DOWN : plat::VK_UP);
                EXPECT_EQ(Config()->GetCursorId(), down ? r.down : r.up)
                    << what << ": from " << r.from << (down ? " down" : " up");
                // After a key press the hovered widget has to be the cursor's widget too, since
                // the arrows move both.
                EXPECT_EQ(Config()->GetHoveredId(), Config()->GetCursorId());
            }
        }
    };
    check({{-1, 49, 0},
           {0, 49, 3},
           {11, 8, 20},
           {12, 8, 20},
           {20, 11, 25},
           {25, 20, 47},
           {47, 25, 45},
           {45, 47, 53},
           {56, 55, 61},
           {62, 61, 9},
           {18, 16, 35},
           {49, 35, 0}},
          "defaults");
    // Each of these selects the other button of its pair. Up from text speed (20), for example,
    // reached 11 with movies on and must reach 12 now that they are off.
    Data().screenMode = 1;
    Data().effectSetting = 2;
    Data().skipAfterChoice = 1;
    Data().movieSetting = 0;
    Data().keepVoice = 1;
    Data().backlogView = 1;
    Data().confirmDialogs = 0;
    Config()->BuildButtons();
    check({{-1, 49, 1},
           {1, 49, 4},
           {11, 7, 20},
           {20, 12, 25},
           {62, 61, 10},
           {18, 17, 35},
           {35, 19, 49},
           {49, 35, 1}},
          "the other buttons");
    // A movies byte other than 0 or 1 has no selected button: the cursor stays.
    Data().movieSetting = 5;
    // Text speed is directly below the movies pair, so up would have to enter it. With 5 stored
    // neither button qualifies, and the cursor keeps its place.
    HoverWidget(CFG_TEXT_SPEED);
    Key(plat::VK_UP);
    EXPECT_EQ(Config()->GetCursorId(), CFG_TEXT_SPEED);
}

TEST_F(ConfigTest, LeftAndRightMoveWithinPairsAndCycleTheBottomButtons) {
    Start();
    OpenConfig();
    PointerAway();
    Key(plat::VK_LEFT);
    EXPECT_EQ(Config()->GetCursorId(), 0) << "no cursor: the first pair";
    // A copy and not a reference, so later changes to the live settings show up against it.
    const SystemData before = Data();
    const int pairs[][2] = {{0, 1}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {16, 17}, {18, 19}};
    // Right goes to the partner and left comes back, with no Enter in between: the arrows move the
    // cursor but must not select.
    for (const auto& p : pairs) {
        HoverWidget(p[0]);
        Key(plat::VK_RIGHT);
        EXPECT_EQ(Config()->GetCursorId(), p[1]);
        Key(plat::VK_LEFT);
        EXPECT_EQ(Config()->GetCursorId(), p[0]);
    }
    // The byte compare covers only the first 8 bytes of the structure; keepVoice and backlogView
    // are compared by name after it.
    EXPECT_EQ(std::memcmp(&before, &Data(), 8), 0) << "moving within a pair changes nothing";
    EXPECT_EQ(before.keepVoice, Data().keepVoice);
    EXPECT_EQ(before.backlogView, Data().backlogView);
    HoverWidget(CFG_BACK);
    // Three buttons form a ring, so three presses in one direction end on the button where the
    // cursor began, here 47.
    for (int expected : {48, 49, 47}) {
        Key(plat::VK_RIGHT);
        EXPECT_EQ(Config()->GetCursorId(), expected);
    }
    for (int expected : {49, 48, 47}) {
        Key(plat::VK_LEFT);
        EXPECT_EQ(Config()->GetCursorId(), expected);
    }
}

TEST_F(ConfigTest, FontListWrapsForEveryListLength) {
    Start();
    struct Row {
        int n;
        std::vector<int> afterPageUp;
    };
    // Paging moves three rows and wraps. From top 0, page up gives -3, which becomes 1 with two
    // names (rows 1, 0, 1, 0) and 0 with three (rows 0, 1, 2, 0). With one name every row repeats
    // it.
    const Row rows[] = {{1, {0, 0, 0, 0}}, {2, {1, 0, 1, 0}}, {3, {0, 1, 2, 0}}};
    for (const Row& r : rows) {
        std::vector<std::string> names;
        for (int i = 0; i < r.n; ++i) {
            names.push_back("Face" + std::to_string(i));
        }
        // The names and the stored face are put in place before the screen opens, because opening
        // is what matches the stored face to a list row.
        SetFontNames(names);
        Data().fontName.fill(0);
        std::strcpy(Data().fontName.data(), "Face0");
        OpenConfig();
        Key(plat::VK_PRIOR);
        EXPECT_EQ(Rows(), r.afterPageUp) << "n = " << r.n;
        // In C++ -3 % 2 is -1, so the wrap has to bring the remainder back above zero before it is
        // used as an index.
        EXPECT_GE(Config()->GetListTop(), 0);
        ClickWidget(CFG_BACK);
        // The next pass opens the screen again from the title, so the change of stage has to be
        // complete first.
        RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_TITLE; });
    }

    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back("Face" + std::to_string(i));
    }
    SetFontNames(ten);
    std::strcpy(Data().fontName.data(), "face8");
    OpenConfig();
    // The list opens with the stored face in the top row and wraps from 9 to 0. The stored "face8"
    // still finds "Face8", so case does not count in the match.
    EXPECT_EQ(Rows(), (std::vector<int>{8, 9, 0, 1}));
    EXPECT_STREQ(Data().fontName.data(), "Face8") << "stored in the list's own spelling";
    Key(plat::VK_NEXT);
    // Top 8 plus 3 is 11, which wraps to 1 among ten names. The last row before, 1, becomes the
    // first row after.
    EXPECT_EQ(Rows(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_STREQ(Data().fontName.data(), "Face8") << "paging picks nothing";
    h_->Wheel(-120);
    h_->Run(1);
    // One wheel notch moves a single row, from 1 to 2. The buttons below do the same: two up and
    // one down end at 1.
    EXPECT_EQ(Config()->GetListTop(), 2);
    ClickWidget(CFG_LIST_UP);
    ClickWidget(CFG_LIST_UP);
    ClickWidget(CFG_LIST_DOWN);
    EXPECT_EQ(Config()->GetListTop(), 1);
    // Row widgets start at 53, so 55 is the third row; with top 1 that is index 3.
    ClickWidget(55);
    EXPECT_STREQ(Data().fontName.data(), "Face3");
    EXPECT_STREQ(Config()->GetChosenFace(), "Face3");
    // The rows and the sample are drawn, each in its text slot.
    for (int slot : {70, 71, 72, 73, 77}) {
        bool drawn = false;
        for (int n = 0; n < LAYER_COUNT; ++n) {
            const LayerRecord* l = g_2DLayerControl.GetLayer(n);
            drawn = drawn || (l->inUse != 0 && l->group == slot);
        }
        EXPECT_TRUE(drawn) << "slot " << slot;
    }
}

// An empty list gives the wrap nothing to divide by, so each way of moving or choosing is tried
// once and must leave the top, the stored face and the text layers untouched.
TEST_F(ConfigTest, NoFontNamesDrawNothingAndDivideByNothing) {
    Start();
    SetFontNames({});
    OpenConfig();
    auto textLayers = [] {
        int count = 0;
        for (int n = 0; n < LAYER_COUNT; ++n) {
            const LayerRecord* l = g_2DLayerControl.GetLayer(n);
            count += l->inUse != 0 && l->group >= 70 && l->group <= 77 ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(textLayers(), 0);
    // Copied into a string, since data() would point into the very field that is compared at the
    // end.
    const std::string stored = Data().fontName.data();
    Key(plat::VK_PRIOR);
    Key(plat::VK_NEXT);
    h_->Wheel(120);
    h_->Run(1);
    ClickWidget(CFG_LIST_UP);
    ClickWidget(CFG_LIST_DOWN);
    ClickWidget(54);
    EXPECT_EQ(Config()->GetListTop(), 0);
    // -1 marks a row with no name behind it.
    EXPECT_EQ(Config()->FontRowIndex(0), -1);
    EXPECT_EQ(textLayers(), 0);
    EXPECT_EQ(stored, Data().fontName.data());
}

TEST_F(ConfigTest, LongFaceNamesAreCutToTheStoredField) {
    Start();
    std::string longName;
    while (longName.size() < 600) {
        longName += "a\x82\xa0";  // one byte, then one double-byte character
    }
    SetFontNames({"Face0", longName});
    OpenConfig();
    // 54 is the second row; with two names and the list at its top that is index 1, the long name.
    ClickWidget(54);
    const std::string stored(Data().fontName.data());
    // The name repeats in groups of three bytes and 507 is 169 * 3, so the cut falls between
    // groups and no double-byte character is split.
    EXPECT_EQ(stored.size(), 507u - 507u % 3u) << "cut before a character that would not fit";
    EXPECT_EQ(stored, longName.substr(0, stored.size()));
    EXPECT_EQ(Data().fontName.back(), '\0');
}

TEST_F(ConfigTest, HelpStripShowsTheRowOfTheHoveredWidget) {
    Start();
    OpenConfig();
    // Pairs of widget id and strip row. Some ids share a row, such as 20 and 71 or 53 and 56, so
    // the strip needs a lookup and cannot derive the row from the id.
    const std::pair<int, int> rows[] = {
        {67, 0},  {0, 1},   {1, 2},   {68, 3},  {3, 4},   {4, 5},   {69, 6},  {5, 7},
        {6, 8},   {70, 9},  {7, 10},  {8, 11},  {79, 12}, {9, 13},  {10, 14}, {48, 15},
        {20, 16}, {71, 16}, {25, 17}, {72, 17}, {73, 18}, {74, 18}, {52, 19}, {53, 20},
        {56, 20}, {75, 21}, {16, 22}, {17, 23}, {76, 24}, {18, 25}, {19, 26}, {35, 27},
        {77, 27}, {45, 28}, {47, 29}, {49, 30}, {78, 31}, {11, 32}, {12, 33},
    };
    for (const auto& [id, row] : rows) {
        HoverWidget(id);
        ASSERT_EQ(Config()->GetHoveredId(), id);
        h_->Run(1);
        const LayerRecord& strip = Layer(kConfigHelpLayer);
        EXPECT_EQ(strip.inUse, 1) << id;
        // The strip picture holds its rows 26 pixels apart after a 2 pixel margin, so row 33
        // starts at y 860.
        EXPECT_EQ(strip.srcY, static_cast<uint32_t>(26 * row + 2)) << id;
        EXPECT_EQ(strip.srcX, 2u);
    }
    // The loop above ends with the strip showing, so a layer out of use here proves that it was
    // taken away.
    for (int id : {61, 62}) {
        HoverWidget(id);
        EXPECT_EQ(Layer(kConfigHelpLayer).inUse, 0) << id << " has no row";
    }
    PointerAway();
    EXPECT_EQ(Layer(kConfigHelpLayer).inUse, 0);
}

// While the sheet is up, input for the widgets and shortcuts below must not get through; it ends
// by its own button, by Enter on that button, by right click or by Esc.
TEST_F(ConfigTest, ShortcutSheetTakesOnlyItsOwnKeys) {
    Start();
    OpenConfig();
    auto open = [&] {
        ClickWidget(CFG_SHORTCUTS);
        ASSERT_EQ(Config()->GetState(), CONFIG_SHEET);
        ASSERT_EQ(Layer(kConfigSheetLayer).inUse, 1);
    };
    auto closed = [&](const char* how) {
        EXPECT_EQ(Config()->GetState(), CONFIG_IDLE) << how;
        EXPECT_EQ(Layer(kConfigSheetLayer).inUse, 0) << how;
    };
    open();
    // Remembered because the click on the covered radio would store 2 if it reached it.
    const uint8_t effect = Data().effectSetting;
    ClickWidget(CFG_EFFECTS_INSTANT);  // under the sheet
    Key('V');
    Key(plat::VK_UP);
    EXPECT_EQ(Data().effectSetting, effect);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_CONFIG);
    EXPECT_EQ(Config()->GetState(), CONFIG_SHEET);
    // Clears the cursor, so the arrow key has to find the close button itself before Enter can use
    // it.
    PointerAway();
    Key(plat::VK_RIGHT);
    EXPECT_EQ(Config()->GetCursorId(), DIALOG_YES);
    Key(plat::VK_RETURN);
    closed("Enter on the close button");

    open();
    ClickWidget(DIALOG_YES);
    closed("its button");
    open();
    ClickAt(640, 360, 2);
    closed("right click");
    open();
    Key(plat::VK_ESCAPE);
    closed("Esc");
    // Esc closed the sheet and went no further: the settings screen is still the current stage.
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_CONFIG);
}

TEST_F(ConfigTest, ResetAsksFirstAndKeepsWhatIsNotASetting) {
    Start();
    OpenConfig();
    // A save file that the reset must leave alone.
    {
        // The inner block closes the stream, so all 4096 bytes are on disk before a reset can
        // touch the folder.
        std::ofstream save(h_->FilePath("mira_save.dat"), std::ios::binary);
        save << std::string(4096, '\x5a');
    }
    // Mixes values that a reset restores with values that it must keep, such as volumes, seen
    // pictures and read marks. Of the two global flags, 5 is cleared and 6 stays.
    auto dirty = [] {
        SystemData& d = Data();
        d.effectSetting = 2;
        d.textSpeed = 77;
        d.keepVoice = 1;
        d.globalFlags[5] = 1;
        d.globalFlags[6] = 1;
        d.choiceMarks[3] = 5;
        d.volumes.levels[VOLUME_BGM] = 33;
        d.cgSeen[2] = 1;
        d.textReadMarks[10] = 1;
    };
    dirty();
    // No, Esc and right click answer no.
    const std::vector<std::function<void()>> refusals = {
        [&] { ClickAt(656 + 140, 363 + 50); },
        [&] { Key(plat::VK_ESCAPE); },
        [&] { ClickAt(100, 700, 2); },
    };
    // Each refusal must bring the screen back to idle, since the next round clicks the reset
    // button again.
    for (size_t i = 0; i < refusals.size(); ++i) {
        ClickWidget(CFG_RESET);
        ASSERT_EQ(Config()->GetState(), CONFIG_RESET_ASKED);
        ASSERT_EQ(g_SystemMessageBox.GetType(), CONFIRM_RESET_SETTINGS);
        refusals[i]();
        EXPECT_EQ(Config()->GetState(), CONFIG_IDLE) << i;
        EXPECT_EQ(g_SystemMessageBox.GetType(), -1) << i;
        EXPECT_EQ(Data().textSpeed, 77) << i;
        EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_CONFIG) << i;
    }
    // Must stay ahead of the first accepted reset, because that one writes the file.
    EXPECT_FALSE(std::filesystem::exists(h_->FilePath("mira_system.dat")));

    auto checkReset = [&](const char* how) {
        const SystemData& d = Data();
        EXPECT_EQ(d.effectSetting, 0) << how;
        EXPECT_EQ(d.textSpeed, 30) << how;
        EXPECT_EQ(d.keepVoice, 0) << how;
        EXPECT_EQ(d.screenMode, 0) << how;
        EXPECT_EQ(d.globalFlags[5], 0) << how;
        EXPECT_EQ(d.globalFlags[6], 1) << how;
        EXPECT_EQ(d.choiceMarks[3], -1) << how << ": the chosen-choice marks are reset too";
        EXPECT_EQ(d.volumes.levels[VOLUME_BGM], 33) << how;
        EXPECT_EQ(d.cgSeen[2], 1) << how;
        EXPECT_EQ(d.textReadMarks[10], 1) << how;
        EXPECT_EQ(Config()->GetState(), CONFIG_IDLE) << how;
        // The live settings could be right without a write, so the reset is checked a second time
        // through the file.
        RQSysConfig stored;
        ASSERT_TRUE(ReadStored(stored)) << how;
        EXPECT_EQ(stored.GetData().textSpeed, 30) << how;
        EXPECT_EQ(stored.GetData().choiceMarks[3], -1) << how;
        std::ifstream save(h_->FilePath("mira_save.dat"), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(save), {}};
        EXPECT_EQ(bytes, std::string(4096, '\x5a')) << how;
    };
    ClickWidget(CFG_RESET);
    ClickAt(345 + 140, 363 + 50);  // Yes
    EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
    EXPECT_EQ(Layer(kDialogPanelLayer).inUse, 0);
    checkReset("yes");

    dirty();
    // Removes the file of the first reset, so finding one later proves that the second reset wrote
    // its own.
    std::filesystem::remove(h_->FilePath("mira_system.dat"));
    Data().confirmDialogs = 0;
    ClickWidget(CFG_RESET);
    EXPECT_EQ(g_SystemMessageBox.GetType(), -1) << "no question with confirmations off";
    checkReset("at once");
    // The reset also restores the confirmation setting that let it run without a question.
    EXPECT_EQ(Data().confirmDialogs, 1);
}

TEST_F(ConfigTest, QuestionAndSheetStopDragsAndFailedSwitchShowsTheModeInEffect) {
    Start();
    OpenConfig();
    // With no full-screen mode found the switch fails. The radio and the F key must both leave the
    // stored mode at windowed, and the buttons must show that mode and not the clicked one.
    g_FullScreenModeFound = 0;
    ClickWidget(CFG_FULL_SCREEN);
    EXPECT_EQ(Data().screenMode, 0);
    EXPECT_TRUE(Selected(CFG_WINDOW));
    EXPECT_FALSE(Selected(CFG_FULL_SCREEN));
    Key('F');
    EXPECT_EQ(Data().screenMode, 0);

    // 204 is the value that the drags must not change; on the idle screen x 973 would set 127.
    ASSERT_EQ(Data().windowOpacity, 204);
    for (int id : {CFG_RESET, CFG_SHORTCUTS}) {
        ClickWidget(id);
        ASSERT_NE(Config()->GetState(), CONFIG_IDLE);
        // Held-button moves along the opacity track, hidden under the question first and the sheet
        // second. Esc ends either state.
        for (int x : {973, 980, 990}) {
            h_->Move(x, 621, true);
            h_->Run(1);
        }
        EXPECT_EQ(Data().windowOpacity, 204) << "under " << id;
        Key(plat::VK_ESCAPE);
        ASSERT_EQ(Config()->GetState(), CONFIG_IDLE);
    }
}

// F and W keep a playing movie while the screen is idle; under the sheet or the reset question
// the switch restarts the play record's movie, as a return from either would.
TEST_F(ConfigTest, DisplayKeysKeepTheMovieOnlyWhenIdle) {
    Start();
    OpenConfig();
    struct Case {
        int opener;  // the widget that leads to the state, or -1 for idle
        int state;
        int key;
        const char* movie;
        bool restarted;
    };
    // F and W alternate, so each case starts in the mode that the case before left and really
    // switches. Reordering them would break the check that the mode changed.
    const Case cases[] = {
        {-1, CONFIG_IDLE, 'F', "idle_full", false},
        {-1, CONFIG_IDLE, 'W', "idle_window", false},
        {CFG_SHORTCUTS, CONFIG_SHEET, 'F', "sheet_full", true},
        {CFG_SHORTCUTS, CONFIG_SHEET, 'W', "sheet_window", true},
        {CFG_RESET, CONFIG_RESET_ASKED, 'F', "asked_full", true},
        {CFG_RESET, CONFIG_RESET_ASKED, 'W', "asked_window", true},
    };
    // A movie of its own name per case: the one the play record names is opened again only
    // when the switch restarts it.
    std::filesystem::create_directories(h_->FilePath("movie"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        const std::string movie = h_->FilePath("movie/") + c.movie + ".mpg";
        // copy_file throws when the target exists, so the movie names have to differ from case to
        // case.
        std::filesystem::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/bars.mpg", movie);
        if (c.opener >= 0)
            ClickWidget(c.opener);
        ASSERT_EQ(Config()->GetState(), c.state);
        // Set after the state is open and before the key, so only the display switch can be what
        // opens this movie.
        std::strcpy(g_SysSave.GetCurrentRecord()->movieName.data(), movie.c_str());
        const int before = Data().screenMode;
        Key(c.key);
        EXPECT_EQ(Data().screenMode, c.key == 'F' ? 1 : 0);
        EXPECT_NE(Data().screenMode, before) << "each case switches the display";
        EXPECT_EQ(g_GraSystem.GetPresentParameters()->Windowed,
                  c.key == 'F' ? plat::FALSE : plat::TRUE);
        // The player's current file name tells the two outcomes apart: it equals the new name only
        // if the movie was started again.
        EXPECT_EQ(movie == g_DShow.GetFileName(), c.restarted);
        EXPECT_EQ(Config()->GetState(), c.state);
        if (c.opener >= 0)
            Key(plat::VK_ESCAPE);
    }
    // The play record and the player are globals, so the name is cleared and playback stopped
    // before the test ends.
    g_SysSave.GetCurrentRecord()->movieName.fill(0);
    g_DShow.Stop(0);
}

TEST_F(ConfigTest, LeavingRequestsTheOpenerOrTheVolumeScreen) {
    // Waits for the stage and for its idle state, since input sent before that would not meet a
    // ready screen. The braces give both enum values one type for the conditional.
    auto at = [&](int stage) {
        return RunUntil([&] {
            return g_SysMain.GetStageIndex() == stage &&
                   g_SysMain.GetStage(stage)->GetState() ==
                       (stage == STAGE_CONFIG ? int32_t{CONFIG_IDLE} : int32_t{SOUND_IDLE});
        });
    };
    for (int opener : {STAGE_TITLE, STAGE_PLAY, STAGE_MAP}) {
        Start();
        OpenConfig(opener);
        // An unsaved change that travels along: it must not reach the disk while the two screens
        // swap, and must be there after Back.
        Data().textSpeed = 66;
        ClickWidget(CFG_VOLUME);
        EXPECT_EQ(Config()->GetState(), CONFIG_LEAVING);
        EXPECT_FALSE(Config()->HoldsHelpSheet());
        ASSERT_TRUE(at(STAGE_SOUND));
        // The volume screen gets the original opener as its return code and not the settings
        // screen, so the way out survives repeated swaps.
        EXPECT_EQ(g_SysMain.GetStage(STAGE_SOUND)->GetReturnCode(), opener);
        Key('C');
        ASSERT_TRUE(at(STAGE_CONFIG));
        EXPECT_EQ(Config()->GetReturnCode(), opener) << "the volume screen hands the opener on";
        Key('V');
        ASSERT_TRUE(at(STAGE_SOUND));
        EXPECT_EQ(g_SysMain.GetStage(STAGE_SOUND)->GetReturnCode(), opener);
        Key('C');
        ASSERT_TRUE(at(STAGE_CONFIG));
        EXPECT_FALSE(std::filesystem::exists(h_->FilePath("mira_system.dat")))
            << "switching between the two writes nothing";

        ClickWidget(CFG_BACK);
        RQSysConfig stored;
        ASSERT_TRUE(ReadStored(stored)) << "back writes before it leaves";
        EXPECT_EQ(stored.GetData().textSpeed, 66);
        ASSERT_TRUE(RunUntil([&] { return g_SysMain.GetStageIndex() == opener; }));
        // Tears the environment down so the next opener begins with a fresh one; the check for no
        // system file depends on that.
        h_.reset();
        probes_.clear();
    }
}

TEST_F(ConfigTest, IdleFramesHoldNoNewTextureReferencesAndLeavingGivesAllBack) {
    Start();
    // Taken before the screen opens, as the level that has to be reached again at the very end.
    const int before = g_TextureControl.UsedSlotCount();
    OpenConfig();
    // Hovering brings in the help strip's sheet, so it has to happen before the counts are taken;
    // otherwise its loading would look like a leak.
    HoverWidget(CFG_TEXT_SPEED);
    h_->Run(2);
    EXPECT_TRUE(SheetResident("spconfigMessage"));
    const int used = g_TextureControl.UsedSlotCount();
    const std::vector<int> refs = RefCounts();
    h_->Run(100);
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), used);
    // Comparing each count catches a reference gained in every frame even while the number of used
    // slots stays the same.
    EXPECT_EQ(RefCounts(), refs);
    // Opens and closes the shortcut sheet once, so its texture is part of what leaving has to give
    // back.
    ClickWidget(CFG_SHORTCUTS);
    ClickWidget(DIALOG_YES);
    ClickWidget(CFG_BACK);
    ASSERT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_TITLE; }));
    h_->Run(2);
    // The widgets stay registered until the next screen builds its own.
    g_UserInterface.RemoveAll();
    for (const char* sheet : {"spConfig", "spconfigMessage", "spshortcutkey"}) {
        EXPECT_FALSE(SheetResident(sheet)) << sheet;
    }
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), before);
}

}  // namespace
