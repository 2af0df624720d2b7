/*
 * Drives the real play screen with keys, clicks and wheel turns and checks what each one changes:
 * the play mode, the play state, the layers, the widgets and the screen asked for. The fixture
 * writes a small game to a temporary folder, starts it in a harness with probes in place of the
 * other screens, then plays the short story below up to its first line or its choice. From there a
 * test posts one Input, often out of a table of rows, and reads the result from the game's global
 * objects, before or after a counted number of frames. Those globals outlast a row, so settings,
 * read marks, replay numbers and sounds carry over unless a row sets or clears them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/sound/testing/wav_builder.h"
#include "graphics/anime/rq_sys_anime.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/clock.h"
#include "platform/text/cp932.h"
#include "platform/win/win_user.h"
#include "scenario/rq_sce_main.h"
#include "screens/rq_stage_play.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

// Five lines, two with a speaker, the fourth voiced; a Select of three with the first switched off;
// a key wait, an effect and a last line.
const char* const kStory =
    "Label start\n"
    "ミラ「一行目」\n"
    "「二行目」\n"
    "「三行目」\n"
    "w000001aミラ「四行目」\n"
    "「五行目」\n"
    "SelectSwitch 1 0\n"
    "Select\n"
    "case \"いち\"\n"
    "    「選んだ一」\n"
    "    break\n"
    "case \"に\"\n"
    "    「選んだ二」\n"
    "    break\n"
    "case \"さん\"\n"
    "    「選んだ三」\n"
    "    break\n"
    "endselect\n"
    "KeyWait\n"
    "Effect 1 500\n"
    "「最後」\n"
    "KeyWait\n";

// Skip and auto show their mark as an animation in this slot, with its layers in the group below.
// Tests ask for both, as a stopped animation and removed layers are separate facts.
constexpr int32_t kIndicatorSlot = 90;
constexpr int32_t kIndicatorGroup = 117;
constexpr int32_t kBarButtonCount = 12;  // 0-11; the quit action has no button

// The backlog holds its text in CP932 while the literals here are UTF-8, so an expected text has
// to be converted before it is compared.
std::string Sjis(const std::string& utf8) {
    std::string out;
    plat::Utf8ToCp932(utf8, out);
    return out;
}

// Hidden layers count too, so 0 means that the group's layers are gone and not merely invisible.
// GroupShown is the check for visibility.
int GroupLayers(int32_t group) {
    int n = 0;
    for (int32_t i = 0; i < LAYER_COUNT; ++i) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(i);
        if (r->inUse != 0 && r->group == group) {
            ++n;
        }
    }
    return n;
}

// One visible layer is enough. The inUse test comes first because a free slot may still hold the
// group and visible values of its last user.
bool GroupShown(int32_t group) {
    for (int32_t i = 0; i < LAYER_COUNT; ++i) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(i);
        if (r->inUse != 0 && r->group == group && r->visible != 0) {
            return true;
        }
    }
    return false;
}

// Records with a part other than 0 are left out, so a widget made of several parts is listed once.
// The ids are sorted, which frees comparisons from the order of registration but means that a list
// to compare with has to be in ascending order.
std::vector<int> WidgetIds() {
    std::vector<int> ids;
    for (int i = 0; i < g_UserInterface.GetCount(); ++i) {
        const WidgetRecord& r = g_UserInterface.GetRecord(i);
        if (r.used != 0 && r.part == 0) {
            ids.push_back(r.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool HasWidget(int id) {
    const std::vector<int> ids = WidgetIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Hot spots are kept apart from the widget records, so a test that wants a screen without controls
// has to look at both. Only the value 1 counts as enabled.
int EnabledHotSpots() {
    int n = 0;
    for (int i = 0; i < kHotSpotCount; ++i) {
        n += g_InputControl.GetHotSpot(i)->enabled == 1 ? 1 : 0;
    }
    return n;
}

// Index 0 is the newest entry, so EntryHas(0, ...) asks which line the story has just shown. It
// looks for a part of the text, which lets callers leave out the brackets around a line.
bool EntryHas(int index, const std::string& utf8) {
    return g_SysMessage.GetBacklogEntry(index).text.find(Sjis(utf8)) != std::string::npos;
}

// The play screen on the harness with probes for every screen it opens, on the story above.
class PlayInputTest : public ::testing::Test {
protected:
    // The files come before the harness, which is given their folder, and the settings are written
    // last, straight into the live record. A failed ASSERT here makes gtest skip the test body,
    // but TearDown still runs.
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders. Removing the folder first clears what a stopped run with the same id
        // may have left.
        folder_ = (fs::temp_directory_path() /
                   ("velmora_play_input_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                      .string() +
                  "/";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ASSERT_TRUE(WriteMinimalGame(folder_, kStory));
        for (const char* sheet : {"spMessageWindow", "spMessageWindowButton", "spBackLog",
                                  "spBackLogButton", "spSelect", "sys_mode", "sys_cursor"}) {
            ASSERT_TRUE(WriteSheet(folder_, sheet, 1280, 1024, 0xFF304050u, {}));
        }
        ASSERT_TRUE(WriteMessageBoxSheets(folder_));
        fs::create_directories(folder_ + "voice");
        // 3000 ms at 44.1 frames per ms are 132300 frames, and at 4 bytes a frame that is 529200
        // bytes. Multiplying by 441 before dividing by 10 keeps the sum in whole numbers.
        std::vector<uint8_t> pcm(3000 * 441 / 10 * 4, 0x40);  // 3 s of flat 16-bit stereo
        const std::vector<uint8_t> wav =
            soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the harness starts. The file's name has to match the voice tag on the story's
        // fourth line.
        std::ofstream(folder_ + "voice/w000001a.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()),
                   static_cast<std::streamsize>(wav.size()));
        HarnessOptions o;
        o.fixtureFolder = folder_;
        // A frame moves the clock by 10 ms. Every frame count in the tests leans on this, such as
        // Run(5) for 50 ms and the one-frame margins of the auto test.
        o.frameStepMs = 10;
        // The play screen's own number must stay out of this list, since the tests need the real
        // one there. Each probe is named after its stage number, and that name begins its log
        // entries. The harness gets raw pointers, while probes_ keeps the ownership.
        for (int i : {0, 1, 4, 7, 11, 15, 19, 23, 30}) {
            probes_.push_back(std::make_unique<ProbeStage>(std::to_string(i), &log_));
            o.probes.emplace_back(i, probes_.back().get());
        }
        harness_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(harness_->Start());
        harness_->Run(2);
        SystemData& d = g_SysConfig.GetData();
        d.textSpeed = 1;  // lines appear whole: the tests that need typing set a speed
        // An autoSpeed of 50 makes the auto delay 2000 ms, which the test of the A key and the
        // auto button counts on. confirmDialogs at 1 has Esc and Q ask first; rows that want an
        // answer at once set it to 0.
        d.autoSpeed = 50;
        d.skipUnread = 0;
        d.skipAfterChoice = 0;
        d.confirmDialogs = 1;
        d.backlogView = 0;
        d.keepVoice = 0;
    }

    // The harness goes first, so that the game is shut down before the files it works with are
    // deleted.
    void TearDown() override {
        harness_.reset();
        fs::remove_all(folder_);
    }

    // The cast is unchecked and holds only while the real play screen, and not a probe, sits at
    // STAGE_PLAY.
    RQStagePlay* Play() { return static_cast<RQStagePlay*>(g_SysMain.GetStage(STAGE_PLAY)); }
    int32_t Mode() { return Play()->GetPlayMode(); }
    int32_t State() { return Play()->GetPlayState(); }

    // Frames until the screen waits for the player: a typed line, a key wait, a choice, a
    // question or a screen left. False when it never does.
    bool Settle() {
        // At most 3000 frames, or 30 s of game time, so a story that hangs gives false instead of
        // an endless loop. A frame runs before the first check, so even a screen that is already
        // waiting moves on by 10 ms.
        for (int frame = 0; frame < 3000; ++frame) {
            harness_->Run(1);
            // While another screen is up, the play screen's mode and state say nothing about the
            // story, so frames simply go on until it is entered.
            if (g_SysMain.GetStageIndex() != STAGE_PLAY) {
                continue;
            }
            const int32_t mode = Mode();
            // PLAYMODE_TEXT_WAIT is already set while a line is still being typed. The mode alone
            // would therefore end the wait too early, and the message layers have to be at rest as
            // well.
            if (State() == PLAYSTATE_LEAVING ||
                (State() == PLAYSTATE_RUNNING &&
                 ((mode == PLAYMODE_TEXT_WAIT &&
                   !g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) ||
                  mode == PLAYMODE_KEY_WAIT || mode == PLAYMODE_SELECT))) {
                return true;
            }
        }
        return false;
    }

    // A new game, up to its first line typed out.
    void NewGame() {
        harness_->StartNewGame();
        ASSERT_TRUE(Settle());
        ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_PLAY);
        ASSERT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
        ASSERT_TRUE(EntryHas(0, "一行目"));
    }

    // From a new game to the menu (two shown: the first option is off).
    void ToChoice() {
        NewGame();
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(harness_->Continue());
            ASSERT_TRUE(Settle());
        }
        ASSERT_TRUE(harness_->Continue());
        ASSERT_TRUE(Settle());
        ASSERT_EQ(Mode(), PLAYMODE_SELECT);
        ASSERT_EQ(g_SysSelect.GetShownCount(), 2);
    }

    // The pointer to a client point with nothing under it, so that nothing is hovered.
    void PointAtNothing() {
        // Move only queues the pointer's message. The hover changes when Dispatch hands it to the
        // screen, so both calls are needed before a test may rely on it.
        harness_->Move(Harness::kTextClickX, Harness::kTextClickY, false);
        harness_->Dispatch();
    }

    // Checking the hover here matters because Enter acts on the hovered widget: a test that
    // presses it next would otherwise fail with a far less telling result.
    void HoverWidget(int id) {
        int x = 0;
        int y = 0;
        ASSERT_TRUE(harness_->WidgetCentre(id, x, y)) << id;
        harness_->Move(x, y, false);
        harness_->Dispatch();
        ASSERT_EQ(Play()->GetHoveredId(), id);
    }

    // A registered button may still have a missing or misplaced hot spot, so the pointer visits
    // each centre and the hover has to follow. This leaves the pointer on the last button, id 11.
    // A test that needs nothing hovered afterwards has to move it away.
    bool BarRegisteredAndHit() {
        for (int id = 0; id < kBarButtonCount; ++id) {
            int x = 0;
            int y = 0;
            if (!HasWidget(id) || !harness_->WidgetCentre(id, x, y)) {
                return false;
            }
            harness_->Move(x, y, false);
            harness_->Dispatch();
            if (Play()->GetHoveredId() != id) {
                return false;
            }
        }
        return true;
    }

    // The probes write into log_ as the game calls them. An entry is the probe's number, the call
    // and its argument, such as "<number>.Enter(6)", and has to match in full.
    bool Logged(const std::string& entry) const {
        return std::find(log_.begin(), log_.end(), entry) != log_.end();
    }

    // Ends in a slash, because paths are made by putting a file name straight after it.
    std::string folder_;
    // Members are destroyed in reverse order, so the harness goes before the probes it points to,
    // and the probes before the log they write to. Keep this order when adding members.
    std::vector<std::string> log_;
    std::vector<std::unique_ptr<ProbeStage>> probes_;
    std::unique_ptr<Harness> harness_;
};

// One input of the player, as the table rows name them.
struct Input {
    // Shown in the trace of a failing row. The window test also compares it with "hide button" to
    // leave out a pair, so that name cannot be changed in one place alone.
    const char* name;
    // Has to leave the input fully handled, since tests check the outcome right after the call.
    // Wheel only queues its message, hence the Dispatch in the two wheel inputs.
    std::function<void(Harness&)> post;
};

// The key code is captured by value, because the Input is used long after this call has returned.
Input Key(const char* name, int vk) {
    return {name, [vk](Harness& h) { h.Press(vk); }};
}
// ASSERT_TRUE needs a function that returns void, as this lambda does. A failure ends the lambda
// alone, and the test goes on to its own checks.
Input Button(const char* name, int id) {
    return {name, [id](Harness& h) { ASSERT_TRUE(h.ClickWidget(id)) << id; }};
}
// One notch of the wheel is 120 in Windows messages, positive when it is turned away from the
// user.
Input WheelUp() {
    return {"wheel up", [](Harness& h) {
                h.Wheel(120);
                h.Dispatch();
            }};
}
Input WheelDown() {
    return {"wheel down", [](Harness& h) {
                h.Wheel(-120);
                h.Dispatch();
            }};
}
// The last argument picks the mouse button, 2 for the right one. The point is one with no widget
// under it, so the click reaches the screen itself.
Input RightClick() {
    return {"right click",
            [](Harness& h) { h.ClickAt(Harness::kTextClickX, Harness::kTextClickY, 2); }};
}
Input LeftClickOnNothing() {
    return {"left click",
            [](Harness& h) { h.ClickAt(Harness::kTextClickX, Harness::kTextClickY); }};
}

// The pointer is moved off the widgets in each row because a hover left over could take the click
// or the Enter meant for the text.
TEST_F(PlayInputTest, TypedLineAdvancesOnClickEnterCtrlDownAndWheel) {
    const Input inputs[] = {LeftClickOnNothing(), Key("Enter", plat::VK_RETURN),
                            Key("Ctrl", plat::VK_CONTROL), Key("Down", plat::VK_DOWN), WheelDown()};
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        NewGame();
        PointAtNothing();
        in.post(*harness_);
        // The input alone takes the old line down and sets the mode to RUN. The next line does not
        // appear until the frame below lets the story run.
        EXPECT_EQ(Mode(), PLAYMODE_RUN);
        EXPECT_EQ(GroupLayers(GROUP_MESSAGE_TEXT), 0);
        EXPECT_EQ(GroupLayers(kRubySlot), 0);
        harness_->Run(1);
        EXPECT_TRUE(EntryHas(0, "二行目"));
        EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    }
}

TEST_F(PlayInputTest, ClickWhileTypingCompletesTheLineAndTheSecondAdvances) {
    // At this speed a line is typed over several frames, where SetUp's value of 1 shows it whole.
    g_SysConfig.GetData().textSpeed = 30;
    harness_->StartNewGame();
    // Settle is of no use here, since it waits for the typing to end. This loop stops on the first
    // frame in text wait, while the letters are still coming.
    for (int frame = 0;
         frame < 500 && !(g_SysMain.GetStageIndex() == STAGE_PLAY && Mode() == PLAYMODE_TEXT_WAIT);
         ++frame) {
        harness_->Run(1);
    }
    ASSERT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    ASSERT_TRUE(g_2DLayerControl.IsGroupBusy(GROUP_MESSAGE_TEXT));
    harness_->ClickAt(Harness::kTextClickX, Harness::kTextClickY);
    // The first click ends the animation but keeps the layers and the mode, so the whole line
    // stays to be read. It takes the second click to move the story on.
    EXPECT_FALSE(g_2DLayerControl.IsGroupBusy(GROUP_MESSAGE_TEXT));
    EXPECT_GT(GroupLayers(GROUP_MESSAGE_TEXT), 0);
    EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    harness_->ClickAt(Harness::kTextClickX, Harness::kTextClickY);
    EXPECT_EQ(Mode(), PLAYMODE_RUN);
}

TEST_F(PlayInputTest, ClickDuringATransitionCompletesItAndTheSecondAdvances) {
    NewGame();
    // A mask layer put in by hand, invisible at first, with a fade of 5000 ms. That is far longer
    // than the test takes, so only the click can bring the fade to its end.
    LayerRecord r{};
    r.layer = 300;
    r.group = GROUP_MASK;
    r.width = 64;
    r.height = 64;
    r.alpha = 0.0f;
    r.visible = 1;
    g_2DLayerControl.SetLayer(r);
    g_2DLayerControl.FadeInLayer(300, 5000);
    ASSERT_TRUE(g_2DLayerControl.IsGroupBusy(GROUP_MASK));
    harness_->ClickAt(Harness::kTextClickX, Harness::kTextClickY);
    EXPECT_FALSE(g_2DLayerControl.IsGroupBusy(GROUP_MASK));
    // The full alpha shows that the click carried the fade to its end value. A fade merely
    // cancelled would have left the layer close to 0.
    EXPECT_EQ(g_2DLayerControl.GetLayer(300)->alpha, 1.0f);
    EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    harness_->ClickAt(Harness::kTextClickX, Harness::kTextClickY);
    EXPECT_EQ(Mode(), PLAYMODE_RUN);
}

TEST_F(PlayInputTest, BacklogOpensInTheChosenView) {
    struct Row {
        int32_t view;
        bool emptyBacklog;
        Input input;
        int32_t state;  // right after the input
    };
    // backlogView 0 opens the list and 1 the view of a single entry. With an empty backlog the
    // list stays closed and the window remains, while the one-entry view does open, as a later
    // test shows.
    const Row rows[] = {
        {0, false, Key("Up", plat::VK_UP), PLAYSTATE_LOG_OPEN},
        {0, false, WheelUp(), PLAYSTATE_LOG_OPEN},
        {0, false, Button("log button", BAR_LOG), PLAYSTATE_LOG_OPEN},
        {1, false, Key("Up", plat::VK_UP), PLAYSTATE_LOG_PAGE},
        {1, false, WheelUp(), PLAYSTATE_LOG_PAGE},
        {1, false, Button("log button", BAR_LOG), PLAYSTATE_LOG_PAGE},
        {0, true, Key("Up", plat::VK_UP), PLAYSTATE_RUNNING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.input.name) + " view " + std::to_string(row.view) +
                     (row.emptyBacklog ? " empty" : ""));
        NewGame();
        g_SysConfig.GetData().backlogView = row.view;
        if (row.emptyBacklog) {
            g_SysMessage.ClearBacklog();
        }
        row.input.post(*harness_);
        EXPECT_EQ(State(), row.state);
        if (row.state == PLAYSTATE_RUNNING) {
            EXPECT_TRUE(g_SysMessage.IsWindowVisible());
            EXPECT_TRUE(HasWidget(BAR_SAVE));
            continue;
        }
        // These groups have to be empty in both views, so that nothing of the play screen shows
        // through the backlog.
        for (int32_t group : {0, 1, 2, 3, 4, 7, 112}) {
            EXPECT_EQ(GroupLayers(group), 0) << group;
        }
        if (row.state == PLAYSTATE_LOG_OPEN) {
            EXPECT_FALSE(g_SysMessage.IsWindowVisible());
            // The rows have no voice, so no voice buttons.
            EXPECT_EQ(WidgetIds(),
                      (std::vector<int>{LIST_PAGE_UP, LIST_PAGE_DOWN, LIST_SCROLL, LIST_BACK}));
            // The list opens in two steps: the input puts the screen in PLAYSTATE_LOG_OPEN, and
            // the next frame moves it on to PLAYSTATE_LOG_LIST.
            harness_->Run(1);
            EXPECT_EQ(State(), PLAYSTATE_LOG_LIST);
        } else {
            // The one-entry view has no controls of its own, so it is worked by keys, wheel and
            // right click alone. It opens on entry 0, the newest.
            EXPECT_TRUE(WidgetIds().empty());
            EXPECT_GT(GroupLayers(kBacklogFirstSlot), 0);
            EXPECT_EQ(Play()->GetBacklogPageIndex(), 0);
        }
        EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);  // the story waits where it stopped
    }
}

TEST_F(PlayInputTest, WindowHidesAndComesBack) {
    const Input toggles[] = {RightClick(), Key("Space", plat::VK_SPACE),
                             Button("hide button", BAR_HIDE)};
    // One game serves all six pairs: a pair that hides and shows again must leave the screen just
    // as it found it, or the next pair fails.
    NewGame();
    for (const Input& hide : toggles) {
        for (const Input& show : toggles) {
            if (std::string(show.name) == "hide button") {
                continue;  // no button while hidden
            }
            SCOPED_TRACE(std::string(hide.name) + " then " + show.name);
            hide.post(*harness_);
            EXPECT_FALSE(g_SysMessage.IsWindowVisible());
            // The text is checked for being invisible and not for being gone, whereas groups 0 to
            // 4 below have to be empty.
            EXPECT_FALSE(GroupShown(GROUP_MESSAGE_TEXT));
            for (int32_t slot = 0; slot <= 4; ++slot) {
                EXPECT_EQ(GroupLayers(slot), 0) << slot;
            }
            // Both registries have to be empty. A hot spot left behind would let an invisible
            // button react to the pointer.
            EXPECT_TRUE(WidgetIds().empty());
            EXPECT_EQ(EnabledHotSpots(), 0);
            show.post(*harness_);
            EXPECT_TRUE(g_SysMessage.IsWindowVisible());
            EXPECT_TRUE(GroupShown(GROUP_MESSAGE_TEXT));
            EXPECT_TRUE(BarRegisteredAndHit());
            EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
        }
    }
}

TEST_F(PlayInputTest, HiddenWindowTakesNoAdvanceAndEscOrQOnlyShowIt) {
    struct Row {
        Input input;
        // Whether the input brings the window back. In either case the story stays on its line, no
        // question opens and no skip or auto begins, although Esc, Q, A and P do those things
        // while the window is visible.
        bool shows;
    };
    const Row rows[] = {{LeftClickOnNothing(), false},
                        {Key("Esc", plat::VK_ESCAPE), true},
                        {Key("Q", 'Q'), true},
                        {Key("A", 'A'), false},
                        {Key("P", 'P'), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input.name);
        NewGame();
        RightClick().post(*harness_);
        ASSERT_FALSE(g_SysMessage.IsWindowVisible());
        row.input.post(*harness_);
        EXPECT_EQ(g_SysMessage.IsWindowVisible(), row.shows);
        EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
        EXPECT_EQ(State(), PLAYSTATE_RUNNING);
        EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
        EXPECT_FALSE(g_SysAnime.IsActive(kIndicatorSlot));
    }
}

TEST_F(PlayInputTest, QuitAndTitleQuestionsAskOrAnswerAtOnce) {
    struct Row {
        const char* name;
        bool title;  // Q or the title button; else Esc
        bool button;
        // Any number but 0 makes the record count as a replay here. That turns the question into
        // CONFIRM_END_REPLAY, and the way out leads to STAGE_MEMORY in place of the title.
        int32_t replay;
        uint8_t confirm;
        int32_t boxType;  // -1: none, answered at once
        int32_t target;   // of the request when answered at once
    };
    const Row rows[] = {
        {"Esc, asking", false, false, 0, 1, CONFIRM_QUIT, 0},
        {"Q, asking", true, false, 0, 1, CONFIRM_TO_TITLE, 0},
        {"title button, asking", true, true, 0, 1, CONFIRM_TO_TITLE, 0},
        {"Q in a replay, asking", true, false, 3, 1, CONFIRM_END_REPLAY, 0},
        {"title button in a replay, asking", true, true, 3, 1, CONFIRM_END_REPLAY, 0},
        {"Q, no questions", true, false, 0, 0, -1, STAGE_TITLE},
        {"title button in a replay, no questions", true, true, 3, 0, -1, STAGE_MEMORY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NewGame();
        // Set after NewGame, so that it lands in the record of the game now running.
        g_SysSave.GetCurrentRecord()->replayScene = row.replay;
        g_SysConfig.GetData().confirmDialogs = row.confirm;
        if (row.button) {
            Button("title", BAR_TITLE).post(*harness_);
        } else {
            harness_->Press(row.title ? 'Q' : plat::VK_ESCAPE);
        }
        if (row.boxType >= 0) {
            // The state tells quitting from leaving for the title, but it is the same for a normal
            // game and a replay. The type of the box is what separates those two.
            EXPECT_EQ(State(), row.title ? PLAYSTATE_CONFIRM_TITLE : PLAYSTATE_CONFIRM_QUIT);
            EXPECT_EQ(g_SystemMessageBox.GetType(), row.boxType);
            harness_->Press(plat::VK_ESCAPE);  // No
            continue;
        }
        EXPECT_EQ(State(), PLAYSTATE_LEAVING);
        EXPECT_EQ(Mode(), PLAYMODE_RUN);
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), row.target);
        EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_PLAY);
        // The input only files a request. 40 frames, or 400 ms, give the change of screen time to
        // finish.
        harness_->Run(40);
        EXPECT_EQ(g_SysMain.GetStageIndex(), row.target);
        // The argument in the log is the code the new screen was entered with, which lets it know
        // that the play screen sent the player there.
        EXPECT_TRUE(Logged(std::to_string(row.target) + ".Enter(6)"));
        g_SysSave.GetCurrentRecord()->replayScene = 0;
    }
}

// Unlike the way to the title, quitting files no request and has no state of leaving to pass
// through, so the stage has changed by the time the key press returns.
TEST_F(PlayInputTest, EscWithoutQuestionsEndsTheProgram) {
    NewGame();
    g_SysConfig.GetData().confirmDialogs = 0;
    harness_->Press(plat::VK_ESCAPE);
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT);  // an immediate switch
    EXPECT_EQ(harness_->Run(5), 1);                    // the loop ends at its next pass
    EXPECT_EQ(harness_->Finish(), 0);
}

TEST_F(PlayInputTest, SkipAndAutoTurnOnByKeyAndButton) {
    const struct {
        Input input;
        int32_t mode;
    } rows[] = {{Key("A", 'A'), PLAYMODE_AUTO},
                {Button("auto button", BAR_AUTO), PLAYMODE_AUTO},
                {Key("P", 'P'), PLAYMODE_SKIP},
                {Button("skip button", BAR_SKIP), PLAYMODE_SKIP}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input.name);
        NewGame();
        row.input.post(*harness_);
        EXPECT_EQ(Mode(), row.mode);
        if (row.mode == PLAYMODE_AUTO) {
            EXPECT_TRUE(Play()->IsAutoWaitArmed());
            // autoSpeed 50 gives 2000 ms, counted from the input because the line is already
            // whole. The exact match relies on a clock that stands still between the press and
            // this reading.
            EXPECT_EQ(Play()->GetAutoDueTime(), plat::timeGetTime() + 2000u);
        }
        EXPECT_TRUE(g_SysAnime.IsActive(kIndicatorSlot));
        // The input that switched the mode on must be used up, since any further input would end
        // the mode again.
        EXPECT_FALSE(g_InputControl.HasCode());
        // Any input ends either at once.
        harness_->Press('Z');
        EXPECT_FALSE(g_SysAnime.IsActive(kIndicatorSlot));
        EXPECT_EQ(GroupLayers(kIndicatorGroup), 0);
    }
}

TEST_F(PlayInputTest, ScreensOpenByKeyAndButtonAndReplaysRefuseSome) {
    struct Row {
        Input input;
        int32_t target;
        // The row's action is closed to replays: its key then does nothing, and its button is
        // missing from the bar.
        bool refusedInReplay;
        // Whether the row is run through to the probe screen. It is true for the key rows and
        // false for the button rows, and the check for a missing button below uses it to tell them
        // apart.
        bool runSwitch;
    };
    const Row rows[] = {
        {Key("S", 'S'), STAGE_SAVE, true, true},
        {Key("L", 'L'), STAGE_LOAD, true, true},
        {Key("C", 'C'), STAGE_CONFIG, false, true},
        {Key("V", 'V'), STAGE_SOUND, false, true},
        {Key("Y", 'Y'), STAGE_FLOW, true, true},
        {Key("O", 'O'), STAGE_DICWORD, true, true},
        {Button("save", BAR_SAVE), STAGE_SAVE, true, false},
        {Button("load", BAR_LOAD), STAGE_LOAD, true, false},
        {Button("config", BAR_CONFIG), STAGE_CONFIG, false, false},
        {Button("sound", BAR_SOUND), STAGE_SOUND, false, false},
        {Button("flow", BAR_FLOW), STAGE_FLOW, true, false},
        {Button("dictionary", BAR_DICWORD), STAGE_DICWORD, true, false},
    };
    for (bool replay : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.input.name) + (replay ? " in a replay" : ""));
            NewGame();
            g_SysSave.GetCurrentRecord()->replayScene = replay ? 3 : 0;
            // NewGame built the bar before the replay number was set, so it has to be built again
            // to match.
            g_SysMessage.CreateButtons(0);  // the bar of a replay
            const bool refused = replay && row.refusedInReplay;
            if (refused && !row.runSwitch) {
                EXPECT_FALSE(HasWidget(row.target == STAGE_SAVE   ? BAR_SAVE
                                       : row.target == STAGE_LOAD ? BAR_LOAD
                                       : row.target == STAGE_FLOW ? BAR_FLOW
                                                                  : BAR_DICWORD));
                continue;  // the replay's bar has no such button
            }
            row.input.post(*harness_);
            if (refused) {
                EXPECT_EQ(State(), PLAYSTATE_RUNNING);
                // STAGE_PLAY is what the last request, the one for this screen, left behind.
                // Finding it unchanged shows that nothing new was asked for.
                EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
                continue;
            }
            EXPECT_EQ(State(), PLAYSTATE_LEAVING);
            EXPECT_EQ(g_SysMain.GetRequestedTarget(), row.target);
            EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_PLAY);
            // Leaving clears the hover and the cursor and locks the bar, so an input that comes
            // late finds nothing to act on.
            EXPECT_EQ(Play()->GetHoveredId(), -1);
            EXPECT_EQ(Play()->GetCursorId(), -1);
            EXPECT_FALSE(g_UserInterface.IsActive(BAR_LOG));  // locked
            harness_->Press('Z');                             // ignored while leaving
            EXPECT_EQ(g_SysMain.GetRequestedTarget(), row.target);
            if (row.runSwitch && !replay) {
                // Cleared so that an entry from an earlier row cannot pass for this row's arrival.
                log_.clear();
                harness_->Run(40);
                EXPECT_EQ(g_SysMain.GetStageIndex(), row.target);
                EXPECT_TRUE(Logged(std::to_string(row.target) + ".Enter(6)"));
            }
            g_SysSave.GetCurrentRecord()->replayScene = 0;
        }
    }
}

TEST_F(PlayInputTest, AnyOtherKeyHoversTheWidgetUnderThePointer) {
    NewGame();
    int x = 0;
    int y = 0;
    ASSERT_TRUE(harness_->WidgetCentre(BAR_SOUND, x, y));
    // The pointer moves without a message: only the key takes the hover.
    harness_->Move(x, y, false);
    ASSERT_EQ(Play()->GetHoveredId(), -1);  // not dispatched yet
    plat::MSG msg;
    // Takes the mouse messages out of the queue while the pointer keeps its new position. If the
    // hover changes after this, the key press itself must have looked up what lies under the
    // pointer.
    while (plat::PeekMessageA(&msg, nullptr, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST,
                              plat::PM_REMOVE)) {
    }
    harness_->Press('Z');
    EXPECT_EQ(Play()->GetHoveredId(), BAR_SOUND);
    EXPECT_EQ(Play()->GetCursorId(), BAR_SOUND);
    EXPECT_EQ(State(), PLAYSTATE_RUNNING);
    EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
}

// Gives an effect wait something to wait for: a visible scene layer that takes 300 ms, about 30
// frames, to fade out.
void PutBusyScene() {
    LayerRecord r{};
    r.layer = LAYER_BACKGROUND;
    r.group = GROUP_SCENE;
    r.width = 16;
    r.height = 16;
    r.alpha = 1.0f;
    r.visible = 1;
    g_2DLayerControl.SetLayer(r);
    g_2DLayerControl.FadeOutLayer(LAYER_BACKGROUND, 300, true);
}

TEST_F(PlayInputTest, WaitsAndRunsEndByAnyInputAndOtherModesIgnoreIt) {
    struct Row {
        int32_t mode;
        int32_t after;  // right after the key
        int lines;      // shown by the key
    };
    // A key ends a skip by showing one more line and waiting there, hence the 1. Auto falls back
    // to waiting on the line already shown. The modes whose two values are equal take no notice of
    // the key.
    const Row rows[] = {
        {PLAYMODE_KEY_WAIT, PLAYMODE_RUN, 0},
        {PLAYMODE_MOVIE_WAIT, PLAYMODE_RUN, 0},
        {PLAYMODE_SKIP, PLAYMODE_TEXT_WAIT, 1},
        {PLAYMODE_AUTO, PLAYMODE_TEXT_WAIT, 0},
        {PLAYMODE_RUN, PLAYMODE_RUN, 0},
        {PLAYMODE_EFFECT_WAIT, PLAYMODE_EFFECT_WAIT, 0},
        {PLAYMODE_EFFECT_WAIT_SKIP_STOP, PLAYMODE_EFFECT_WAIT_SKIP_STOP, 0},
        {PLAYMODE_EFFECT_WAIT_AUTO, PLAYMODE_EFFECT_WAIT_AUTO, 0},
        {PLAYMODE_SLEEP, PLAYMODE_SLEEP, 0},
        {PLAYMODE_ANIME_STAGE, PLAYMODE_ANIME_STAGE, 0},
        {PLAYMODE_ANIME_STAGE_SKIP, PLAYMODE_ANIME_STAGE_SKIP, 0},
        {PLAYMODE_ANIME_STAGE_SLEEP, PLAYMODE_ANIME_STAGE_SLEEP, 0},
        {PLAYMODE_ANIME_STAGE_SLEEP_SKIP, PLAYMODE_ANIME_STAGE_SLEEP_SKIP, 0},
    };
    NewGame();
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode));
        RQStagePlay* play = Play();
        // Init clears what the last row left, and the state and the mode are then set by hand, so
        // a row needs no script that leads to its mode.
        play->Init();
        play->SetPlayState(PLAYSTATE_RUNNING);
        play->SetMode(row.mode);
        ASSERT_EQ(Mode(), row.mode);
        // The mark is started for every mode, even those that would not show one, so the check
        // below can tell the modes that remove it from those that leave it alone.
        g_SysAnime.StartAnime("SkipAnime", 105, 654, 126, 36, kIndicatorSlot, false, 1.0);
        // The name is filled in for every row for the same reason: ending a movie wait has to
        // empty it, and the other modes must not touch it. Four letters and the closing zero fit
        // in the 8 bytes.
        std::snprintf(g_SysSave.GetCurrentRecord()->movieName.data(), 8, "mv01");
        const int before = g_SysMessage.CountBacklogEntries();
        harness_->Press('Z');
        EXPECT_EQ(Mode(), row.after);
        // Modes that ignore the key get a click and a turn of the wheel as well, which must
        // neither change the mode nor open the backlog.
        if (row.after == row.mode) {
            LeftClickOnNothing().post(*harness_);
            WheelUp().post(*harness_);
            EXPECT_EQ(Mode(), row.mode);
        }
        EXPECT_EQ(g_SysMessage.CountBacklogEntries() - before, row.lines);
        EXPECT_EQ(g_SysSave.GetCurrentRecord()->movieName[0] == '\0',
                  row.mode == PLAYMODE_MOVIE_WAIT);
        // Skip and auto lose their mark as they stop; the other modes leave it.
        const bool stopped = row.mode == PLAYMODE_SKIP || row.mode == PLAYMODE_AUTO;
        EXPECT_EQ(g_SysAnime.IsActive(kIndicatorSlot), !stopped);
        EXPECT_EQ(State(), PLAYSTATE_RUNNING);
        g_SysAnime.StopAnime(kIndicatorSlot);
    }
}

TEST_F(PlayInputTest, KeyDuringAnEffectWhileSkippingStopsTheSkipAfterTheEffect) {
    NewGame();
    // Unread lines are skipped too, so the skip cannot stop by itself at the next line. Only the
    // key is left as a reason.
    g_SysConfig.GetData().skipUnread = 1;
    const int before = g_SysMessage.CountBacklogEntries();
    PutBusyScene();
    Play()->SetMode(PLAYMODE_SKIP);
    // SetMode looks at the mode it replaces: an effect wait asked for during a skip becomes
    // PLAYMODE_EFFECT_WAIT_SKIP. The two calls therefore have to come in this order.
    Play()->SetMode(PLAYMODE_EFFECT_WAIT);
    ASSERT_EQ(Mode(), PLAYMODE_EFFECT_WAIT_SKIP);
    harness_->Press('Z');
    EXPECT_EQ(Mode(), PLAYMODE_EFFECT_WAIT_SKIP_STOP);
    // The fade needs about 30 frames. The limit of 100 keeps a wait that never ends from hanging
    // the test.
    for (int frame = 0; frame < 100 && Mode() == PLAYMODE_EFFECT_WAIT_SKIP_STOP; ++frame) {
        harness_->Run(1);
    }
    EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    EXPECT_EQ(g_SysMessage.CountBacklogEntries() - before, 1);  // one run after the effect
}

TEST_F(PlayInputTest, LeavingStateIgnoresEveryInput) {
    NewGame();
    // Only the state is set, with no request behind it, so STAGE_PLAY is still the target and any
    // other value below must come from the input.
    Play()->SetPlayState(PLAYSTATE_LEAVING);
    for (const Input& in : {Key("Enter", plat::VK_RETURN), Key("Esc", plat::VK_ESCAPE),
                            Key("S", 'S'), LeftClickOnNothing(), RightClick(), WheelUp()}) {
        SCOPED_TRACE(in.name);
        in.post(*harness_);
        EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
        EXPECT_EQ(State(), PLAYSTATE_LEAVING);
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
        EXPECT_TRUE(g_SysMessage.IsWindowVisible());
        EXPECT_EQ(Play()->GetHoveredId(), -1);
    }
}

TEST_F(PlayInputTest, ChoiceClickJumpsToItsOptionAndLogsIt) {
    ToChoice();
    const int before = g_SysMessage.CountBacklogEntries();
    // Buttons are numbered by what is shown and not by the script. With the first option off,
    // FIRST + 0 is the second case and FIRST + 1 the third, so the story has to jump to the third
    // one's line.
    ASSERT_TRUE(harness_->ClickWidget(CHOICE_BUTTON_FIRST + 1));
    EXPECT_EQ(Mode(), PLAYMODE_RUN);
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), before + 1);
    const BacklogEntry& e = g_SysMessage.GetBacklogEntry(0);
    EXPECT_EQ(e.text, Sjis("選択：さん"));
    EXPECT_TRUE(e.name.empty());
    EXPECT_TRUE(e.voice.empty());
    // -1 stands for no choice being up, which the arrow test also uses for its row without
    // choices.
    EXPECT_EQ(g_SysSelect.GetShownCount(), -1);
    EXPECT_EQ(g_SysSelect.GetOptionCount(), -1);
    EXPECT_EQ(GroupLayers(GROUP_CHOICE_TEXT), 0);
    EXPECT_TRUE(BarRegisteredAndHit());
    EXPECT_FALSE(HasWidget(CHOICE_BUTTON_FIRST));
    harness_->Run(1);
    EXPECT_TRUE(EntryHas(0, "選んだ三"));
}

TEST_F(PlayInputTest, ChoiceWhileSkippingGoesOnSkippingOnlyWhenSetTo) {
    for (uint8_t after : {1, 0}) {
        SCOPED_TRACE(after);
        ToChoice();
        g_SysConfig.GetData().skipAfterChoice = after;
        // Sets by hand the mode that a skip ends in when it meets a choice. The Enter below then
        // picks the hovered button, which is the script's second option.
        Play()->SetMode(PLAYMODE_SELECT_SKIP);
        HoverWidget(CHOICE_BUTTON_FIRST);
        harness_->Press(plat::VK_RETURN);
        EXPECT_EQ(Mode(), after == 1 ? PLAYMODE_SKIP : PLAYMODE_RUN);
        EXPECT_EQ(g_SysAnime.IsActive(kIndicatorSlot), after == 1);
        EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("選択：に"));
        g_SysAnime.StopAnime(kIndicatorSlot);
    }
}

TEST_F(PlayInputTest, ChoiceWithNoEnabledOptionIsIgnored) {
    ToChoice();
    // The options are switched off after the menu was drawn, so its two buttons can still be
    // clicked although no option answers to them. Such a click must leave the choice, the backlog
    // and the stored marks as they were and add one line to the diagnostics.
    g_SysSave.GetCurrentRecord()->choiceEnabled.fill(0);
    const int before = g_SysMessage.CountBacklogEntries();
    const size_t lines = harness_->DiagnosticLines().size();
    const auto marks = g_SysConfig.GetData().choiceMarks;
    ASSERT_TRUE(harness_->ClickWidget(CHOICE_BUTTON_FIRST));
    EXPECT_EQ(Mode(), PLAYMODE_SELECT);
    EXPECT_EQ(g_SysSelect.GetShownCount(), 2);
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), before);
    EXPECT_EQ(Play()->GetHoveredId(), CHOICE_BUTTON_FIRST);
    EXPECT_EQ(g_SysConfig.GetData().choiceMarks, marks);
    EXPECT_FALSE(g_InputControl.HasCode());
    const std::vector<std::string> after = harness_->DiagnosticLines();
    ASSERT_EQ(after.size(), lines + 1);
    EXPECT_NE(after.back().find("no enabled option"), std::string::npos);
    harness_->Run(5);
    EXPECT_EQ(Mode(), PLAYMODE_SELECT);
}

TEST_F(PlayInputTest, ArrowsWrapOverTheShownChoicesOnly) {
    ToChoice();
    for (int32_t shown = 0; shown <= 6; ++shown) {
        SCOPED_TRACE("shown " + std::to_string(shown));
        // The counts are set directly, which allows sizes the story does not have. 0 is passed as
        // -1, the value for no choice.
        g_SysSelect.SetCounts(shown == 0 ? -1 : shown, shown == 0 ? -1 : shown);
        // Choice buttons begin at id 13, so with three shown they are 13 to 15, and 12 + 3 gives
        // the last one.
        const int32_t last = 12 + shown;
        // Starts each first press from a cursor of -1. From there Up goes to the last choice and
        // Down to the first, or nowhere when none is shown.
        auto from = [&](bool down) {
            PointAtNothing();  // the cursor to -1
            harness_->Press(down ? plat::VK_DOWN : plat::VK_UP);
        };
        from(false);
        EXPECT_EQ(Play()->GetCursorId(), shown == 0 ? -1 : last) << "up from -1";
        from(true);
        EXPECT_EQ(Play()->GetCursorId(), shown == 0 ? -1 : 13) << "down from -1";
        if (shown == 0) {
            continue;
        }
        harness_->Press(plat::VK_UP);
        EXPECT_EQ(Play()->GetCursorId(), last) << "up from 13";
        EXPECT_EQ(Play()->GetHoveredId(), last);
        harness_->Press(plat::VK_DOWN);
        EXPECT_EQ(Play()->GetCursorId(), 13) << "down from last";
        harness_->Press(plat::VK_DOWN);
        // With one choice, first and last are the same button, so Down wraps from 13 back to 13.
        // With more it goes on to 14.
        EXPECT_EQ(Play()->GetCursorId(), shown == 1 ? 13 : 14) << "down from 13";
        harness_->Press(plat::VK_UP);
        EXPECT_EQ(Play()->GetCursorId(), 13) << "up back";
    }
}

TEST_F(PlayInputTest, ChoiceModeIgnoresTheTextControls) {
    // Wheel up is left out because it does open the list during a choice, as a test below shows,
    // while the bar's log button does nothing there.
    const Input inputs[] = {WheelDown(),
                            RightClick(),
                            Key("Space", plat::VK_SPACE),
                            Key("A", 'A'),
                            Key("P", 'P'),
                            Key("R", 'R'),
                            Button("skip", BAR_SKIP),
                            Button("auto", BAR_AUTO),
                            Button("voice", BAR_VOICE),
                            Button("log", BAR_LOG),
                            Button("hide", BAR_HIDE)};
    // One menu serves every row, since none of these inputs may change it.
    ToChoice();
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        in.post(*harness_);
        EXPECT_EQ(Mode(), PLAYMODE_SELECT);
        EXPECT_EQ(State(), PLAYSTATE_RUNNING);
        EXPECT_EQ(g_SysSelect.GetShownCount(), 2);
        EXPECT_TRUE(g_SysMessage.IsWindowVisible());
        EXPECT_FALSE(g_SysAnime.IsActive(kIndicatorSlot));
        EXPECT_GT(GroupLayers(GROUP_CHOICE_TEXT), 0);
    }
}

TEST_F(PlayInputTest, ChoiceModeOpensScreensAndQuestionsAsInTextWait) {
    struct Row {
        Input input;
        int32_t state;
        // STAGE_PLAY where the input only opens a question, because no screen is asked for before
        // the answer.
        int32_t target;
    };
    const Row rows[] = {
        {Key("Esc", plat::VK_ESCAPE), PLAYSTATE_CONFIRM_QUIT, STAGE_PLAY},
        {Key("Q", 'Q'), PLAYSTATE_CONFIRM_TITLE, STAGE_PLAY},
        {Key("S", 'S'), PLAYSTATE_LEAVING, STAGE_SAVE},
        {Button("save", BAR_SAVE), PLAYSTATE_LEAVING, STAGE_SAVE},
        {Button("load", BAR_LOAD), PLAYSTATE_LEAVING, STAGE_LOAD},
        {Button("config", BAR_CONFIG), PLAYSTATE_LEAVING, STAGE_CONFIG},
        {Button("sound", BAR_SOUND), PLAYSTATE_LEAVING, STAGE_SOUND},
        {Button("flow", BAR_FLOW), PLAYSTATE_LEAVING, STAGE_FLOW},
        {Button("dictionary", BAR_DICWORD), PLAYSTATE_LEAVING, STAGE_DICWORD},
        {Button("title", BAR_TITLE), PLAYSTATE_CONFIRM_TITLE, STAGE_PLAY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input.name);
        ToChoice();
        row.input.post(*harness_);
        EXPECT_EQ(State(), row.state);
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), row.target);
        // Answers the open question, so that the next row does not start its game with a box still
        // up.
        if (row.state != PLAYSTATE_LEAVING) {
            harness_->Press(plat::VK_ESCAPE);  // No
        }
    }
}

TEST_F(PlayInputTest, ListOpenedFromAChoiceGivesTheChoicesBack) {
    ToChoice();
    g_SysConfig.GetData().backlogView = 1;  // the wheel always opens the list
    WheelUp().post(*harness_);
    EXPECT_EQ(State(), PLAYSTATE_LOG_OPEN);
    // The list takes the choices off the screen, so closing it has to draw them and register their
    // buttons again, which is what the checks below look for.
    EXPECT_EQ(GroupLayers(GROUP_CHOICE_TEXT), 0);
    harness_->Run(1);
    harness_->Press(plat::VK_ESCAPE);
    EXPECT_EQ(State(), PLAYSTATE_RESUME);
    EXPECT_EQ(Mode(), PLAYMODE_SELECT);
    EXPECT_TRUE(HasWidget(CHOICE_BUTTON_FIRST));
    EXPECT_TRUE(HasWidget(CHOICE_BUTTON_FIRST + 1));
    EXPECT_GT(GroupLayers(GROUP_CHOICE_TEXT), 0);
    // During a choice the message text stays away. In text wait, closing the list draws the line
    // again instead.
    EXPECT_EQ(GroupLayers(GROUP_MESSAGE_TEXT), 0);
    EXPECT_TRUE(BarRegisteredAndHit());
    // Picking an option proves that the restored buttons work and are not merely drawn.
    ASSERT_TRUE(harness_->Choose(0));
}

TEST_F(PlayInputTest, QuestionsAnswerByClickKeysAndCursor) {
    // Yes.
    struct YesRow {
        const char* name;
        bool quit;
        bool enter;
        int32_t replay;
        int32_t target;
    };
    const YesRow yes[] = {
        {"quit, click", true, false, 0, STAGE_QUIT},
        {"quit, Enter", true, true, 0, STAGE_QUIT},
        {"title, click", false, false, 0, STAGE_TITLE},
        {"title, Enter", false, true, 0, STAGE_TITLE},
        {"end of replay, click", false, false, 3, STAGE_MEMORY},
    };
    for (const YesRow& row : yes) {
        SCOPED_TRACE(row.name);
        NewGame();
        g_SysSave.GetCurrentRecord()->replayScene = row.replay;
        harness_->Press(row.quit ? plat::VK_ESCAPE : 'Q');
        ASSERT_NE(g_SystemMessageBox.GetType(), -1);
        if (row.enter) {
            HoverWidget(DIALOG_YES);
            harness_->Press(plat::VK_RETURN);
        } else {
            ASSERT_TRUE(harness_->ClickWidget(DIALOG_YES));
        }
        EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
        if (row.quit) {
            EXPECT_EQ(GroupLayers(GROUP_DIALOG), 0);
            EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_QUIT);
            EXPECT_EQ(harness_->Finish(), 0);
            return;  // the program has ended: the last row
        }
        EXPECT_EQ(State(), PLAYSTATE_LEAVING);
        EXPECT_EQ(Mode(), PLAYMODE_RUN);
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), row.target);
        EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_PLAY);
        g_SysSave.GetCurrentRecord()->replayScene = 0;
    }
}

TEST_F(PlayInputTest, QuestionNoRebuildsTheWindowAndArrowsMoveBetweenTheAnswers) {
    const Input noes[] = {Button("No", DIALOG_NO), RightClick(), Key("Esc", plat::VK_ESCAPE)};
    // One game for all six rounds: a No has to restore the screen so well that the next question
    // can be asked from it.
    NewGame();
    for (bool quit : {true, false}) {
        for (const Input& no : noes) {
            SCOPED_TRACE(std::string(quit ? "quit " : "title ") + no.name);
            harness_->Press(quit ? plat::VK_ESCAPE : 'Q');
            ASSERT_EQ(State(), quit ? PLAYSTATE_CONFIRM_QUIT : PLAYSTATE_CONFIRM_TITLE);
            // A locked bar button takes no click.
            ASSERT_TRUE(harness_->ClickWidget(BAR_SAVE));
            EXPECT_EQ(State(), quit ? PLAYSTATE_CONFIRM_QUIT : PLAYSTATE_CONFIRM_TITLE);
            EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
            // Left goes to Yes and Right to No, and the third step checks the way back. Visual
            // state 1 is the look of the answer under the cursor.
            for (int32_t expected : {DIALOG_YES, DIALOG_NO, DIALOG_YES}) {
                harness_->Press(expected == DIALOG_NO ? plat::VK_RIGHT : plat::VK_LEFT);
                EXPECT_EQ(Play()->GetCursorId(), expected);
                EXPECT_EQ(g_UserInterface.GetVisualState(expected), 1);
            }
            no.post(*harness_);
            EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
            // The box is gone as soon as No is given, but the play screen first passes through
            // PLAYSTATE_BUILD and needs one frame to be running again. Closing a backlog view goes
            // through PLAYSTATE_RESUME instead.
            EXPECT_EQ(State(), PLAYSTATE_BUILD);
            EXPECT_EQ(GroupLayers(GROUP_DIALOG), 0);
            harness_->Run(1);
            EXPECT_EQ(State(), PLAYSTATE_RUNNING);
            EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
            EXPECT_TRUE(BarRegisteredAndHit());
        }
    }
}

// The list over 16 lines, state 14.
class PlayListTest : public PlayInputTest {
protected:
    void OpenList() {
        NewGame();
        for (int i = 0; i < 15; ++i) {
            // The arguments are the voice, the speaker and the text. With no voice given, the rows
            // have no voice buttons. Together with the story's first line this makes 16 entries.
            g_SysMessage.AddBacklogEntry(nullptr, nullptr, Sjis("「過去の行」").c_str());
        }
        harness_->Press(plat::VK_UP);
        // This frame takes the screen from PLAYSTATE_LOG_OPEN to the open list, which is the state
        // these tests work in.
        harness_->Run(1);
        ASSERT_EQ(State(), PLAYSTATE_LOG_LIST);
        // The scroll test goes up three steps from 0, and the highest value is steps - 1, so at
        // least 4 steps are needed for it to reach 3.
        ASSERT_GT(g_SysMessage.GetScrollSteps(), 3);
    }
    // 0 is the newest end of the list, and the value grows towards the oldest entries, up to the
    // number of scroll steps less one.
    int Value() { return g_UserInterface.GetValue(LIST_SCROLL); }
    // Each row's slot number also serves as its group number, which is why slots are passed to
    // GroupLayers.
    static bool RowsDrawn() {
        for (int32_t slot = kBacklogFirstSlot; slot <= kBacklogLastSlot; ++slot) {
            if (GroupLayers(slot) > 0) {
                return true;
            }
        }
        return false;
    }
    static constexpr int kTrackX = 1240;
    static constexpr int kTrackTop = 60;  // 601 pixels down from here, clear of the arrows
};

TEST_F(PlayListTest, ScrollsByKeysWheelArrowsAndTrack) {
    OpenList();
    const int steps = g_SysMessage.GetScrollSteps();
    ASSERT_EQ(Value(), 0);
    const Input ups[] = {Key("Up", plat::VK_UP), WheelUp(), Button("up arrow", LIST_PAGE_UP)};
    const Input downs[] = {Key("Down", plat::VK_DOWN), WheelDown(),
                           Button("down arrow", LIST_PAGE_DOWN)};
    // The downward inputs come first, while the list stands at its newest end, and must not push
    // the value below 0.
    for (const Input& in : downs) {
        SCOPED_TRACE(in.name);
        in.post(*harness_);
        EXPECT_EQ(Value(), 0);  // clamped
    }
    // The three ups give 1, 2 and 3, and the three downs after them 2, 1 and 0, so every input is
    // worth exactly one step.
    int expected = 0;
    for (const Input& in : ups) {
        SCOPED_TRACE(in.name);
        in.post(*harness_);
        EXPECT_EQ(Value(), ++expected);
        EXPECT_TRUE(RowsDrawn());
    }
    for (const Input& in : downs) {
        SCOPED_TRACE(in.name);
        in.post(*harness_);
        EXPECT_EQ(Value(), --expected);
    }
    // The top of the track is the oldest end.
    harness_->ClickAt(1240, kTrackTop + 1);
    EXPECT_EQ(Value(), steps - 1);
    // The list already stands at its oldest end, so one more Up has to leave the value where it
    // is.
    harness_->Press(plat::VK_UP);
    EXPECT_EQ(Value(), steps - 1);
    EXPECT_EQ(State(), PLAYSTATE_LOG_LIST);
}

TEST_F(PlayListTest, ClosesByBackButtonRightClickEscAndRight) {
    const Input closers[] = {Button("back", LIST_BACK), RightClick(), Key("Esc", plat::VK_ESCAPE),
                             Key("Right", plat::VK_RIGHT)};
    for (const Input& in : closers) {
        SCOPED_TRACE(in.name);
        OpenList();
        in.post(*harness_);
        EXPECT_EQ(State(), PLAYSTATE_RESUME);
        EXPECT_EQ(GroupLayers(GROUP_BACKLOG), 0);
        // The frame of the list and its rows lie in different groups, so both are checked.
        for (int32_t slot = kBacklogFirstSlot; slot <= kBacklogLastSlot; ++slot) {
            EXPECT_EQ(GroupLayers(slot), 0) << slot;
        }
        EXPECT_TRUE(g_SysMessage.IsWindowVisible());
        EXPECT_GT(GroupLayers(GROUP_MESSAGE_TEXT), 0);  // the line drawn again
        EXPECT_TRUE(BarRegisteredAndHit());
        // Esc and the right click must do no more than close the list, although Esc would ask
        // about quitting if the play screen took it as well.
        EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
        harness_->Run(1);
        EXPECT_EQ(State(), PLAYSTATE_RUNNING);
        EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    }
}

TEST_F(PlayListTest, DraggingTheScrollbarMovesTheListUntilRelease) {
    OpenList();
    const int steps = g_SysMessage.GetScrollSteps();
    // 60 + 590 is 650, near the lower end of the track, where the value is 0. Pressing the button
    // there must not move the list.
    const int bottom = kTrackTop + 590;
    harness_->Move(1240, bottom, false);
    harness_->ButtonDown(1, 1240, bottom);
    harness_->Dispatch();
    EXPECT_EQ(Value(), 0);
    harness_->Move(1240, bottom - 10, true);  // the first move only starts the drag
    harness_->Dispatch();
    EXPECT_TRUE(Play()->IsDragging());
    EXPECT_EQ(Play()->GetHoveredId(), LIST_SCROLL);
    harness_->Move(1240, kTrackTop + 1, true);  // up to the top, the oldest end
    harness_->Dispatch();
    EXPECT_TRUE(Play()->IsDragging());
    EXPECT_EQ(Value(), steps - 1);
    harness_->Move(600, 300, true);  // off the bar: the drag keeps its hover
    harness_->Dispatch();
    EXPECT_EQ(Play()->GetHoveredId(), LIST_SCROLL);
    // The release comes far from the bar at a point without a widget, so the hover held during the
    // drag has to drop to -1 and not stay on the scrollbar.
    harness_->ButtonUp(1, 600, 300);
    harness_->Dispatch();
    EXPECT_FALSE(Play()->IsDragging());
    EXPECT_EQ(Play()->GetHoveredId(), -1);
    EXPECT_EQ(Play()->GetCursorId(), -1);
    EXPECT_FALSE(g_InputControl.HasCode());
    EXPECT_EQ(State(), PLAYSTATE_LOG_LIST);
}

TEST_F(PlayListTest, DragLeftOverAfterClosingDrawsNoRowsOverThePlayScreen) {
    OpenList();
    harness_->Move(1240, 600, false);
    harness_->ButtonDown(1, 1240, 600);
    harness_->Move(1240, 500, true);
    // Two moves are needed, as the first one with the button held only starts the drag.
    harness_->Move(1240, 400, true);
    harness_->Dispatch();
    ASSERT_TRUE(Play()->IsDragging());
    // Esc closes the list with the button still held; the moves come before any release.
    harness_->KeyDown(plat::VK_ESCAPE);
    harness_->Dispatch();
    ASSERT_EQ(State(), PLAYSTATE_RESUME);
    // The hover is taken from the pointer again, over the bar's absence: no longer the scrollbar.
    EXPECT_NE(Play()->GetHoveredId(), LIST_SCROLL);
    // Moves with the button still held reach the screen after the list has closed. They have to
    // end the drag, because scrolling now would draw the rows over the play screen.
    harness_->Move(1240, 300, true);
    harness_->Move(1240, 200, true);
    harness_->Dispatch();
    EXPECT_FALSE(Play()->IsDragging());
    for (int32_t slot = kBacklogFirstSlot; slot <= kBacklogLastSlot; ++slot) {
        EXPECT_EQ(GroupLayers(slot), 0) << slot;
    }
    for (int id = 0; id < kBarButtonCount; ++id) {
        EXPECT_TRUE(HasWidget(id)) << id;
    }
    harness_->KeyUp(plat::VK_ESCAPE);
    harness_->Dispatch();
}

TEST_F(PlayInputTest, KeysBeforeTheListsFirstFrameStayInTheList) {
    NewGame();
    // Both keys are queued before a single Dispatch, so no frame runs between them. In text wait S
    // would ask for the save screen, but Up has already opened the list by the time it is handled.
    harness_->KeyDown(plat::VK_UP);
    harness_->KeyUp(plat::VK_UP);
    harness_->KeyDown('S');
    harness_->KeyUp('S');
    harness_->Dispatch();  // one pass: the list is in state 13 when S arrives
    EXPECT_EQ(State(), PLAYSTATE_LOG_OPEN);
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
    EXPECT_TRUE(HasWidget(LIST_BACK));
    harness_->Run(1);
    EXPECT_EQ(State(), PLAYSTATE_LOG_LIST);
}

TEST_F(PlayInputTest, OneEntryViewStaysInsideItsEntries) {
    struct Row {
        int entries;
        std::vector<int32_t> indices;  // after Up x 3, Down x 3
    };
    // The indices stay between 0 and entries - 1. With three entries Up gives 1, 2 and 2 again,
    // and Down gives 1, 0 and 0 again. With five, three Ups do not reach the end, so Down retraces
    // 2, 1, 0.
    const Row rows[] = {
        {0, {0, 0, 0, 0, 0, 0}},
        {1, {0, 0, 0, 0, 0, 0}},
        {3, {1, 2, 2, 1, 0, 0}},
        {5, {1, 2, 3, 2, 1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.entries) + " entries");
        NewGame();
        g_SysConfig.GetData().backlogView = 1;
        // Drops the story's own line, so that the backlog holds exactly the row's number of
        // entries.
        g_SysMessage.ClearBacklog();
        for (int i = 0; i < row.entries; ++i) {
            g_SysMessage.AddBacklogEntry(nullptr, nullptr, Sjis("「行」").c_str());
        }
        // This Up opens the view on entry 0 and is not among the six presses that the row lists.
        harness_->Press(plat::VK_UP);
        ASSERT_EQ(State(), PLAYSTATE_LOG_PAGE);
        for (size_t i = 0; i < row.indices.size(); ++i) {
            // Removes the drawn entry first, so a layer found after the key proves that the key
            // drew it. Even a press that cannot move draws the entry again, and with no entries
            // nothing is drawn.
            g_2DLayerControl.RemoveGroup(kBacklogFirstSlot);
            harness_->Press(i < 3 ? plat::VK_UP : plat::VK_DOWN);
            EXPECT_EQ(Play()->GetBacklogPageIndex(), row.indices[i]) << i;
            EXPECT_EQ(GroupLayers(kBacklogFirstSlot) > 0, row.entries > 0) << i;  // drawn
        }
        // Clicks and Enter do nothing here.
        LeftClickOnNothing().post(*harness_);
        harness_->Press(plat::VK_RETURN);
        EXPECT_EQ(State(), PLAYSTATE_LOG_PAGE);
        EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    }
}

TEST_F(PlayInputTest, ClosingTheOneEntryViewRegistersTheBar) {
    // The same ways out as for the list, less the back button, since this view registers no
    // widgets.
    const Input closers[] = {RightClick(), Key("Esc", plat::VK_ESCAPE),
                             Key("Right", plat::VK_RIGHT)};
    for (const Input& in : closers) {
        SCOPED_TRACE(in.name);
        NewGame();
        g_SysConfig.GetData().backlogView = 1;
        harness_->Press(plat::VK_UP);
        ASSERT_EQ(State(), PLAYSTATE_LOG_PAGE);
        ASSERT_GT(GroupLayers(kBacklogFirstSlot), 0);
        in.post(*harness_);
        EXPECT_EQ(State(), PLAYSTATE_RESUME);
        EXPECT_EQ(GroupLayers(kBacklogFirstSlot), 0);
        EXPECT_EQ(GroupLayers(kRubySlot), 0);
        EXPECT_TRUE(BarRegisteredAndHit());
        harness_->Run(1);
        EXPECT_EQ(State(), PLAYSTATE_RUNNING);
    }
}

TEST_F(PlayInputTest, DisplaySwitchRebuildsWhatEachStateShows) {
    // Both calls are made in every state, the stage first and the box after it. Without a question
    // up, the second must add nothing: the list case below compares the complete set of widgets
    // and would show it.
    auto switched = [] {
        g_SysMain.GetStage(STAGE_PLAY)->OnScreenModeChanged();
        g_SystemMessageBox.AddButtons();
    };
    NewGame();
    // Text wait: the bar.
    g_UserInterface.RemoveAll();
    // With widgets and hot spots both wiped, the bar found afterwards can only come from the
    // rebuild.
    g_InputControl.ClearHotSpots();
    switched();
    EXPECT_TRUE(BarRegisteredAndHit());
    // A question: the bar locked, Yes and No live.
    harness_->Press(plat::VK_ESCAPE);
    ASSERT_EQ(State(), PLAYSTATE_CONFIRM_QUIT);
    switched();
    for (int id = 0; id < kBarButtonCount; ++id) {
        EXPECT_TRUE(HasWidget(id));
        // The bar has to come back locked. If it were live, its buttons could be clicked behind
        // the question.
        EXPECT_FALSE(g_UserInterface.IsActive(id)) << id;
    }
    ASSERT_TRUE(harness_->ClickWidget(DIALOG_NO));
    EXPECT_EQ(State(), PLAYSTATE_BUILD);
    harness_->Run(1);
    // The list: its controls again, at its newest end.
    for (int i = 0; i < 15; ++i) {
        g_SysMessage.AddBacklogEntry(nullptr, nullptr, Sjis("「過去の行」").c_str());
    }
    harness_->Press(plat::VK_UP);
    harness_->Run(1);
    harness_->Press(plat::VK_UP);
    // One step away from the newest end, so that the return to 0 after the switch can be seen.
    ASSERT_EQ(g_UserInterface.GetValue(LIST_SCROLL), 1);
    switched();
    EXPECT_EQ(WidgetIds(),
              (std::vector<int>{LIST_PAGE_UP, LIST_PAGE_DOWN, LIST_SCROLL, LIST_BACK}));
    EXPECT_EQ(g_UserInterface.GetValue(LIST_SCROLL), 0);
    EXPECT_GT(GroupLayers(kBacklogFirstSlot), 0);
    harness_->Press(plat::VK_ESCAPE);
    harness_->Run(1);
    // The one-entry view: nothing to rebuild.
    g_SysConfig.GetData().backlogView = 1;
    harness_->Press(plat::VK_UP);
    ASSERT_EQ(State(), PLAYSTATE_LOG_PAGE);
    switched();
    EXPECT_TRUE(WidgetIds().empty());
    EXPECT_EQ(EnabledHotSpots(), 0);
}

TEST_F(PlayInputTest, FullScreenAndWindowKeysInEveryState) {
    NewGame();
    // Goes to full screen and back, so that the next state starts in a window again. The checks
    // read the setting, which has to follow the key whatever the screen is showing.
    auto fullThenWindow = [&](const char* where) {
        SCOPED_TRACE(where);
        harness_->Press('F');
        EXPECT_EQ(g_SysConfig.GetData().screenMode, 1);
        harness_->Press('W');
        EXPECT_EQ(g_SysConfig.GetData().screenMode, 0);
    };
    fullThenWindow("text wait");
    harness_->Press(plat::VK_ESCAPE);
    fullThenWindow("question");
    // This Esc answers the question with No, and the frame after it brings the screen back to
    // running, where Up opens the list.
    harness_->Press(plat::VK_ESCAPE);
    harness_->Run(1);
    harness_->Press(plat::VK_UP);
    harness_->Run(1);
    ASSERT_EQ(State(), PLAYSTATE_LOG_LIST);
    fullThenWindow("list");
    EXPECT_TRUE(HasWidget(LIST_BACK));
    harness_->Press(plat::VK_ESCAPE);
    harness_->Run(1);
    g_SysConfig.GetData().backlogView = 1;
    harness_->Press(plat::VK_UP);
    ASSERT_EQ(State(), PLAYSTATE_LOG_PAGE);
    fullThenWindow("one-entry view");
}

// Bit 0 of a mark says that the line has been read. The other bits are masked out and do not
// count.
int ReadMarks() {
    const auto& marks = g_SysConfig.GetData().textReadMarks;
    return static_cast<int>(
        std::count_if(marks.begin(), marks.end(), [](uint8_t m) { return (m & 1) != 0; }));
}

// Frames while the mode holds, at most limit; the frames run.
int RunWhileMode(Harness& h, RQStage* play, int32_t mode, int limit) {
    // Asks for the mode before each frame, so it returns at once with 0 when the mode does not
    // hold. The limit ends the loop for a mode that never changes, and the caller's next check
    // then fails.
    int frames = 0;
    while (frames < limit && play->GetPlayMode() == mode) {
        h.Run(1);
        ++frames;
    }
    return frames;
}

TEST_F(PlayInputTest, SkipStopsAtTheFirstUnreadLineOrRunsToTheChoice) {
    NewGame();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(harness_->Continue());
        ASSERT_TRUE(Settle());
    }
    ASSERT_TRUE(EntryHas(0, "三行目"));
    const int read = ReadMarks();
    // Lines 1-3 read: the skip stops on line 4 and marks it.
    NewGame();
    harness_->Press('P');
    ASSERT_EQ(Mode(), PLAYMODE_SKIP);
    RunWhileMode(*harness_, Play(), PLAYMODE_SKIP, 200);
    EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    EXPECT_TRUE(EntryHas(0, "四行目"));
    EXPECT_EQ(GroupLayers(kIndicatorGroup), 0);
    EXPECT_FALSE(g_SysAnime.IsActive(kIndicatorSlot));
    // The unread line that stops the skip is still shown, and so counts as read from now on:
    // exactly one mark more.
    EXPECT_EQ(ReadMarks(), read + 1);
    // Unread lines skipped too: on to the choice, which ends the skip.
    g_SysConfig.GetData().skipUnread = 1;
    NewGame();
    harness_->Press('P');
    RunWhileMode(*harness_, Play(), PLAYMODE_SKIP, 200);
    EXPECT_EQ(Mode(), PLAYMODE_SELECT_SKIP);
    EXPECT_TRUE(EntryHas(0, "五行目"));
    EXPECT_FALSE(g_SysAnime.IsActive(kIndicatorSlot));
    // A key mid-skip stops it at the next line.
    NewGame();
    harness_->Press('P');
    harness_->Run(1);
    ASSERT_EQ(Mode(), PLAYMODE_SKIP);
    const int shown = g_SysMessage.CountBacklogEntries();
    // The key does not freeze the skip on the line at hand but shows one more and waits there,
    // hence shown + 1.
    harness_->Press('Z');
    EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), shown + 1);
    // 20 frames more without a new line show that the skip has really ended.
    harness_->Run(20);
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), shown + 1);
    EXPECT_FALSE(g_SysAnime.IsActive(kIndicatorSlot));
}

TEST_F(PlayInputTest, AutoWaitsItsDelayFromTheKeyThenFromEachTypingsEnd) {
    const struct {
        int32_t speed;
        uint32_t delay;
    } rows[] = {{50, 2000}, {25, 1000}};
    // Both rows come to 40 ms for each unit of autoSpeed: 50 gives 2000 and 25 gives 1000.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        g_SysConfig.GetData().textSpeed = 30;
        g_SysConfig.GetData().autoSpeed = row.speed;
        NewGame();
        harness_->Press('A');
        const uint32_t pressed = plat::timeGetTime();
        ASSERT_EQ(Mode(), PLAYMODE_AUTO);
        uint32_t second = 0;
        uint32_t typed = 0;
        uint32_t third = 0;
        for (int frame = 0; frame < 1000 && third == 0; ++frame) {
            harness_->Run(1);
            const uint32_t now = plat::timeGetTime();
            if (second == 0 && EntryHas(0, "二行目")) {
                second = now;
            } else if (second != 0 && typed == 0 &&
                       !g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) {
                typed = now;
            } else if (EntryHas(0, "三行目")) {
                third = now;
            }
        }
        ASSERT_NE(third, 0u);
        // The first frame at or after the due time, and not one before.
        EXPECT_GE(second - pressed, row.delay);
        EXPECT_LT(second - pressed, row.delay + 10u);
        EXPECT_GT(typed - second, 10u);  // line 2 took a while to type
        EXPECT_GE(third - typed, row.delay);
        // Allows one whole frame more than the first delay, because the end of the typing is
        // itself only seen from one frame to the next.
        EXPECT_LE(third - typed, row.delay + 10u);
        EXPECT_EQ(Mode(), PLAYMODE_AUTO);
        // Ends auto, so that the next row does not start with it still on.
        harness_->Press('Z');
    }
}

TEST_F(PlayInputTest, HeldCtrlAdvancesALineOnEveryRepeat) {
    NewGame();
    for (int repeat = 1; repeat <= 4; ++repeat) {
        SCOPED_TRACE(repeat);
        const int before = g_SysMessage.CountBacklogEntries();
        harness_->KeyDown(plat::VK_CONTROL);  // a repeat: the key stays down
        harness_->Run(5);                     // 50 ms
        EXPECT_EQ(g_SysMessage.CountBacklogEntries(), before + 1);
        EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
    }
    EXPECT_TRUE(EntryHas(0, "五行目"));
    harness_->KeyUp(plat::VK_CONTROL);
    harness_->Run(1);
}

bool VoicePlaying() {
    return g_SysMain.IsChannelPlaying(CHANNEL_VOICE) == 1;
}

TEST_F(PlayInputTest, AdvanceStopsTheVoiceUnlessItIsKept) {
    // Any value but 0 keeps it, as the settings screen shows it (a file may hold any int).
    for (int32_t keep : {0, 1, 2, -1}) {
        SCOPED_TRACE(keep);
        g_SysConfig.GetData().keepVoice = keep;
        NewGame();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(harness_->Continue());
            ASSERT_TRUE(Settle());
        }
        ASSERT_TRUE(EntryHas(0, "四行目"));
        ASSERT_TRUE(VoicePlaying());
        ASSERT_TRUE(harness_->Continue());
        // The recording lasts 3 s, so silence right after the advance means that the voice was
        // stopped and not that it ran out.
        EXPECT_EQ(VoicePlaying(), keep != 0);
        // A kept voice would otherwise play on into the next row.
        g_SysMain.StopVoice();
    }
}

TEST_F(PlayInputTest, VoicesOfTheBacklogPlayAgain) {
    NewGame();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(harness_->Continue());
        ASSERT_TRUE(Settle());
    }
    // The bar's button and R replay the newest line's voice: line 4's, then line 5's (none).
    for (bool voiced : {true, false}) {
        for (const Input& in : {Button("voice", BAR_VOICE), Key("R", 'R')}) {
            SCOPED_TRACE(std::string(in.name) + (voiced ? " on line 4" : " on line 5"));
            // Silences what is still playing, so a voice heard below can only come from the input.
            g_SysMain.StopVoice();
            in.post(*harness_);
            EXPECT_EQ(VoicePlaying(), voiced);
            EXPECT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
        }
        if (voiced) {
            ASSERT_TRUE(harness_->Continue());
            ASSERT_TRUE(Settle());
            ASSERT_TRUE(EntryHas(0, "五行目"));
        }
    }
    // The list's button for line 4 (entry 1).
    harness_->Press(plat::VK_UP);
    harness_->Run(1);
    ASSERT_EQ(State(), PLAYSTATE_LOG_LIST);
    ASSERT_TRUE(HasWidget(1));
    ASSERT_TRUE(harness_->ClickWidget(1));
    EXPECT_TRUE(VoicePlaying());
    EXPECT_EQ(State(), PLAYSTATE_LOG_LIST);
    EXPECT_TRUE(HasWidget(1));  // the rows drawn again
    harness_->Press(plat::VK_ESCAPE);
    g_SysMain.StopVoice();
    harness_->Run(1);
    // The one-entry view plays each voiced entry it steps onto.
    g_SysConfig.GetData().backlogView = 1;
    harness_->Press(plat::VK_UP);
    ASSERT_EQ(State(), PLAYSTATE_LOG_PAGE);
    EXPECT_FALSE(VoicePlaying());
    harness_->Press(plat::VK_UP);
    EXPECT_TRUE(VoicePlaying());
}

TEST_F(PlayInputTest, InputEndingAMovieWaitStopsTheMovie) {
    NewGame();
    fs::create_directories(harness_->Folder() + "movie");
    fs::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/bars.mpg",
                  harness_->Folder() + "movie/bars.mpg");
    // The movie is opened directly and not by the script, so the wait further down is set by hand
    // as well. Poll gives a value other than 0 while the movie runs, and 0 once it has been
    // stopped.
    ASSERT_EQ(g_DShow.Init(harness_->Window()), 0);
    ASSERT_EQ(g_DShow.Open((harness_->Folder() + "movie/bars.mpg").c_str(), 0), 0);
    harness_->Run(1);
    ASSERT_NE(g_DShow.Poll(), 0);
    std::snprintf(g_SysSave.GetCurrentRecord()->movieName.data(), 8, "bars");
    Play()->SetMode(PLAYMODE_MOVIE_WAIT);
    harness_->Press('Z');
    EXPECT_EQ(Mode(), PLAYMODE_RUN);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->movieName[0], '\0');
    EXPECT_EQ(g_DShow.Poll(), 0);
    harness_->Run(2);
    EXPECT_TRUE(EntryHas(0, "二行目"));
}

}  // namespace

namespace {

// Where a widget's centre is, for a pointer left standing there.
bool CentreOf(Harness& h, int id, int& x, int& y) {
    return h.WidgetCentre(id, x, y);
}

}  // namespace

// Widgets rebuilt or replaced under a pointer that stands still: a click without a move acts on
// what is under the pointer, never on a widget of the old set that shares the stored id (the
// list's voice buttons 0-11 are the bar's ids, the log button's 7 a voice button's).
TEST_F(PlayInputTest, ClickAfterARebuildActsOnlyOnWhatIsUnderThePointer) {
    struct Row {
        const char* name;
        // Leaves the pointer standing at (x, y) over the rebuilt widgets.
        std::function<void(int& x, int& y)> rebuild;
        // The click's outcome: a screen requested (STAGE_PLAY for none) and whether the line
        // advanced or a voice plays.
        int32_t target;
        // Whether the click must change the play mode. It is compared only in rows whose target is
        // STAGE_PLAY.
        bool advances;
    };
    const auto openVoicedList = [this] {
        for (int i = 0; i < 15; ++i) {
            // Every entry added has a voice, so the newest rows get voice buttons, whose ids
            // overlap with those of the bar.
            g_SysMessage.AddBacklogEntry("w000001a", nullptr, Sjis("「過去の行」").c_str());
        }
        harness_->Press(plat::VK_UP);
        harness_->Run(1);
        ASSERT_EQ(State(), PLAYSTATE_LOG_LIST);
    };
    const auto closeListOverVoiceButton = [this, openVoicedList](const Input& closer, int& x,
                                                                 int& y) {
        openVoicedList();
        // In the list id 0 is the voice button of entry 0, and after closing it is a button of the
        // bar. The position is stored in x and y before the closer is posted, which the
        // right-click row depends on.
        ASSERT_TRUE(CentreOf(*harness_, 0, x, y));
        harness_->ClickAt(x, y);  // replays entry 0's voice, the list stays
        ASSERT_EQ(State(), PLAYSTATE_LOG_LIST);
        closer.post(*harness_);
        harness_->Run(1);
        ASSERT_EQ(State(), PLAYSTATE_RUNNING);
        // Makes sure that the pointer now stands over no widget. The click that follows must
        // therefore advance the text, even if the screen still remembers id 0.
        ASSERT_EQ(g_InputControl.HitTest(g_SysMain.GetWindowHandle()), -1) << "bar is elsewhere";
    };
    const Row rows[] = {
        {"list closed by a right click",
         [&](int& x, int& y) {
             // The closer holds these by reference and reads them when it is posted, by which time
             // the helper has filled in the button's centre. They have to exist before the Input
             // is built.
             int cx = 0;
             int cy = 0;
             closeListOverVoiceButton(
                 {"right click", [&cx, &cy](Harness& h) { h.ClickAt(cx, cy, 2); }}, cx, cy);
             x = cx;
             y = cy;
         },
         STAGE_PLAY, true},
        {"list closed by Esc",
         [&](int& x, int& y) { closeListOverVoiceButton(Key("Esc", plat::VK_ESCAPE), x, y); },
         STAGE_PLAY, true},
        {"list opened by the log button",
         [&](int& x, int& y) {
             for (int i = 0; i < 15; ++i) {
                 g_SysMessage.AddBacklogEntry("w000001a", nullptr, Sjis("「過去の行」").c_str());
             }
             ASSERT_TRUE(CentreOf(*harness_, BAR_LOG, x, y));
             harness_->ClickAt(x, y);
             harness_->Run(1);
             ASSERT_EQ(State(), PLAYSTATE_LOG_LIST);
             // No control of the list may lie where the log button was. The click then has nothing
             // to act on, and a voice would betray the button's old id.
             ASSERT_EQ(g_InputControl.HitTest(g_SysMain.GetWindowHandle()), -1);
             g_SysMain.StopVoice();
         },
         STAGE_PLAY, false},
        {"choice made by Enter, the pointer over the text",
         [&](int& x, int& y) {
             ToChoice();
             PointAtNothing();
             x = Harness::kTextClickX;
             y = Harness::kTextClickY;
             harness_->Press(plat::VK_DOWN);
             // The keyboard has put the hover on a choice while the pointer stands on bare text.
             // That difference is what the row is about, since the button vanishes with the
             // choice.
             ASSERT_EQ(Play()->GetHoveredId(), CHOICE_BUTTON_FIRST);
             harness_->Press(plat::VK_RETURN);
             ASSERT_TRUE(Settle());
             ASSERT_EQ(Mode(), PLAYMODE_TEXT_WAIT);
         },
         STAGE_PLAY, true},
        {"question answered No by Esc under the save button",
         [&](int& x, int& y) {
             ASSERT_TRUE(CentreOf(*harness_, BAR_SAVE, x, y));
             // Here the pointer does end up over a live button. The later click has to open the
             // save screen, although the last cursor was on the question's Yes.
             HoverWidget(BAR_SAVE);
             harness_->Press('Q');
             ASSERT_EQ(State(), PLAYSTATE_CONFIRM_TITLE);
             harness_->Press(plat::VK_LEFT);  // the keyboard's cursor on Yes
             harness_->Press(plat::VK_ESCAPE);
             harness_->Run(1);
             ASSERT_EQ(State(), PLAYSTATE_RUNNING);
         },
         STAGE_SAVE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NewGame();
        int x = 0;
        int y = 0;
        row.rebuild(x, y);
        // A failed ASSERT inside the rebuild ends only that lambda. Without this check the click
        // would go to a point that may never have been set.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        g_SysMain.StopVoice();
        // Read before the click, so that advances can be judged by whether the mode has changed.
        const int32_t mode = Mode();
        harness_->ClickAt(x, y);
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), row.target);
        EXPECT_FALSE(VoicePlaying()) << "no voice button is under the pointer";
        if (row.target == STAGE_PLAY) {
            // The stored hover has to agree with a fresh look at what lies under the pointer,
            // which is -1 when nothing does.
            EXPECT_EQ(Play()->GetHoveredId(), g_InputControl.HitTest(g_SysMain.GetWindowHandle()));
            EXPECT_EQ(Mode() != mode, row.advances);
            EXPECT_NE(State(), PLAYSTATE_LEAVING);
        }
        g_SysMain.StopVoice();
    }
}
