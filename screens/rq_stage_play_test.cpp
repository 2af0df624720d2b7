/*
 * Checks how the play screen moves between its numbered modes, when its waits end and which window
 * messages it leaves queued. The first three tests run without a started program, on a bare
 * RQStagePlay or on g_SysMain, with a manual clock where time matters. The others use
 * PlayScreenTest: Start writes a small game to a temporary folder, starts the harness on it and
 * sets the screen running, then Enter puts it into the mode a case needs. Settings, layers and the
 * clock are shared by the whole process, so each loop sets up again what its last pass changed.
 * Growth of the message backlog counts as lines shown.
 */
#include "screens/rq_stage_play.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "base/sound/g_mm_timer.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "platform/core/clock.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The tests put layer 2400 into this group to act as the indicator. When the layer is gone after a
// mode change or a step, that change took the indicator away.
constexpr int32_t kIndicatorGroup = 117;

// Hands a 16 by 16, visible, fully opaque record straight to the layer control. The fields not set
// here keep their value-initialized state, and no texture is named, because the tests look only at
// whether the layer exists or is animating.
void PutLayer(int32_t number, int32_t group) {
    LayerRecord r{};
    r.layer = number;
    r.group = group;
    r.width = 16;
    r.height = 16;
    r.alpha = 1.0f;
    r.visible = 1;
    g_2DLayerControl.SetLayer(r);
}

// A null record and a record whose inUse is 0 both count as gone, so callers need not know which
// of the two a removal leaves behind.
bool LayerInUse(int32_t number) {
    const LayerRecord* r = g_2DLayerControl.GetLayer(number);
    return r != nullptr && r->inUse != 0;
}

// The mode that results depends on the current mode as well as on the request. Request 5 gives 6
// from mode 13, but 5 from mode 16; request 12 gives 19 from mode 17 and 20 from mode 18. Requests
// 14 and 15 never become modes themselves: they lead to 1 or change nothing.
TEST(PlayRequestRules, EveryModeAgainstEveryRequest) {
    const int32_t requests[] = {0, 1, 2, 5, 7, 8, 12, 13, 14, 15, 17};
    struct Row {
        int32_t mode;
        int32_t result[11];
        const char* indicatorOff;  // 'x' where the request takes the indicator away
    };
    // Each result and each mark belongs to the request at the same index above. In the row of mode
    // 13, "...xx...x.." has its marks at 3, 4 and 8, so requests 5, 7 and 14 remove the indicator;
    // for mode 16 the last mark sits at 9, which is request 15.
    const Row rows[] = {
        {13, {13, 13, 13, 6, 7, 9, 13, 13, 1, 13, 18}, "...xx...x.."},
        {9, {9, 9, 9, 6, 7, 9, 9, 9, 1, 9, 18}, "...xx...x.."},
        {16, {16, 16, 16, 5, 7, 11, 16, 16, 16, 1, 17}, "...xx....x."},
        {11, {11, 11, 11, 5, 7, 11, 11, 11, 11, 1, 17}, "...xx....x."},
        {17, {0, 1, 2, 5, 7, 8, 19, 13, 17, 17, 17}, "..........."},
        {18, {0, 1, 2, 5, 7, 8, 20, 13, 18, 18, 17}, "..........."},
        {0, {0, 1, 2, 5, 7, 8, 12, 13, 0, 0, 17}, "..........."},
        {1, {0, 1, 2, 5, 7, 8, 12, 13, 1, 1, 17}, "..........."},
    };
    // Every cell gets a new screen and a new indicator, so no mode carries over. The layer is
    // placed before Init, so the cells marked with a dot also prove that Init and the first
    // SetMode leave it alone.
    for (const Row& row : rows) {
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE("mode " + std::to_string(row.mode) + " request " +
                         std::to_string(requests[i]));
            g_2DLayerControl.RemoveAllLayers();
            PutLayer(2400, kIndicatorGroup);
            RQStagePlay play;
            play.Init();
            play.SetMode(row.mode);
            ASSERT_EQ(play.GetPlayMode(), row.mode);
            play.SetMode(requests[i]);
            EXPECT_EQ(play.GetPlayMode(), row.result[i]);
            EXPECT_EQ(!LayerInUse(2400), row.indicatorOff[i] == 'x');
        }
    }
    g_2DLayerControl.RemoveAllLayers();
}

TEST(PlayAutoWait, DueAfterTheDelayAcrossTheClockWrap) {
    struct Case {
        uint32_t start;
        int32_t speed;
        uint32_t dueAfter;  // ms until due
    };
    // The first two rows both come to 40 ms per unit of speed: 50 gives 2000 and 10 gives 400. The
    // second starts 256 ms before the clock wraps, so its due time is 144.
    const Case cases[] = {
        {50000, 50, 2000},
        {0xFFFFFF00u, 10, 400},  // the due time wraps past 2^32
        {0xFFFFFF00u, -3, 0},    // a damaged speed gives an early end, not a stuck frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        plat::InstallManualClock(c.start);
        g_SysConfig.ResetToFirstStart();
        g_SysConfig.GetData().autoSpeed = c.speed;
        RQStagePlay play;
        play.StartAutoWait();
        EXPECT_TRUE(play.IsAutoWaitArmed());
        // The guard keeps dueAfter - 1 from wrapping in unsigned arithmetic when the delay is 0.
        // Otherwise the wait is probed 1 ms early, where asking must leave it armed, and again at
        // the exact delay.
        if (c.dueAfter > 0) {
            plat::AdvanceManualClock(c.dueAfter - 1);
            EXPECT_FALSE(play.IsAutoDue());
            EXPECT_TRUE(play.IsAutoWaitArmed());
            plat::AdvanceManualClock(1);
        }
        // The order of these two checks matters: a due answer from IsAutoDue also disarms the
        // wait. The row with delay 0 shows this, since there the clock does not move between armed
        // and disarmed.
        EXPECT_TRUE(play.IsAutoDue());
        EXPECT_FALSE(play.IsAutoWaitArmed());
        plat::RemoveManualClock();
    }
    g_SysConfig.ResetToFirstStart();
}

// Unlike the auto wait, which is due at exactly its delay, this wait still holds at 100 ms and is
// over at 101. From 0xFFFFFFC0 the wrap comes after 64 ms, so the deadline is 36.
TEST(PlaySleepWait, WaitsUpToAndIncludingTheDeadlineAcrossTheWrap) {
    for (uint32_t start : {50000u, 0xFFFFFFC0u}) {
        SCOPED_TRACE(start);
        plat::InstallManualClock(start);
        g_SysMain.StartWait(100);
        plat::AdvanceManualClock(100);
        EXPECT_TRUE(g_SysMain.IsWaiting());
        plat::AdvanceManualClock(1);
        EXPECT_FALSE(g_SysMain.IsWaiting());
        plat::RemoveManualClock();
    }
}

// The real play screen at 6 on the harness, the others probes, one scenario per test.
class PlayScreenTest : public ::testing::Test {
protected:
    // The harness ends before the folder it runs on is deleted. folder_ stays empty if Start was
    // never reached, and then there is nothing to remove.
    void TearDown() override {
        harness_.reset();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    // Starts the program on a game with this scenario; the play screen is current and running.
    void Start(const std::string& scenario,
               const std::function<void(const std::string&)>& prepare = {}) {
        // The process id and the test's name keep parallel runs and different tests out of each
        // other's folders. The closing slash is needed because callers append names directly, as
        // in folder + "voice".
        folder_ = (fs::temp_directory_path() /
                   ("velmora_play_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                      .string() +
                  "/";
        fs::create_directories(folder_);
        ASSERT_TRUE(WriteMinimalGame(folder_, scenario));
        // Extra files are added after the minimal game is written and before the harness starts,
        // so the program finds them from its first moment.
        if (prepare) {
            prepare(folder_);
        }
        HarnessOptions o;
        o.fixtureFolder = folder_;
        // Index 6 is left out of this list, which is what keeps the real play screen in place. The
        // options receive raw pointers while probes_ owns the objects, so the probes have to live
        // as long as the harness.
        for (int i : {0, 1, 3, 4, 5, 7, 11, 15, 19, 23, 29, 30, 34}) {
            probes_.push_back(std::make_unique<ProbeStage>(std::to_string(i), &log_));
            o.probes.emplace_back(i, probes_.back().get());
        }
        harness_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(harness_->Start());
        g_SysMain.SetStageIndex(STAGE_PLAY);
        play_ = g_SysMain.GetStage(STAGE_PLAY);
        ASSERT_NE(play_, nullptr);
        // Rewinding puts the scenario back at its first command, and the running state skips the
        // start step, which StartRunsOnItsFirstFrame checks separately.
        g_SceMain.Rewind();
        play_->SetPlayState(PLAYSTATE_RUNNING);
    }

    // Steps the play screen once, outside the frame; the lines shown in that step.
    int StepCountingLines() {
        // Taking the difference keeps lines shown by earlier steps or cases out of the count.
        const int before = g_SysMessage.CountBacklogEntries();
        play_->Step();
        return g_SysMessage.CountBacklogEntries() - before;
    }

    // Puts the play screen into a mode from the run mode (every mode but 14 and 15 is reachable
    // that way).
    void Enter(int32_t mode) {
        // Init comes first because SetMode answers according to the mode it starts from: asked for
        // 5 while in 13, it would give 6. The assertion stops a case from going on in a mode it
        // did not ask for.
        RQStagePlay* play = static_cast<RQStagePlay*>(play_);
        play->Init();
        play->SetPlayState(PLAYSTATE_RUNNING);
        play->SetMode(mode);
        ASSERT_EQ(play->GetPlayMode(), mode);
    }

    std::string folder_;
    std::vector<std::string> log_;
    std::vector<std::unique_ptr<ProbeStage>> probes_;
    std::unique_ptr<Harness> harness_;
    RQStage* play_ = nullptr;
};

// Builds n unvoiced lines numbered from 0, with a KeyWait as the last command; PlainLines(3) shows
// 行0, 行1 and 行2.
std::string PlainLines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "「行" + std::to_string(i) + "」\n";
    }
    return s + "KeyWait\n";
}

// Checks one step from each mode, with the scene animating or still and a sleep open or over.
// Seven cases show a line and the loop does not rewind the scenario, so 40 lines are more than
// enough.
TEST_F(PlayScreenTest, ModeStepByModeEffectsAndWait) {
    Start(PlainLines(40));
    g_SysConfig.GetData().skipUnread = 1;  // unread lines would stop every skip
    struct Case {
        int32_t mode;
        bool busy;
        bool waiting;
        int32_t result;
        int runs;
    };
    // Examples: mode 17 on a still scene shows a line and ends in 1, but while the scene animates
    // it stays 17 and shows nothing. Mode 13 shows its line either way. Modes 12, 19 and 20 hold
    // during a sleep, and after it spend one step going back to 0, 17 and 18 without showing a
    // line.
    const Case cases[] = {
        {0, false, false, 1, 1},   {7, false, false, 0, 0},   {7, true, false, 0, 0},
        {8, false, false, 0, 0},   {8, true, false, 8, 0},    {9, false, false, 13, 0},
        {9, true, false, 9, 0},    {10, false, false, 1, 1},  {10, true, false, 10, 0},
        {11, false, false, 16, 1}, {11, true, false, 11, 0},  {12, false, true, 12, 0},
        {12, false, false, 0, 0},  {13, false, false, 13, 1}, {13, true, false, 13, 1},
        {17, false, false, 1, 1},  {17, true, false, 17, 0},  {18, false, false, 1, 1},
        {18, true, false, 18, 0},  {19, false, true, 19, 0},  {19, false, false, 17, 0},
        {20, false, true, 20, 0},  {20, false, false, 18, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.busy ? " busy" : " idle") +
                     (c.waiting ? " waiting" : ""));
        // Removes the fading layer of the pass before, which would otherwise make an idle case
        // busy.
        g_2DLayerControl.RemoveGroup(GROUP_SCENE);
        if (c.busy) {
            PutLayer(LAYER_BACKGROUND, GROUP_SCENE);
            g_2DLayerControl.FadeOutLayer(LAYER_BACKGROUND, 5000, false);
        }
        // StartWait(0) replaces the long wait an earlier case may have left. A wait still holds at
        // its own deadline, so even this one needs the clock to move 1 ms before it is over. The
        // same millisecond is far too short to end the 5000 fade.
        g_SysMain.StartWait(c.waiting ? 5000 : 0);
        plat::AdvanceManualClock(1);
        Enter(c.mode);
        EXPECT_EQ(StepCountingLines(), c.runs);
        EXPECT_EQ(play_->GetPlayMode(), c.result);
    }
}

TEST_F(PlayScreenTest, AutoAdvancesAtTheEndOfTypingPlusTheDelay) {
    Start(PlainLines(8));
    for (bool muted : {true, false}) {
        SCOPED_TRACE(muted ? "voice muted" : "silent voice channel");
        // No line here has a voice, so the delay alone must decide in both passes, whether the
        // voice channel is muted or merely silent.
        g_SysConfig.GetData().volumes.mutes[VOLUME_VOICE] = muted ? 1 : 0;
        g_SysConfig.GetData().autoSpeed = 10;  // 400 ms
        Enter(PLAYMODE_AUTO);
        const int lines = g_SysMessage.CountBacklogEntries();
        // A line shows once the delay after the previous one's typing is over; the next line's
        // wait is measured.
        uint32_t typedAt = 0;
        uint32_t shownAt = 0;
        // Zero means "not seen yet" for both times. The frame limit turns a screen that never
        // advances into a failed assertion below instead of an endless loop.
        for (int frame = 0; frame < 400 && shownAt == 0; ++frame) {
            harness_->Run(1);
            const int now = g_SysMessage.CountBacklogEntries();
            // typedAt is the first frame in which the first new line is up and its text has
            // stopped animating. It is taken once, so later frames of the same line do not move
            // it.
            if (now == lines + 1 && typedAt == 0) {
                if (!g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) {
                    typedAt = plat::timeGetTime();
                }
            } else if (now == lines + 2) {
                shownAt = plat::timeGetTime();
            }
        }
        ASSERT_NE(typedAt, 0u);
        ASSERT_NE(shownAt, 0u);
        // The delay starts in the frame after the one in which typing ended.
        EXPECT_GE(shownAt - typedAt, 400u);
        EXPECT_LE(shownAt - typedAt, 400u + 16u);
        EXPECT_EQ(play_->GetPlayMode(), PLAYMODE_AUTO);
    }
}

TEST_F(PlayScreenTest, AutoDelayRunsAcrossTheClockWrap) {
    Start(PlainLines(3));
    g_SysConfig.GetData().autoSpeed = 10;  // 400 ms
    // This leaves 301 ms before the clock wraps, less than the 400 ms delay. The line is then due
    // roughly 100 ms past the wrap, well clear of the 0 that means "not shown" below.
    plat::SetManualClock(0xFFFFFFFFu - 300u);
    Enter(PLAYMODE_AUTO);
    harness_->Run(1);  // an empty window: the delay is armed in this frame
    const uint32_t armedAt = plat::timeGetTime();
    uint32_t shownAt = 0;
    for (int frame = 0; frame < 100 && shownAt == 0; ++frame) {
        harness_->Run(1);
        if (g_SysMessage.CountBacklogEntries() == 1) {
            shownAt = plat::timeGetTime();
        }
    }
    ASSERT_NE(shownAt, 0u);
    EXPECT_LT(shownAt, armedAt);  // the clock wrapped in between
    // Unsigned subtraction gives the true interval even across the wrap: from 0xFFFFFED3 to 99 it
    // yields 301 + 99 = 400.
    EXPECT_GE(shownAt - armedAt, 400u);
    EXPECT_LE(shownAt - armedAt, 400u + 16u);
}

TEST_F(PlayScreenTest, SleepWaitsUnlessCtrlIsHeld) {
    Start("Sleep 1000\n「一」\nKeyWait\n");
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl held" : "no key");
        if (ctrl) {
            harness_->KeyDown(plat::VK_CONTROL);
        }
        // The pass before has already run the Sleep command, so the scenario goes back to it.
        g_SceMain.Rewind();
        Enter(PLAYMODE_RUN);
        // The first step runs Sleep and shows no line in either pass; the mode afterwards tells
        // them apart. These steps do not advance the manual clock, so without Ctrl the 1000 ms
        // cannot run out before the second step.
        EXPECT_EQ(StepCountingLines(), 0);
        EXPECT_EQ(play_->GetPlayMode(), ctrl ? PLAYMODE_RUN : PLAYMODE_SLEEP);
        // Held, the sleep passes: the next frame shows the line.
        EXPECT_EQ(StepCountingLines(), ctrl ? 1 : 0);
    }
    harness_->KeyUp(plat::VK_CONTROL);
}

// Flat 16-bit stereo sound.
std::vector<uint8_t> FlatWav(uint32_t ms = 1000) {
    // 44100 frames a second are 441 / 10 per millisecond, each of 4 bytes; 1000 ms give 176400
    // bytes. Dividing before multiplying by 4 keeps the buffer at whole frames: 5 ms give 220
    // frames, 880 bytes.
    std::vector<uint8_t> pcm(static_cast<size_t>(ms) * 441 / 10 * 4, 0x40);
    return soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
}

void WriteVoice(const std::string& folder, const char* name, uint32_t ms) {
    fs::create_directories(folder + "voice");
    const std::vector<uint8_t> wav = FlatWav(ms);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program starts and reads it.
    std::ofstream(folder + "voice/" + name + ".wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

TEST_F(PlayScreenTest, AutoWaitsForAVoiceLongerThanTheDelay) {
    Start("w000001aミラ「一」\n「二」\nKeyWait\n",
          [](const std::string& folder) { WriteVoice(folder, "w000001a", 3000); });
    g_SysConfig.GetData().autoSpeed = 10;  // 400 ms, far below the voice
    Enter(PLAYMODE_AUTO);
    uint32_t firstAt = 0;
    uint32_t secondAt = 0;
    for (int frame = 0; frame < 400 && secondAt == 0; ++frame) {
        harness_->Run(1);
        const int lines = g_SysMessage.CountBacklogEntries();
        if (lines == 1 && firstAt == 0) {
            firstAt = plat::timeGetTime();
            // The voice must already be playing in the frame that shows its line, because firstAt
            // also serves as the start of the voice in the bounds below.
            ASSERT_EQ(g_SysMain.IsChannelPlaying(CHANNEL_VOICE), 1);
        } else if (lines == 2) {
            secondAt = plat::timeGetTime();
        }
    }
    ASSERT_NE(firstAt, 0u);
    ASSERT_NE(secondAt, 0u);
    // The line goes on when the voice ends; the delay, long over, is not started again then.
    EXPECT_GE(secondAt - firstAt, 3000u - 16u) << secondAt - firstAt;
    // The 48 ms of slack are far less than the 400 ms delay, so a delay started again at the end
    // of the voice would fail here.
    EXPECT_LE(secondAt - firstAt, 3000u + 48u) << secondAt - firstAt;
}

TEST_F(PlayScreenTest, AmbientSoundsGiveWayToAPlayingVoice) {
    Start(PlainLines(3), [](const std::string& folder) {
        fs::create_directories(folder + "voice");
        for (const char* name : {"amb", "w000001a"}) {
            const std::vector<uint8_t> wav = FlatWav();
            std::ofstream(folder + "voice/" + name + ".wav", std::ios::binary)
                .write(reinterpret_cast<const char*>(wav.data()),
                       static_cast<std::streamsize>(wav.size()));
        }
    });
    GDSound* device = g_SysMain.GetSoundDevice();
    ASSERT_NE(device, nullptr);
    VolumeBlock& v = g_SysConfig.GetData().volumes;
    // Two levels serve the one ambient sound: the first while no voice plays, the second under a
    // voice. They differ so that the device volume shows which one is in force.
    v.levels[VOLUME_AMBIENT_FIRST] = 40;
    v.levels[VOLUME_AMBIENT_FIRST + 1] = 80;
    g_SysMain.PlayAmbient("amb", 1);
    ASSERT_EQ(g_SysMain.IsChannelPlaying(CHANNEL_AMBIENT_FIRST), 1);
    // Sets the percentage, reads what the device made of it and puts the old volume back.
    // Measuring therefore leaves the state under test as it was, even when level is called within
    // a check.
    auto level = [&](int percent) {
        // The attenuation the front-end gives that percentage on the ambient channel.
        const int32_t before = device->GetVolume(CHANNEL_AMBIENT_FIRST);
        g_SysMain.SetChannelVolume(CHANNEL_AMBIENT_FIRST, percent, 0, 0);
        const int32_t wanted = device->GetVolume(CHANNEL_AMBIENT_FIRST);
        device->SetVolume(CHANNEL_AMBIENT_FIRST, before);
        return wanted;
    };
    const int32_t alone = level(40);
    const int32_t underVoice = level(80);
    ASSERT_NE(alone, underVoice);
    // In this mode the step shows no further line, yet it still has to bring the ambient volume up
    // to date.
    Enter(PLAYMODE_TEXT_WAIT);
    play_->Step();
    EXPECT_EQ(device->GetVolume(CHANNEL_AMBIENT_FIRST), alone);
    g_SysMain.PlayVoice("w000001a", 0);
    ASSERT_EQ(g_SysMain.IsChannelPlaying(CHANNEL_VOICE), 1);
    play_->Step();
    EXPECT_EQ(device->GetVolume(CHANNEL_AMBIENT_FIRST), underVoice);
    v.mutes[VOLUME_AMBIENT_FIRST + 1] = 1;  // the second group muted: silent under the voice
    play_->Step();
    EXPECT_EQ(device->GetVolume(CHANNEL_AMBIENT_FIRST), level(0));
    v.mutes[VOLUME_VOICE] = 1;  // a muted voice is no voice
    play_->Step();
    EXPECT_EQ(device->GetVolume(CHANNEL_AMBIENT_FIRST), alone);
}

TEST_F(PlayScreenTest, HeldCodeEndsAutoMode) {
    Start(PlainLines(3));
    Enter(PLAYMODE_AUTO);
    // Placed after Enter, so that the step below is what removes it.
    PutLayer(2400, kIndicatorGroup);
    g_InputControl.SetCode(INPUT_LEFT_CLICK);
    play_->Step();
    EXPECT_EQ(play_->GetPlayMode(), PLAYMODE_TEXT_WAIT);
    EXPECT_FALSE(g_InputControl.IsCode(INPUT_LEFT_CLICK));
    EXPECT_FALSE(LayerInUse(2400));
}

TEST_F(PlayScreenTest, StartRunsOnItsFirstFrame) {
    Start(PlainLines(3));
    // Replaces the running state that Start set. One step must then both leave the start state and
    // show the first line, without asking for another step.
    play_->SetPlayState(PLAYSTATE_START);
    EXPECT_FALSE(play_->Step());
    EXPECT_EQ(play_->GetPlayState(), PLAYSTATE_RUNNING);
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), 1);
    EXPECT_EQ(play_->GetPlayMode(), PLAYMODE_TEXT_WAIT);
}

TEST_F(PlayScreenTest, AfterLoadAndFromMapStepAgainWithTheChoiceMode) {
    Start(PlainLines(3));
    struct Case {
        int32_t state;
        int32_t shown;
        int32_t mode;
    };
    // Only a positive shown count, here 2, leads to the choice mode; 0 and -1 are treated alike.
    // Without a choice, a load keeps the key wait, while a return from the map goes on running.
    const Case cases[] = {
        {PLAYSTATE_AFTER_LOAD, 2, PLAYMODE_SELECT},   {PLAYSTATE_AFTER_LOAD, -1, PLAYMODE_KEY_WAIT},
        {PLAYSTATE_AFTER_LOAD, 0, PLAYMODE_KEY_WAIT}, {PLAYSTATE_FROM_MAP, 2, PLAYMODE_SELECT},
        {PLAYSTATE_FROM_MAP, -1, PLAYMODE_RUN},       {PLAYSTATE_FROM_MAP, 0, PLAYMODE_RUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " shown " + std::to_string(c.shown));
        Enter(PLAYMODE_KEY_WAIT);  // the mode the restore left
        g_SysSelect.SetCounts(c.shown, c.shown < 0 ? -1 : 3);
        play_->SetPlayState(c.state);
        EXPECT_TRUE(play_->Step());
        EXPECT_EQ(play_->GetPlayState(), PLAYSTATE_RUNNING);
        EXPECT_EQ(play_->GetPlayMode(), c.mode);
        // Key and choice waits do nothing in the step that follows.
        if (c.mode != PLAYMODE_RUN) {
            EXPECT_FALSE(play_->Step());
        }
    }
}

TEST_F(PlayScreenTest, MovieWaitEndedByInputDropsOnlyWaitingInput) {
    Start(PlainLines(3));
    // Either reason must end the wait by itself: a held input code, or no movie playing although
    // the record still names one. Both must clear the name and drop the queued input.
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held code" : "no movie");
        Enter(PLAYMODE_MOVIE_WAIT);
        std::snprintf(g_SysSave.GetCurrentRecord()->movieName.data(), kNameBytes, "op.mpg");
        harness_->Post(WM_STREAM_TICK, 0, 0);
        harness_->Post(plat::WM_KEYDOWN, 'A', 0);
        harness_->ButtonDown(1, 100, 100);
        harness_->Post(plat::WM_CLOSE, 0, 0);
        harness_->Move(120, 120, false);
        if (held) {
            g_InputControl.SetCode(INPUT_LEFT_CLICK);
        }
        play_->Step();
        EXPECT_EQ(play_->GetPlayMode(), PLAYMODE_RUN);
        EXPECT_EQ(g_SysSave.GetCurrentRecord()->movieName[0], '\0');
        EXPECT_FALSE(g_InputControl.HasCode());
        std::vector<plat::UINT> left;
        plat::MSG msg;
        // Messages are taken off without being dispatched, which shows exactly what the step left
        // and in what order. It also empties the queue for the second pass.
        while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            left.push_back(msg.message);
        }
        EXPECT_EQ(left, (std::vector<plat::UINT>{WM_STREAM_TICK, plat::WM_CLOSE}));
    }
}

}  // namespace
