/*
 * Exercises the timeline through the public player calls and reads the results back through
 * PlayerView. The fixture gives each test a fresh player built from the small sample document;
 * tests of tracks use their own keys, either straight through TrackValue or in a second player.
 * The view's Variable reads the channel alone, while Effective also includes the tracks, so tween
 * checks are not disturbed by a running track.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/d3d/testing/d3d_test_support.h"
#include "platform/emote/emote.h"
#include "platform/emote/testing/emote_player_view.h"
#include "platform/emote/testing/psb_fixture.h"

namespace plat::emote {
namespace {

using testing::PlayerView;

class EmoteTimeline : public D3DTest {
protected:
    void SetUp() override {
        D3DTest::SetUp();
        // These bytes go away when SetUp returns; the player works on without them because it
        // keeps its own copies.
        const std::vector<uint8_t> bytes = psb::Write(psb::testing::SmallDocument());
        IEmoteDevice* emote = EmoteCreate({device, 0, 0});
        ASSERT_EQ(
            emote->CreatePlayerFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), &player),
            S_OK);
    }
    void TearDown() override {
        // Still null when creation failed, as TearDown runs after a fatal failure in SetUp too.
        // The player holds a device reference and textures, so it goes before the base fixture
        // tears down.
        if (player != nullptr) {
            player->Destroy();
        }
        D3DTest::TearDown();
    }
    EmotePlayer* player = nullptr;
};

// One setter per channel, reading back the channel it drives; all start at 0 except the
// scale (1) and "layer_alpha" (1), and all go to `target` over 10 frames.
struct Setter {
    const char* name;
    float start;
    float target;
    // Takes one value even for MoveTo, whose two entries hold the other coordinate at 0.
    std::function<void(EmotePlayer*, float value, float frames, float easing)> set;
    std::function<float(const PlayerView&)> read;
};

// The variable is set as "MOVE" and read as "move", which also checks that names ignore case. The
// targets lie inside each value's range, so clamping does not alter the expected numbers.
const Setter kSetters[] = {
    {"MoveTo x", 0.0f, 100.0f,
     [](EmotePlayer* p, float v, float f, float e) { p->MoveTo(v, 0.0f, f, e); },
     [](const PlayerView& v) { return v.X(); }},
    {"MoveTo y", 0.0f, -40.0f,
     [](EmotePlayer* p, float v, float f, float e) { p->MoveTo(0.0f, v, f, e); },
     [](const PlayerView& v) { return v.Y(); }},
    {"ScaleTo", 1.0f, 3.0f, [](EmotePlayer* p, float v, float f, float e) { p->ScaleTo(v, f, e); },
     [](const PlayerView& v) { return v.Scale(); }},
    {"SetVariableTo", 0.0f, 8.0f,
     [](EmotePlayer* p, float v, float f, float e) { p->SetVariableTo("MOVE", v, f, e); },
     [](const PlayerView& v) { return v.Variable("move"); }},
    {"layer_alpha", 1.0f, 0.0f,
     [](EmotePlayer* p, float v, float f, float e) { p->SetVariableTo("layer_alpha", v, f, e); },
     [](const PlayerView& v) { return v.Variable("layer_alpha"); }},
};

TEST_F(EmoteTimeline, EverySetterTweensWithItsEasingAndCarriesOverSplitAdvances) {
    const PlayerView view(player);
    for (const Setter& s : kSetters) {
        SCOPED_TRACE(s.name);
        struct Case {
            float easing, afterHalf;
        };
        // The second number is the share of the way covered at half time. NaN counts as linear,
        // and 100 is clamped to 8, giving 1 - 0.5^9. For ScaleTo with easing 1 the value is 1 + 2
        // * 0.75 = 2.5.
        for (const Case c : {Case{0.0f, 0.5f}, Case{1.0f, 0.75f}, Case{-1.0f, 0.25f},
                             Case{NAN, 0.5f}, Case{100.0f, 1.0f - std::pow(0.5f, 9.0f)}}) {
            // Zero frames put the channel back at its start and drop any tween, so the cases do
            // not affect each other.
            s.set(player, s.start, 0.0f, 0.0f);
            s.set(player, s.target, 10.0f, c.easing);
            player->Advance(5.0f);
            EXPECT_NEAR(s.read(view), s.start + (s.target - s.start) * c.afterHalf, 1e-4)
                << c.easing;
            player->Advance(5.0f);
            // Compared more tightly than the half-way value because a finished tween copies its
            // target instead of computing it.
            EXPECT_FLOAT_EQ(s.read(view), s.target);
        }
        // 3 + 7 frames land where 10 do; 0 frames act at once.
        s.set(player, s.start, 0.0f, 0.0f);
        s.set(player, s.target, 10.0f, 1.0f);
        player->Advance(3.0f);
        player->Advance(7.0f);
        EXPECT_FLOAT_EQ(s.read(view), s.target);
        s.set(player, s.start, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(s.read(view), s.start);
    }
}

TEST_F(EmoteTimeline, StackedTweensRunInTurnWithTheCarryAndUnstackedOnesReplace) {
    const PlayerView view(player);
    player->SetStackMode(true);
    player->SetVariableTo("move", 4.0f, 4.0f, 0.0f);
    player->SetVariableTo("move", -4.0f, 8.0f, 0.0f);
    EXPECT_EQ(view.VariableQueue("move"), 2);
    player->Advance(6.0f);  // 4 frames reach 4, 2 more go a quarter of the way to -4
    EXPECT_FLOAT_EQ(view.Variable("move"), 2.0f);
    // The second tween has 6 of its 8 frames left, so this ends it exactly and empties the queue.
    player->Advance(6.0f);
    EXPECT_FLOAT_EQ(view.Variable("move"), -4.0f);
    EXPECT_EQ(view.VariableQueue("move"), 0);

    // A full queue's last tween gives way to a ninth.
    for (int i = 1; i <= 9; ++i) {
        player->SetVariableTo("move", static_cast<float>(i), 1.0f, 0.0f);
    }
    // The ninth call overwrote the tween to 8, so the queue now holds the targets 1 to 7 and then
    // 9.
    EXPECT_EQ(view.VariableQueue("move"), 8);
    // Seven tweens of one frame each end at 7; the next frame goes straight to 9, and 8 is never
    // reached.
    player->Advance(7.0f);
    EXPECT_FLOAT_EQ(view.Variable("move"), 7.0f);
    player->Advance(1.0f);
    EXPECT_FLOAT_EQ(view.Variable("move"), 9.0f);

    // 0 frames set at once and drop the queue even when stacking.
    player->SetVariableTo("move", 5.0f, 10.0f, 0.0f);
    player->SetVariableTo("move", 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(view.VariableQueue("move"), 0);
    EXPECT_FLOAT_EQ(view.Variable("move"), 1.0f);

    player->SetStackMode(false);
    // Starts at 1, so two of the four frames cover half of the way to 9.
    player->SetVariableTo("move", 9.0f, 4.0f, 0.0f);
    player->Advance(2.0f);  // at 5
    player->SetVariableTo("move", 1.0f, 4.0f, 0.0f);
    // The replaced tween is gone, not waiting behind the new one.
    EXPECT_EQ(view.VariableQueue("move"), 1);
    player->Advance(2.0f);  // from 5 half way to 1
    EXPECT_FLOAT_EQ(view.Variable("move"), 3.0f);
}

TEST_F(EmoteTimeline, FinishMotionsJumpsToTheLastTargetsButLeavesTheTracks) {
    const PlayerView view(player);
    player->SetStackMode(true);
    player->MoveTo(10.0f, 20.0f, 30.0f, 0.0f);
    player->MoveTo(-5.0f, 6.0f, 30.0f, 0.0f);
    player->ScaleTo(2.0f, 30.0f, 0.0f);
    player->SetVariableTo("look", 1.0f, 30.0f, 0.0f);
    // Part of the way only: the second move has not started, yet FinishMotions must land on its
    // target and not on the first one's.
    player->Advance(4.0f);
    player->FinishMotions();
    EXPECT_FLOAT_EQ(view.X(), -5.0f);
    EXPECT_FLOAT_EQ(view.Y(), 6.0f);
    EXPECT_FLOAT_EQ(view.Scale(), 2.0f);
    EXPECT_FLOAT_EQ(view.Variable("look"), 1.0f);
    EXPECT_EQ(view.PositionQueue() + view.ScaleQueue() + view.VariableQueue("look"), 0);
    // The four frames from Advance still stand, so finishing neither rewinds the track nor runs it
    // on.
    EXPECT_DOUBLE_EQ(view.TrackTime(0), 4.0);
}

TEST_F(EmoteTimeline, IgnoresUnknownNamesNullAndNonFiniteValuesAndClampsTargets) {
    const PlayerView view(player);
    player->SetVariableTo(nullptr, 1.0f, 0.0f, 0.0f);
    player->SetVariableTo("nothing", 1.0f, 0.0f, 0.0f);
    player->SetVariableTo("move", NAN, 0.0f, 0.0f);
    // One bad coordinate rejects the whole move, so y stays at 0 although 1 is a valid value.
    player->MoveTo(INFINITY, 1.0f, 0.0f, 0.0f);
    player->ScaleTo(NAN, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(view.Variable("move"), 0.0f);
    EXPECT_FLOAT_EQ(view.X(), 0.0f);
    EXPECT_FLOAT_EQ(view.Y(), 0.0f);
    EXPECT_FLOAT_EQ(view.Scale(), 1.0f);

    // NaN frames act like 0, so the value is set at once, and 50 is cut to the variable's maximum
    // of 10.
    player->SetVariableTo("move", 50.0f, NAN, 0.0f);
    EXPECT_FLOAT_EQ(view.Variable("move"), 10.0f);
    player->SetVariableTo("look", -3.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(view.Variable("look"), 0.0f);
    player->SetVariableTo("layer_alpha", 7.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(view.Variable("layer_alpha"), 1.0f);

    // Advance(NaN) and Advance(-1) do nothing, tracks included.
    player->SetVariableTo("move", 0.0f, 10.0f, 0.0f);
    // The tween from 10 to 0 is pending, so a change would show if either call moved the time.
    player->Advance(NAN);
    player->Advance(-1.0f);
    EXPECT_FLOAT_EQ(view.Variable("move"), 10.0f);
    EXPECT_DOUBLE_EQ(view.TrackTime(0), 0.0);
}

TEST(EmoteTrack, LoopingAndOnceTracksInterpolateAndHold) {
    // Both tracks share this list: the looping one uses the first three keys and the other the
    // last two. Frames need to rise only within a track's own run, which is why 5 may follow 20.
    const std::vector<psb::Key> keys = {
        {0.0f, 0.0f}, {10.0f, 4.0f}, {20.0f, 0.0f}, {5.0f, 2.0f}, {15.0f, 6.0f}};
    const psb::Track loop{0, psb::kTrackLoop, 0, 3};
    const psb::Track once{0, 0, 3, 2};
    struct Case {
        const psb::Track* track;
        double time;
        float value;
    };
    // Looping wraps at 20, so 25 reads as 5 and gives 2, and 40 reads as 0. The single run holds 2
    // before its first key at 5, is half way from 2 to 6 at 10, and holds 6 after 15.
    for (const Case c : {Case{&loop, 0.0, 0.0f}, Case{&loop, 5.0, 2.0f}, Case{&loop, 15.0, 2.0f},
                         Case{&loop, 25.0, 2.0f}, Case{&loop, 40.0, 0.0f}, Case{&once, 0.0, 2.0f},
                         Case{&once, 10.0, 4.0f}, Case{&once, 99.0, 6.0f}}) {
        EXPECT_FLOAT_EQ(TrackValue(*c.track, keys, c.time), c.value) << c.time;
    }
}

TEST_F(EmoteTimeline, TracksAddToTheVariableAndWrapWhenLooping) {
    psb::Document d = psb::testing::SmallDocument();
    // A rise of 20 over 10 frames makes the track add 2 for each frame of its time.
    d.keys = {{0.0f, 0.0f}, {10.0f, 20.0f}};
    const std::vector<uint8_t> bytes = psb::Write(d);
    EmotePlayer* p = nullptr;
    ASSERT_EQ(EmoteCreate({device, 0, 0})
                  ->CreatePlayerFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), &p),
              S_OK);
    const PlayerView view(p);
    p->SetVariableTo("move", -4.0f, 0.0f, 0.0f);
    p->Advance(3.0f);
    EXPECT_FLOAT_EQ(view.Effective("move"), 2.0f);  // -4 + 6
    p->Advance(9.0f);                               // time 12 wraps to 2
    EXPECT_FLOAT_EQ(view.Effective("move"), 0.0f);  // -4 + 4
    EXPECT_NEAR(view.TrackTime(0), 2.0, 1e-6);
    // The time goes from 2 to 8, and -4 + 16 = 12 is above the maximum of 10.
    p->Advance(6.0f);
    EXPECT_FLOAT_EQ(view.Effective("move"), 10.0f);  // -4 + 16, clamped to the max
    p->Destroy();
}

}  // namespace
}  // namespace plat::emote
