/*
 * Drives the title stage through the front screen harness: frames are run, the pointer moved and
 * keys pressed, and the results are read back from the stage, the global systems and the drawn
 * pixels. Most tests begin with StartOnMenu, which skips the logo and stops on a built menu, then
 * use Hover, ClickButton or Key. Tests that go through several cases drop the harness between
 * them, because a choice leaves the title in TITLE_LEAVING, where it takes no more input. The
 * music tests write their own sound file before the title is built.
 */
#include "screens/rq_stage_title.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/sound/g_d_sound.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "scenario/rq_sce_main.h"
#include "screens/rq_system_message_box.h"
#include "screens/stage_layers.h"
#include "screens/testing/front_screens_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/display/display_mode.h"
#include "system/ui/rq_user_interface.h"
#include "tests/harness/probe_stage.h"

namespace front_test {
namespace {

// Returns the first record in use with this id and part 0, or nullptr when there is none, which is
// how a test sees that the menu isn't built yet.
const WidgetRecord* Widget(int id) {
    for (int i = 0; i < g_UserInterface.GetCount(); ++i) {
        const WidgetRecord& r = g_UserInterface.GetRecord(i);
        if (r.used != 0 && r.part == 0 && r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

class TitleTest : public FrontScreenTest {
protected:
    // The cast is unchecked and relies on STAGE_TITLE being registered with an RQStageTitle.
    RQStageTitle* Title() { return static_cast<RQStageTitle*>(g_SysMain.GetStage(STAGE_TITLE)); }
    // Past the logo straight onto a built menu.
    void StartOnMenu(std::vector<std::pair<int, RQStage*>> probes = {}) {
        Start(std::move(probes));
        g_SysMain.RequestStage(STAGE_TITLE, STAGE_LOGO, true);
        // Two frames pass in the delay states and the third builds the menu; with fewer the state
        // check below fails.
        harness_->Run(3);
        ASSERT_EQ(Title()->GetState(), TITLE_MENU);
    }
    void Hover(int id) {
        // Aims at the middle of a button: 37 + 432 / 2 is 253 and 15 + 52 / 2 is 41, with 53 more
        // for each id, so button 9 is hit at y 518.
        harness_->Move(253, 41 + 53 * id, false);
        harness_->Run(1);
    }
    void ClickButton(int id) {
        // Activate works on hoveredId_, so the pointer rests on the button for a frame before the
        // click.
        Hover(id);
        Click(253, 41 + 53 * id);
    }
};

TEST_F(TitleTest, BuildsOnTheThirdFrameWithEitherMenuPicture) {
    uint32_t evenSeed = 1;
    // Build picks the picture by the parity of one random number, so the two loops search for a
    // seed for each outcome instead of relying on fixed ones.
    while (!SeedGivesMenuA(evenSeed)) {
        ++evenSeed;
    }
    uint32_t oddSeed = 1;
    while (SeedGivesMenuA(oddSeed)) {
        ++oddSeed;
    }
    for (auto [seed, picture] : {std::pair{evenSeed, "pMenuA"}, std::pair{oddSeed, "pMenuB"}}) {
        Start();
        g_SysMain.RequestStage(STAGE_TITLE, STAGE_LOGO, true);
        harness_->Run(2);
        EXPECT_EQ(Widget(0), nullptr) << "frames 1 and 2 build nothing";
        EXPECT_FALSE(InUse(2301));
        // Opens a choice menu just before the build frame, so that the -1 checked below must come
        // from Build.
        g_SysSelect.SetCounts(2, 3);
        // Seeded right before the build frame, so numbers drawn in the earlier frames can't change
        // the picture.
        plat::srand(seed);
        harness_->Run(1);
        EXPECT_EQ(TextureName(2301), picture);
        EXPECT_EQ(g_SysSelect.GetShownCount(), -1) << "no choice menu is left open";
        EXPECT_EQ(Title()->GetState(), TITLE_MENU);
        for (int i = 0; i < RQStageTitle::kButtonCount; ++i) {
            const WidgetRecord* w = Widget(i);
            ASSERT_NE(w, nullptr) << i;
            EXPECT_EQ(w->x, 37.0f);
            EXPECT_EQ(w->y, 15.0f + 53 * i);
            EXPECT_EQ(w->width, 432);
            EXPECT_EQ(w->height, 52);
            EXPECT_EQ(w->sources[0].x, i % 2 == 0 ? 2.0f : 436.0f) << i;
            EXPECT_EQ(w->sources[0].y, 2.0f + 108 * (i / 2)) << i;
            // The hover image lies 54 below the normal one: for button 0 that is y 56, still above
            // button 2's image at 110.
            EXPECT_EQ(w->sources[1].y, w->sources[0].y + 54) << "hover below, " << i;
        }
        // Moves the pointer right of the buttons, which end at x 469, so that button 0 is drawn in
        // its normal colour.
        harness_->Move(900, 600, false);
        harness_->Run(10);
        EXPECT_EQ(harness_->Pixel(253, 41), MenuButtonColour(0, false));
        // The std::string makes this compare the text; two plain literals would compare addresses.
        EXPECT_EQ(Centre(), picture == std::string("pMenuA") ? kMenuA : kMenuB);
        EXPECT_TRUE(harness_->MessageBoxes().empty());
        harness_.reset();
    }
}

TEST_F(TitleTest, ButtonsAndKeysRequestTheirScreens) {
    struct Row {
        bool key;
        int input;  // button id or virtual key
        int target;
    };
    // Buttons 0 and 9 aren't in the table because they don't go through Open; new game and quit
    // have their own tests.
    const Row rows[] = {
        {false, 1, STAGE_LOAD},     {false, 2, STAGE_CONFIG},  {false, 3, STAGE_SOUND},
        {false, 4, STAGE_ART},      {false, 5, STAGE_MEMORY},  {false, 6, STAGE_MUSIC},
        {false, 7, STAGE_FLOW},     {false, 8, STAGE_DICWORD}, {true, 'L', STAGE_LOAD},
        {true, 'C', STAGE_CONFIG},  {true, 'V', STAGE_SOUND},  {true, 'Y', STAGE_FLOW},
        {true, 'O', STAGE_DICWORD},
    };
    for (const Row& r : rows) {
        // Each row needs a new menu, as the previous one left the title in TITLE_LEAVING.
        StartOnMenu();
        if (r.key) {
            Key(r.input);
        } else {
            ClickButton(r.input);
        }
        const std::string what = (r.key ? "key " : "button ") + std::to_string(r.input);
        EXPECT_EQ(Title()->GetState(), TITLE_LEAVING) << what;
        EXPECT_TRUE(g_SysMain.IsStageChangePending()) << what;
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), r.target) << what;
        EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_TITLE) << what;
        // Open clears the ids, so no button stays hovered while the stage change is pending.
        EXPECT_EQ(Title()->GetHoveredId(), -1) << what;
        harness_.reset();
    }
}

TEST_F(TitleTest, NewGameLeavesAFreshGame) {
    std::vector<std::string> log;
    ProbeStage play("6", &log);
    StartOnMenu({{STAGE_PLAY, &play}});
    // Records where a rewind puts the cursor before moving it away, so the later comparison shows
    // that the new game rewound the script itself.
    ASSERT_TRUE(g_SceMain.Rewind());
    const uint32_t first = g_SceMain.GetCodeCursor();
    g_SceMain.HoldAtStreamEnd();
    // This flag, the backlog line and the scene layer are leftovers of an earlier game that button
    // 0 has to clear.
    g_SysSave.GetCurrentRecord()->localFlags[3] = 7;
    g_SysMessage.AddBacklogEntry("", "", "old line");
    LayerRecord scene = ScreenLayer(LAYER_BACKGROUND, GROUP_SCENE, 0, 0, 8, 8, 0, 0, 8, 8);
    g_2DLayerControl.SetLayer(scene);
    ClickButton(0);
    EXPECT_EQ(Title()->GetState(), TITLE_LEAVING);
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
    EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_TITLE);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), first);
    EXPECT_EQ(first, 8u);
    EXPECT_FALSE(g_SysMessage.HasBacklog());
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[3], 0);
    EXPECT_FALSE(InUse(LAYER_BACKGROUND));
    // The probe logs calls under its name, so this entry shows that the play stage got its start
    // state.
    EXPECT_NE(std::find(log.begin(), log.end(), "6.SetPlayState(0)"), log.end());
    EXPECT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_PLAY; }, 20));
}

// Twenty seconds of BGM 13 in the program folder.
void WriteTitleMusic(const std::string& folder) {
    // The folder must end in a separator, since "bgm" is appended to it directly.
    std::filesystem::create_directories(folder + "bgm");
    // One stereo 16-bit frame takes 4 bytes, so 44100 * 4 * 20 gives 3,528,000 bytes for the
    // twenty seconds.
    const std::vector<uint8_t> pcm(44100 * 4 * 20, 0x10);
    const auto wav = soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
    std::ofstream(folder + "bgm/13.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

// A handle of 0 counts as silence and is ruled out before the device is asked. The track number
// isn't checked, so this is true for whatever music holds the handle.
bool TitleMusicPlays() {
    const uint32_t h = g_SysMain.GetBgmHandle();
    return h != 0 && g_SysMain.GetSoundDevice()->IsPlaying(h) == 1;
}

TEST_F(TitleTest, TitleMusicGoesOnIntoTheLoadKeyButNotTheLoadButton) {
    for (bool key : {true, false}) {
        Start();
        // The folder comes from the running harness, and the file must be there before the third
        // frame, when Build starts the music.
        WriteTitleMusic(harness_->Folder());
        g_SysMain.RequestStage(STAGE_TITLE, STAGE_LOGO, true);
        harness_->Run(4);
        ASSERT_TRUE(TitleMusicPlays()) << "the title starts BGM 13";
        if (key) {
            Key('L');
        } else {
            ClickButton(1);
        }
        ASSERT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_LOAD; }, 20));
        // The expected value is the loop variable itself: L opens the screen with the music left
        // on, while button 1 stops it first.
        EXPECT_EQ(TitleMusicPlays(), key) << (key ? "L" : "the load button");
        harness_.reset();
    }
}

// A story that plays the title's own music: back on the title the music starts again from its
// beginning, and is the record's music again after the title's reset.
TEST_F(TitleTest, BackFromPlayTheTitleMusicStartsAgainFromItsBeginning) {
    std::vector<std::string> log;
    ProbeStage play("6", &log);
    Start({{STAGE_PLAY, &play}});
    WriteTitleMusic(harness_->Folder());
    // Fetches the handle on each call, because restarting the music may give it a new one.
    const auto position = [] {
        return g_SysMain.GetSoundDevice()->GetLastPositionMs(g_SysMain.GetBgmHandle());
    };
    g_SysMain.RequestStage(STAGE_PLAY, STAGE_TITLE, true);
    harness_->Run(2);
    g_SysMain.PlayBgm(13, 1, 1);
    harness_->Run(100);  // 5 s into it
    ASSERT_TRUE(TitleMusicPlays());
    // About 5000 ms have played; the lower bound leaves a second of slack but still lies well
    // above the limit checked after the restart.
    ASSERT_GE(position(), 4000u);
    g_SysMain.RequestStage(STAGE_TITLE, STAGE_PLAY, false);
    ASSERT_TRUE(RunUntil([this] { return Title()->GetState() == TITLE_MENU; }, 40));
    harness_->Run(2);
    EXPECT_TRUE(TitleMusicPlays());
    // Only a few frames have passed since the build, so a restarted track is far below 1000, while
    // one that had simply gone on would be past 4000.
    EXPECT_LT(position(), 1000u) << "played from the start";
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->bgmNumber, 13);
}

TEST_F(TitleTest, CursorKeysWalkTheMenu) {
    StartOnMenu();
    struct Step {
        int key;
        int cursor;
    };
    // From no cursor Up gives 9; then both ends wrap; from no cursor Down gives 0.
    for (const Step& s : {Step{38, 9}, Step{40, 0}, Step{38, 9}, Step{38, 8}, Step{40, 9}}) {
        Key(s.key);
        EXPECT_EQ(Title()->GetCursorId(), s.cursor) << s.key;
        // The hovered id has to follow the cursor, since Enter activates the hovered button.
        EXPECT_EQ(Title()->GetHoveredId(), s.cursor);
    }
    harness_.reset();
    StartOnMenu();
    Key(40);
    EXPECT_EQ(Title()->GetCursorId(), 0);
    Key(13);
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY) << "Enter activates the cursor's button";
}

TEST_F(TitleTest, QuitQuestion) {
    // Confirmations off: Esc quits at once.
    StartOnMenu();
    g_SysConfig.GetData().confirmDialogs = 0;
    // Runs a single frame by hand, because the quit request takes effect without the wait that
    // other stage changes need.
    harness_->KeyDown(27);
    harness_->Run(1);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT);
    EXPECT_EQ(harness_->Finish(), 0);
    harness_.reset();

    StartOnMenu();
    g_SysConfig.GetData().confirmDialogs = 1;
    ClickButton(9);
    ASSERT_EQ(Title()->GetState(), TITLE_QUIT_ASKED);
    EXPECT_EQ(g_SystemMessageBox.GetType(), CONFIRM_QUIT);
    EXPECT_FALSE(g_UserInterface.IsActive(0)) << "the menu is locked under the box";
    // Key 39 is Right. It enters the box on Yes and then alternates, and the four presses end on
    // No, which the Enter below then answers.
    for (int expected : {DIALOG_YES, DIALOG_NO, DIALOG_YES, DIALOG_NO}) {
        Key(39);
        EXPECT_EQ(Title()->GetCursorId(), expected);
    }
    Key(13);  // No
    EXPECT_EQ(Title()->GetState(), TITLE_MENU);
    EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
    EXPECT_FALSE(InUse(kDialogStripLayer));
    EXPECT_TRUE(g_UserInterface.IsActive(0));
    // The cursor still names No, which is no menu button.
    Key(40);
    EXPECT_EQ(Title()->GetCursorId(), 0);
    Key(27);
    ASSERT_EQ(Title()->GetState(), TITLE_QUIT_ASKED);
    // Key 37 is Left, and in a newly opened box it also lands on Yes first.
    Key(37);
    EXPECT_EQ(Title()->GetCursorId(), DIALOG_YES);
    harness_->KeyDown(13);
    harness_->Run(1);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT) << "Yes quits at once";
    EXPECT_EQ(harness_->Finish(), 0);
}

// F and W switch the display from the menu and from under the quit question: the menu comes back
// whole, and under the box it stays locked while the box still answers.
TEST_F(TitleTest, DisplayKeysOnTheMenuAndUnderTheQuestion) {
    StartOnMenu();
    // F comes first and W last, so the display is back in a window and the later F under the
    // question is a real change.
    for (int key : {'F', 'W'}) {
        Key(key);
        const int mode = key == 'F' ? DISPLAY_FULL_SCREEN : DISPLAY_WINDOW;
        EXPECT_EQ(g_SysConfig.GetData().screenMode, mode);
        EXPECT_EQ(GetDisplayState(), mode);
        EXPECT_EQ(Title()->GetState(), TITLE_MENU);
        for (int id = 0; id < 10; ++id) {
            EXPECT_TRUE(g_UserInterface.IsActive(id)) << (char)key << " " << id;
        }
    }
    // Without confirmations button 9 would quit at once and there would be no box to test.
    g_SysConfig.GetData().confirmDialogs = 1;
    ClickButton(9);
    ASSERT_EQ(Title()->GetState(), TITLE_QUIT_ASKED);
    Key('F');
    EXPECT_EQ(GetDisplayState(), DISPLAY_FULL_SCREEN);
    // The switch must keep the question state, since BuildButtons reads it to decide whether to
    // lock the menu again.
    EXPECT_EQ(Title()->GetState(), TITLE_QUIT_ASKED);
    EXPECT_FALSE(g_UserInterface.IsActive(0)) << "rebuilt and locked again";
    EXPECT_TRUE(g_UserInterface.IsActive(DIALOG_NO));
    Point(100, 700);               // the rebuild forgot what lay under the pointer
    ClickAt(656 + 140, 363 + 50);  // No
    EXPECT_EQ(Title()->GetState(), TITLE_MENU);
    // Answering No unlocks the rebuilt menu as well, not just the one that was there when the
    // question opened.
    EXPECT_TRUE(g_UserInterface.IsActive(0));
}

}  // namespace
}  // namespace front_test
