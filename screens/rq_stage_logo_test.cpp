/*
 * Checks the logo stage's timed run of steps, from its first frame to the request for the title
 * stage, on a clock that moves 50 ms per frame. The tests bring the program up through Start or a
 * harness of their own. They then let RunSequence run frames and note the clock at each step, or
 * run the frames by hand where input must fall on an exact one. Files a step needs go into the
 * harness folder before that step runs. A test that loops over cases drops harness_ after each, so
 * the next begins with a new program.
 */
#include "screens/rq_stage_logo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "base/sound/testing/wav_builder.h"
#include "graphics/device/rq_gra_system.h"
#include "platform/emote/psb_format.h"
#include "platform/emote/testing/emote_player_view.h"
#include "platform/emote/testing/psb_fixture.h"
#include "platform/win/win_control.h"
#include "screens/testing/front_screens_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/display/display_mode.h"

namespace front_test {
namespace {

// Entry s is the wait between step s and step s + 1 when no input comes and no voice outlasts its
// page: step 1 follows step 0 after 3000 ms, step 8 follows step 7 after 50 ms. The entries are
// multiples of the 50 ms frame, so the timeline can be compared exactly.
constexpr uint32_t kStepMs[8] = {3000, 250, 6000, 250, 12500, 250, 4500, 50};

class LogoTest : public FrontScreenTest {
protected:
    RQStageLogo* Logo() { return static_cast<RQStageLogo*>(g_SysMain.GetStage(STAGE_LOGO)); }
    // The clock reading of the frame in which each step was performed, by step number.
    std::map<int, uint32_t> RunSequence(int maxPasses,
                                        const std::function<void(int)>& onStep = {}) {
        std::map<int, uint32_t> at;
        // The counter holds the number of the step to run next. A change from 0 to 1 means that
        // step 0 has just run, so the old value is the key to store the time under.
        int seen = Logo()->GetSequenceStep();
        for (int i = 0; i < maxPasses && Logo()->GetPhase() < 2; ++i) {
            harness_->Run(1);
            if (Logo()->GetSequenceStep() != seen) {
                at[seen] = plat::timeGetTime();
                // Updated before the callback, because a callback may run frames itself. A step
                // that runs in there is noticed only after the loop's next frame and is recorded
                // with that later time.
                seen = Logo()->GetSequenceStep();
                if (onStep) {
                    onStep(seen - 1);
                }
            }
        }
        // Phase 2 marks the end of step 8, so a complete run has nine entries, 0 to 8. A run cut
        // short by maxPasses has no entry 8, and callers must check for a key before they read it.
        if (Logo()->GetPhase() >= 2) {
            at[8] = plat::timeGetTime();
        }
        return at;
    }
};

TEST_F(LogoTest, TimelineWithoutInput) {
    Start();
    const int c = Logo()->GetCharacter();
    ASSERT_GE(c, 0);
    ASSERT_LT(c, 9);
    std::map<int, std::string> pages;
    // The waits add up to 26800 ms, or 536 frames, so 2000 passes leave ample room and a stuck
    // sequence still ends the loop.
    const auto at = RunSequence(2000, [&](int step) {
        if (step == 2) {
            pages[2] = TextureName(2302);
        } else if (step == 4) {
            pages[4] = TextureName(2303);
            EXPECT_FALSE(InUse(2302)) << "the warning page has faded out";
        } else if (step == 6) {
            const LayerRecord* emote = g_2DLayerControl.GetLayer(2304);
            EXPECT_EQ(emote->group, GROUP_SCREEN);
            EXPECT_EQ(emote->width, 1280u);
        }
    });
    // Asserted, not just expected, because at() below throws on a missing step.
    ASSERT_EQ(at.size(), 9u);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(at.at(s + 1) - at.at(s), kStepMs[s]) << "step " << s + 1;
    }
    EXPECT_EQ(pages[2], Logo()->GetWarningPage());
    EXPECT_EQ(pages[4], "pAttention");
    EXPECT_FALSE(g_SysMain.IsStageChangePending()) << "the request comes one frame later";
    // Phase 2 only ends the sequence; the frame after it moves to phase 3 and asks for the title
    // stage.
    harness_->Run(1);
    EXPECT_EQ(Logo()->GetPhase(), 3);
    EXPECT_TRUE(g_SysMain.IsStageChangePending()) << "not immediate";
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_TITLE);
    EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_LOGO);
    EXPECT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_TITLE; }, 20));
    EXPECT_TRUE(harness_->MessageBoxes().empty());
}

TEST_F(LogoTest, TheCharacterIsDrawnOnceAndNamesAllThree) {
    // A seed whose first value picks the last character.
    uint32_t seed = 1;
    // Tries seeds in turn until the first value leaves 8 when divided by 9, as 8 or 17 would.
    for (;; ++seed) {
        plat::srand(seed);
        if (plat::rand() % 9 == 8) {
            break;
        }
    }
    Start();
    // Seeded after Start, so that draws made during start-up cannot use up the chosen first value.
    // Init then picks the character again, with nothing drawn in between.
    plat::srand(seed);
    Logo()->Init();
    EXPECT_EQ(Logo()->GetCharacter(), 8);
    EXPECT_STREQ(Logo()->GetFirstVoice(), "w100082k");
    EXPECT_STREQ(Logo()->GetSecondVoice(), "w100083k");
    EXPECT_STREQ(Logo()->GetWarningPage(), "pWarnI");
    std::string page;
    RunSequence(2000, [&](int step) {
        if (step == 2) {
            page = TextureName(2302);
        }
        plat::rand();  // later draws leave the run's character alone
    });
    EXPECT_EQ(page, "pWarnI");
    EXPECT_EQ(Logo()->GetCharacter(), 8);
}

TEST_F(LogoTest, InputEndsEachWaitOnTheNextFrame) {
    Start();
    harness_->Run(2);  // the opening, then step 0
    ASSERT_EQ(Logo()->GetSequenceStep(), 1);
    // Step 8 follows step 7 after one frame anyway.
    for (int step = 1; step <= 7; ++step) {
        harness_->Run(1);
        ASSERT_EQ(Logo()->GetSequenceStep(), step) << "nothing without input";
        harness_->ButtonDown(1, 100, 100);
        harness_->Run(1);
        EXPECT_EQ(Logo()->GetSequenceStep(), step + 1) << "step " << step;
        EXPECT_FALSE(g_InputControl.HasCode()) << "the code is taken";
        // Released before the next round, so that each round sends a fresh press.
        harness_->ButtonUp(1, 100, 100);
    }
    harness_->Run(1);
    EXPECT_EQ(Logo()->GetPhase(), 2);
}

TEST_F(LogoTest, TheLogoCharacterPlaysWhenItsFileIsThere) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "with the .psb" : "without it");
        Start();
        // The folder belongs to the running harness, so the file can be placed only after Start;
        // it must be there before step 6 puts up the logo layer.
        const std::string file = harness_->Folder() + "cg/emote_lite_logo_d5.psb";
        std::filesystem::create_directories(harness_->Folder() + "cg");
        if (present) {
            const std::vector<uint8_t> psb = plat::psb::Write(plat::psb::testing::SmallDocument());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(psb.data()),
                       static_cast<std::streamsize>(psb.size()));
        } else {
            // Clears away any copy already in the folder, so that this case really runs without
            // the file.
            std::filesystem::remove(file);
        }
        harness_->Run(2);
        // Click through the pages up to the logo's step.
        for (int i = 0; i < 20 && Logo()->GetSequenceStep() <= 6; ++i) {
            harness_->ButtonDown(1, 100, 100);
            harness_->Run(1);
            harness_->ButtonUp(1, 100, 100);
            harness_->Run(1);
        }
        // A counter of 7 means that step 6 has run and its page is still waiting.
        ASSERT_EQ(Logo()->GetSequenceStep(), 7);
        const LayerRecord* logo = g_2DLayerControl.GetLayer(2304);
        EXPECT_NE(logo->inUse, 0);
        if (present) {
            // Asserted because PlayerView is given this pointer two lines further down.
            ASSERT_NE(logo->emotePlayer, nullptr);
            EXPECT_EQ(logo->visible, 1);
            EXPECT_FLOAT_EQ(plat::emote::testing::PlayerView(logo->emotePlayer).Scale(), 0.4f);
        } else {
            EXPECT_EQ(logo->emotePlayer, nullptr);
            EXPECT_EQ(logo->visible, 0) << "no bare quad over the screen";
        }
        harness_.reset();
    }
}

// A voice of that length under voice\ of the program folder.
void WriteVoice(const std::string& folder, const char* name, uint32_t ms) {
    std::filesystem::create_directories(folder + "voice");
    // Two channels of 16 bits make 4 bytes per sample frame: 3500 ms gives 154350 frames and
    // 617400 bytes. Multiplying by 4 after the division keeps the data at whole frames for lengths
    // that do not divide evenly.
    const std::vector<uint8_t> pcm(static_cast<size_t>(44100) * ms / 1000 * 4, 0x20);
    const std::vector<uint8_t> wav = soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
    std::ofstream(folder + "voice/" + name + ".wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

TEST_F(LogoTest, VoicesLongerThanTheirPagesAreWaitedFor) {
    Start();
    // The character, and with it the voice names, is settled by the time Start returns, so the
    // files can be named after it here. The 3500 ms voice outlasts the 3000 ms wait before step 1.
    WriteVoice(harness_->Folder(), Logo()->GetFirstVoice(), 3500);
    WriteVoice(harness_->Folder(), Logo()->GetSecondVoice(), 10000);
    bool secondPlaysAfterTheClick = false;
    bool stoppedAtStep4 = false;
    const auto at = RunSequence(1000, [&](int step) {
        if (step == 2) {
            // A click on the warning page ends it at once; the voice goes on.
            harness_->ButtonDown(1, 100, 100);
            // This frame runs step 3 inside the callback, before RunSequence can see it.
            harness_->Run(1);
            harness_->ButtonUp(1, 100, 100);
            secondPlaysAfterTheClick = g_SysMain.IsChannelPlaying(CHANNEL_SYSTEM_SE) == 1;
        } else if (step == 4) {
            stoppedAtStep4 = g_SysMain.IsChannelPlaying(CHANNEL_SYSTEM_SE) != 1;
        }
    });
    ASSERT_TRUE(at.count(0) && at.count(1) && at.count(3));
    EXPECT_GE(at.at(1) - at.at(0), 3500u) << "step 1 waits for the first voice";
    // The wait can overrun the voice by one frame at most.
    EXPECT_LE(at.at(1) - at.at(0), 3550u);
    EXPECT_TRUE(secondPlaysAfterTheClick);
    // Two frames: the one in the callback that took the click, and the loop's next one, in which
    // the change of step is recorded.
    EXPECT_LE(at.at(3) - at.at(2), 100u) << "the click ended the warning page";
    EXPECT_TRUE(stoppedAtStep4);
}

// The animation library's jingle, longer than its page: the page waits for it without input; a
// click ends the wait, and the end of the sequence silences it.
TEST_F(LogoTest, TheJingleIsWaitedForAndStoppedAtTheEnd) {
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "a click during the jingle" : "no input");
        Start();
        WriteVoice(harness_->Folder(), "emote_logo_16b44k", 6000);
        harness_->Run(2);
        uint32_t started = 0;
        for (int i = 0; i < 20 && Logo()->GetSequenceStep() < 7; ++i) {
            harness_->ButtonDown(1, 100, 100);
            harness_->Run(1);
            // Overwritten in every round, so after the loop it holds the clock of the frame in
            // which step 6 ran and started the jingle.
            started = plat::timeGetTime();
            harness_->ButtonUp(1, 100, 100);
            harness_->Run(1);
        }
        ASSERT_EQ(Logo()->GetSequenceStep(), 7) << "the jingle's step has run";
        ASSERT_EQ(g_SysMain.IsChannelPlaying(CHANNEL_SYSTEM_SE), 1);
        if (click) {
            // Twenty frames are 1000 ms. With the frame after the last click and the frame of this
            // click, 1100 ms have passed since the jingle started, which is the limit checked
            // below.
            harness_->Run(20);
            harness_->ButtonDown(1, 100, 100);
            harness_->Run(1);
            harness_->ButtonUp(1, 100, 100);
        }
        // Runs until step 7 has been performed; 400 frames are 20 seconds, well beyond the 6000 ms
        // jingle.
        for (int i = 0; i < 400 && Logo()->GetSequenceStep() == 7; ++i) {
            harness_->Run(1);
        }
        const uint32_t pageEnded = plat::timeGetTime() - started;
        if (click) {
            EXPECT_LE(pageEnded, 1100u) << "the click ended the wait";
        } else {
            // The page's own wait is 4500 ms, so reaching 6000 shows that the jingle held it.
            EXPECT_GE(pageEnded, 6000u) << "the page waits for the jingle";
            EXPECT_LE(pageEnded, 6050u);
        }
        ASSERT_TRUE(RunUntil([this] { return Logo()->GetPhase() >= 2; }, 10));
        EXPECT_NE(g_SysMain.IsChannelPlaying(CHANNEL_SYSTEM_SE), 1) << "silenced at the end";
        harness_.reset();
    }
}

TEST_F(LogoTest, FullScreenHoldsWithFramesPresentedAndInputPumped) {
    Start();
    // Set after Start but before the first frame, so the stage meets the full-screen setting when
    // it opens.
    g_SysConfig.GetData().screenMode = 1;
    harness_->Run(1);
    const uint32_t opened = plat::timeGetTime();
    ASSERT_EQ(Logo()->GetPhase(), 1);
    // Ten frames cover 500 ms of the 4000 ms hold. Each must move the clock by just one frame
    // step, which a hold that blocked inside a frame would not do.
    for (int i = 0; i < 10; ++i) {
        const uint32_t before = plat::timeGetTime();
        harness_->Run(1);
        EXPECT_EQ(plat::timeGetTime() - before, 50u) << "no sleeping inside a frame";
    }
    EXPECT_EQ(Centre(), kLogo) << "the logo is presented during the hold";
    harness_->KeyDown(32);
    harness_->Run(1);
    EXPECT_TRUE(g_InputControl.IsCode(32)) << "dispatched, and not used up by the hold";
    EXPECT_EQ(Logo()->GetSequenceStep(), 0);
    const auto at = RunSequence(400);
    ASSERT_TRUE(at.count(0) && at.count(1));
    EXPECT_EQ(at.at(0) - opened, 4000u) << "the sequence starts when the hold ends";
    // The hold of 4000 ms plus the full 3000 ms wait after step 0: the key pressed during the hold
    // must not shorten that wait.
    EXPECT_GE(at.at(1) - opened, 7000u);
    EXPECT_FALSE(g_InputControl.HasCode()) << "the first sequence frame took the held key";
}

// A player who left the game in full screen: the start-up switches the display before the logo,
// and the hold runs on the switched device, presented, at the same times.
TEST_F(LogoTest, StartedInFullScreenTheHoldRunsOnTheSwitchedDisplay) {
    // Built by hand in place of Start, because the config file has to be written before the
    // program starts up and reads it.
    HarnessOptions o;
    o.fixtureFolder = game_.string();
    o.frameStepMs = 50;
    harness_ = std::make_unique<Harness>(o);
    g_SysConfig.ResetToFirstStart();
    g_SysConfig.GetData().screenMode = 1;
    ASSERT_TRUE(g_SysConfig.WriteFile());
    ASSERT_TRUE(harness_->Start());
    EXPECT_EQ(GetDisplayState(), DISPLAY_FULL_SCREEN);
    EXPECT_TRUE(plat::WinIsFullScreen(harness_->Window()));
    EXPECT_EQ(g_GraSystem.GetPresentParameters()->Windowed, plat::FALSE);
    harness_->Run(1);
    const uint32_t opened = plat::timeGetTime();
    ASSERT_EQ(Logo()->GetPhase(), 1);
    harness_->Run(10);
    EXPECT_EQ(Centre(), kLogo) << "the logo is presented during the hold";
    const auto at = RunSequence(400);
    ASSERT_TRUE(at.count(0) && at.count(1));
    EXPECT_EQ(at.at(0) - opened, 4000u);
    EXPECT_GE(at.at(1) - opened, 7000u);
    EXPECT_TRUE(plat::WinIsFullScreen(harness_->Window()));
}

TEST_F(LogoTest, DueTimesAcrossTheClockWrap) {
    struct Row {
        uint32_t startOffset;  // clock = 2^32 - offset when step 0 runs
        // The manual clock turns a 0 it lands on into 1, so a wait across that frame reads one
        // more.
        uint32_t measured;
        const char* what;
    };
    for (const Row& row : {Row{1025, 3000, "due past the wrap"}, Row{3000, 3001, "due on 0"}}) {
        Start();
        // Two frames of 50 ms take up the extra 100, so step 0 runs at 2^32 minus the offset. From
        // 1025 before the wrap the frames pass from 25 before it to 25 after it and never meet 0;
        // from 3000 before it, the due frame lands on 0 and reads 1.
        plat::SetManualClock(0u - row.startOffset - 100);
        harness_->Run(2);
        ASSERT_EQ(Logo()->GetSequenceStep(), 1) << row.what;
        // Step 0 has already run here, so RunSequence will have no entry for it.
        const uint32_t stepZero = plat::timeGetTime();
        const auto at = RunSequence(200);
        ASSERT_TRUE(at.count(1)) << row.what;
        // Unsigned subtraction works modulo 2^32, so the difference holds across the wrap.
        EXPECT_EQ(at.at(1) - stepZero, row.measured) << row.what;
        harness_.reset();
    }
}

}  // namespace
}  // namespace front_test
