/*
 * Plays the ending credits on a manual clock and checks which picture is up, when it appears and
 * what input does to the show. Make writes eleven credit pictures and three final ones, each in
 * its own colour, and starts a run; Enter then opens the stage as if from play. Frame moves the
 * clock and runs one main-loop pass, and the RunTo helpers repeat it until the stage reaches a
 * step or picture. The stage acts on due times only inside a pass, so the length of the frames
 * decides when a step happens. Texture reference counts show whether credit pictures were given
 * back.
 */
#include "screens/rq_stage_ending.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/texture/rq_texture_control.h"
#include "platform/core/mm_timer.h"
#include "platform/win/win_user.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_save.h"

namespace {

using screen_test::GameFolder;
using screen_test::StageRun;

RQStageEnding& Ending() {
    return *static_cast<RQStageEnding*>(g_SysMain.GetStage(STAGE_ENDING));
}

// The colour of credit k (0-10) and of final picture f (1-3): each its own.
uint32_t SlideColour(int k) {
    // Red rises by 0x0E per credit and reaches 0x9C at k = 10, so it never leaves its byte. Green
    // is 0x40 here and 0xC0 in the final pictures, which keeps the two sets apart.
    return 0xFF000000u | static_cast<uint32_t>(0x10 + 0x0E * k) << 16 | 0x4000u |
           static_cast<uint32_t>(0x20 + k);
}
uint32_t FinalColour(int f) {
    return 0xFF00C000u | static_cast<uint32_t>(0x30 * f);
}

// The name of the texture layer 2304 shows, "" for none.
std::string SlideName() {
    const LayerRecord* r = g_2DLayerControl.GetLayer(RQStageEnding::kSlideLayer);
    if (r == nullptr || r->inUse == 0 || r->texture == nullptr) {
        return "";
    }
    // The layer holds only a texture pointer, so the name is found by looking for the slot with
    // the same pointer. A texture that no slot holds gives "?", which matches no expected name.
    for (int i = 0; i < kTextureSlotCount; ++i) {
        if (g_TextureControl.GetSlot(i).texture == r->texture) {
            return g_TextureControl.GetSlot(i).name;
        }
    }
    return "?";
}

// Slot references held by credit pictures.
int CreditReferences() {
    // Adds up reference counts instead of counting slots, so a picture loaded twice and released
    // once still shows up.
    int refs = 0;
    for (int i = 0; i < kTextureSlotCount; ++i) {
        const TextureSlot& s = g_TextureControl.GetSlot(i);
        if (s.texture != nullptr && s.name.find("p_endrollA_t") != std::string::npos) {
            refs += s.refCount;
        }
    }
    return refs;
}

class EndingTest : public ::testing::Test {
protected:
    void Make() {
        const std::string& f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(f, ""));
        for (int k = 0; k < RQStageEnding::kSlideCount; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "p_endrollA_t%02d", k + 1);
            ASSERT_TRUE(WriteSheet(f, name, 1280, 720, SlideColour(k), {}));
        }
        for (int e = 1; e <= 3; ++e) {
            ASSERT_TRUE(
                WriteSheet(f, "p_endA0" + std::to_string(e), 1280, 720, FinalColour(e), {}));
        }
        run_ = std::make_unique<StageRun>(f);
    }
    bool Enter(const std::function<void()>& setup = {}) {
        return run_->Enter(STAGE_ENDING, STAGE_PLAY, setup);
    }
    Harness& H() { return run_->H(); }
    // One main-loop pass ms after the last.
    void Frame(uint32_t ms) {
        // The pass itself accounts for the other 16 ms, so ms must be at least 16; a smaller
        // unsigned value would wrap to a huge step.
        plat::AdvanceManualClockAndTimers(ms - 16);
        H().Run(1);
    }
    // Frames of 100 ms until the show reaches the step.
    bool RunToStep(int step, int limit = 2500) {
        for (int i = 0; i < limit && Ending().GetSlideStep() != step; ++i) {
            Frame(100);
        }
        return Ending().GetSlideStep() == step;
    }
    // Frames until layer 2304 shows credit k.
    bool RunToSlide(int k) {
        // Credits are counted from 0 but their files from 1, so RunToSlide(3) waits for
        // "p_endrollA_t04".
        char name[32];
        std::snprintf(name, sizeof name, "p_endrollA_t%02d", k + 1);
        for (int i = 0; i < 2500 && SlideName() != name; ++i) {
            Frame(100);
        }
        return SlideName() == name;
    }
    bool Requested() const { return g_SysMain.GetRequestedTarget() == STAGE_TITLE; }

    GameFolder folder_{"velmora_ending"};
    std::unique_ptr<StageRun> run_;
};

// The parameter is the clock value at entry; 0 leaves the clock as it is.
class EndingTimeline : public EndingTest, public ::testing::WithParamInterface<uint32_t> {};

// Records when each picture first shows and compares the list with times worked out from the
// stage's constants, then checks that the final picture stays up.
TEST_P(EndingTimeline, SlidesAndTheFinalPictureAtTheirTimes) {
    Make();
    ASSERT_TRUE(Enter([this] {
        if (GetParam() != 0) {
            plat::SetManualClock(GetParam());
        }
    }));
    ASSERT_TRUE(RunToStep(1, 5));
    // Step 0 sets its due time 500 ms ahead, so taking that away gives the moment the show began,
    // whichever pass it fell on.
    const uint32_t t0 = Ending().GetDueTime() - RQStageEnding::kFirstSlideMs;
    // When each picture first shows, in ms after step 0.
    std::vector<std::pair<std::string, uint32_t>> seen;
    std::string shown;
    uint32_t end = 0;
    for (int i = 0; i < 4000; ++i) {
        // 100-ms frames around each step; the quiet stretch before a step passes in one frame
        // that ends 200 ms short of it, so each step still falls on a 100-ms frame.
        const auto ahead = static_cast<int32_t>(Ending().GetDueTime() - plat::timeGetTime());
        // With 16500 ms to go, one frame takes 16300 ms and two of 100 ms reach the step exactly.
        // Step 4 sets no new due time, so from there only 100-ms frames are used.
        Frame(Ending().GetSlideStep() < 4 && ahead > 400 ? static_cast<uint32_t>(ahead - 200)
                                                         : 100u);
        const std::string name = SlideName();
        // The empty name between two credits is skipped here but still stored in shown, so only
        // the first frame of each picture is recorded.
        if (name != shown && !name.empty()) {
            seen.emplace_back(name, plat::timeGetTime() - t0);
        }
        shown = name;
        if (Ending().GetSlideStep() == 4 && end == 0) {
            end = plat::timeGetTime() - t0;
        }
        // Goes on for 1000 ms after the final picture starts, halfway through its fade, for the
        // alpha check below.
        if (end != 0 && plat::timeGetTime() - t0 >= end + 1000) {
            break;
        }
    }
    std::vector<std::pair<std::string, uint32_t>> want;
    for (int k = 0; k < RQStageEnding::kSlideCount; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "p_endrollA_t%02d", k + 1);
        // One credit takes 16500 ms shown plus a 1200-ms gap, 17700 ms in all; the second
        // therefore starts at 18200.
        want.emplace_back(name, 500u + 17700u * static_cast<uint32_t>(k));
    }
    // The last credit starts at 177500 and fades out at 194000; the 3000-ms delay then gives
    // 197000.
    want.emplace_back("p_endA01", 197000u);
    EXPECT_EQ(seen, want);
    const LayerRecord& finalLayer = *g_2DLayerControl.GetLayer(RQStageEnding::kSlideLayer);
    EXPECT_GT(finalLayer.alpha, 0.3f) << "1000 ms into the 2000-ms fade";
    EXPECT_LT(finalLayer.alpha, 0.7f);
    // Without input the final picture stays, up to 400,000 ms.
    while (plat::timeGetTime() - t0 < 400000u) {
        Frame(20000);
    }
    EXPECT_EQ(SlideName(), "p_endA01");
    EXPECT_FLOAT_EQ(g_2DLayerControl.GetLayer(RQStageEnding::kSlideLayer)->alpha, 1.0f);
    EXPECT_EQ(Ending().GetPhase(), RQStageEnding::PHASE_SHOW);
    EXPECT_NE(g_SysMain.GetRequestedTarget(), STAGE_TITLE);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->bgmNumber, 0) << "the ending theme is not remembered";
}

// 0xFFFFF000 lies 4096 ms before the 32-bit clock wraps, so the wrap falls while the first credit
// is up and its due time is already past it.
INSTANTIATE_TEST_SUITE_P(Clock, EndingTimeline, ::testing::Values(0u, 0xFFFFF000u),
                         [](const auto& info) { return info.param == 0 ? "Start" : "Wrap"; });

// Only 2 and 3 pick another picture; any other value tried here, negative ones included, falls
// back to the first.
TEST_F(EndingTest, LocalFlagPicksTheFinalPicture) {
    Make();
    ASSERT_TRUE(Enter());
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "p_endA01"}, {1, "p_endA01"}, {2, "p_endA02"},
        {3, "p_endA03"}, {4, "p_endA01"}, {-1, "p_endA01"},
    };
    for (const auto& [flag, name] : cases) {
        g_SysSave.GetCurrentRecord()->localFlags[RQStageEnding::kFinalPictureFlag] = flag;
        // The flag is read when the show starts, so each case sends the stage back to its start
        // phase and gives it one pass.
        Ending().SetMode(RQStageEnding::PHASE_START);
        H().Run(1);
        EXPECT_EQ(Ending().GetPictureName(RQStageEnding::kFinalName), name) << flag;
    }
    // The flag's picture is what the jump shows.
    H().ButtonDown(1, 640, 360);
    H().ButtonUp(1, 640, 360);
    ASSERT_TRUE(RunToStep(4, 5));
    EXPECT_EQ(SlideName(), "p_endA01");
}

TEST_F(EndingTest, ClickJumpsToTheFinalPictureAndAFreshClickLeaves) {
    Make();
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(RunToSlide(3));
    // Makes sure a credit is held before the click; otherwise the zero count afterwards would
    // prove nothing.
    ASSERT_GT(CreditReferences(), 0);
    H().ButtonDown(1, 640, 360);
    H().Run(2);  // the click's pass, then the next frame
    EXPECT_EQ(SlideName(), "p_endA01") << "the final picture shows in the next frame";
    EXPECT_EQ(CreditReferences(), 0) << "t04 is released, not overwritten";
    EXPECT_EQ(Ending().GetSlideStep(), 4);
    // Held and dragged: no leave.
    for (int i = 0; i < 20; ++i) {
        // Moves with the button down arrive as drags, which the final picture ignores.
        H().Move(600 + i, 360, true);
        H().Run(1);
    }
    EXPECT_FALSE(Requested());
    H().ButtonUp(1, 620, 360);
    H().Run(1);
    H().ButtonDown(1, 620, 360);
    // The first pass takes the click and sets the leave phase; the request for the title follows
    // when the stage next steps.
    H().Run(2);
    EXPECT_TRUE(Requested());
    EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_ENDING);
    EXPECT_EQ(Ending().GetPhase(), RQStageEnding::PHASE_DONE);
}

TEST_F(EndingTest, HeldKeysNeverLeaveButFreshPressesDo) {
    Make();
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(RunToSlide(1));
    // Enter held for 3 s: the first key-down jumps, its repeats never leave.
    H().Post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    H().Run(3);
    ASSERT_EQ(Ending().GetSlideStep(), 4);
    // 59 repeats of three 16-ms passes each make up the rest of the 3 s. Bit 30 of the message
    // parameter says that the key was already down, which marks a repeat.
    for (int i = 1; i < 60; ++i) {
        H().Post(plat::WM_KEYDOWN, plat::VK_RETURN, 1 << 30);
        H().Run(3);
    }
    EXPECT_FALSE(Requested()) << "Enter's repeats";
    H().Post(plat::WM_KEYUP, plat::VK_RETURN, 0);
    H().Run(1);
    // Ctrl held: its repeats pass the gate every time and still do not leave.
    H().Post(plat::WM_KEYDOWN, plat::VK_CONTROL, 1 << 30);
    H().Run(1);
    H().Post(plat::WM_KEYDOWN, plat::VK_CONTROL, 1 << 30);
    H().Run(1);
    EXPECT_FALSE(Requested()) << "a held Ctrl";
    H().Post(plat::WM_KEYUP, plat::VK_CONTROL, 0);
    // Bit 30 is clear this time, so this press is fresh and must leave.
    H().Post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    H().Run(2);
    EXPECT_TRUE(Requested()) << "a fresh Enter";
}

TEST_F(EndingTest, DonePhaseTakesNoInput) {
    Make();
    ASSERT_TRUE(Enter());
    ASSERT_TRUE(RunToStep(2));
    // Step 2 is in the middle of the credits, where a click would normally jump to step 3; only
    // the phase can stop it here.
    Ending().SetMode(RQStageEnding::PHASE_DONE);
    Ending().OnInputPressed(INPUT_LEFT_CLICK);
    H().Run(2);
    EXPECT_EQ(Ending().GetSlideStep(), 2) << "no jump";
    EXPECT_EQ(Ending().GetPhase(), RQStageEnding::PHASE_DONE);
    EXPECT_FALSE(Requested());
}

TEST_F(EndingTest, AWheelNotchLeavesTheFinalPicture) {
    Make();
    ASSERT_TRUE(Enter());
    H().ButtonDown(1, 640, 360);
    H().ButtonUp(1, 640, 360);
    ASSERT_TRUE(RunToStep(4, 5));
    // The click that caused the jump, and its release, must not count as the input that leaves.
    EXPECT_FALSE(Requested());
    // 120 is one wheel notch in Windows; the minus sign means towards the user.
    H().Wheel(-120);
    H().Run(2);
    EXPECT_TRUE(Requested());
}

TEST_F(EndingTest, CreditsCoverTheWholeScreen) {
    Make();
    // A scene left on screen by play, as the switch into the credits leaves it.
    ASSERT_TRUE(Enter([] {
        LayerRecord r{};
        r.layer = 20;
        r.group = GROUP_SCENE;
        r.width = 1280;
        r.height = 720;
        r.alpha = 1.0f;
        r.color = {255.0f, 255.0f, 255.0f, 255.0f};
        r.visible = 1;
        g_2DLayerControl.SetLayer(r);
    }));
    // The old scene's layer is still in use, so the black pixels below come from covering it and
    // not from its removal.
    ASSERT_TRUE(screen_test::LayerInUse(20));
    EXPECT_EQ(H().Pixel(1200, 360) & 0xFFFFFFu, 0u) << "black beside the old 1024 width";
    EXPECT_EQ(H().Pixel(640, 710) & 0xFFFFFFu, 0u);
    ASSERT_TRUE(RunToSlide(2));
    // 1200 ms is enough for the fade to end and far less than the 16500 ms for which the credit
    // stays up.
    for (int i = 0; i < 12; ++i) {
        Frame(100);  // past the 800-ms fade-in
    }
    EXPECT_EQ(H().Pixel(1200, 360) | 0xFF000000u, SlideColour(2));
    EXPECT_EQ(H().Pixel(640, 710) | 0xFF000000u, SlideColour(2));
}

// Frames of 1500 ms are longer than both the 800-ms fade and the 1200-ms gap, so a new credit can
// be due before the last one's fade-out has freed its texture. The stage has to release it first,
// or its reference would be lost and the count at the end would not be 0.
TEST_F(EndingTest, LongFramesLeaveNoCreditPictureHeld) {
    Make();
    ASSERT_TRUE(Enter());
    for (int i = 0; i < 200 && Ending().GetSlideStep() != 4; ++i) {
        Frame(1500);
    }
    ASSERT_EQ(Ending().GetSlideStep(), 4);
    H().ButtonDown(1, 640, 360);
    H().ButtonUp(1, 640, 360);
    // The change to the title takes several passes, so the loop waits for the stage index itself,
    // for at most 40.
    for (int i = 0; i < 40 && g_SysMain.GetStageIndex() != STAGE_TITLE; ++i) {
        H().Run(1);
    }
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_TITLE);
    H().Run(3);
    EXPECT_EQ(CreditReferences(), 0);
}

}  // namespace
