/*
 * Drives the music room through simulated input and frames, on a game folder filled with generated
 * tracks and button sheets. SetUp writes the files and starts the harness, Enter goes from the
 * title into the room, and Click and Key send events followed by frames. Results are read back
 * from the sound device, the widget records and the stage itself. PlayingTrack can name a track
 * only because WriteTrack gives each its own length, so both must keep using TrackMs.
 */
#include "screens/rq_stage_music.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"

namespace {

using screen_test::FindWidget;
using screen_test::GameFolder;
using screen_test::StageRun;

RQStageMusic& Music() {
    return *static_cast<RQStageMusic*>(g_SysMain.GetStage(STAGE_MUSIC));
}

// Track n (1-13) lasts its own time, so the music channel's length names the track.
uint32_t TrackMs(int n) {
    return 400u + 40u * static_cast<uint32_t>(n);
}

void WriteTrack(const std::string& folder, int n) {
    // A frame of stereo 16-bit sound takes 4 bytes. Track 1 lasts 440 ms, which makes 44100 * 440
    // / 1000 = 19404 frames or 77616 bytes. The division leaves no remainder for these lengths, so
    // the device can report exactly TrackMs.
    const std::vector<uint8_t> pcm(44100u * TrackMs(n) / 1000u * 4u, 0x10);
    const auto bytes = soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
    char name[16];
    std::snprintf(name, sizeof name, "bgm/%02d.wav", n);
    std::ofstream out(folder + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

GDSound& Device() {
    return *g_SysMain.GetSoundDevice();
}

// The track the music channel holds and plays, 0 for none.
int PlayingTrack() {
    const SoundHandle h = g_SysMain.GetBgmHandle();
    if (h == 0 || Device().IsPlaying(h) != 1) {
        return 0;
    }
    for (int n = 1; n <= 13; ++n) {
        if (Device().GetLengthMs(h) == TrackMs(n)) {
            return n;
        }
    }
    // Something plays whose length matches no track; -1 keeps that apart from silence.
    return -1;
}

class MusicRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string& f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(f, ""));
        std::filesystem::create_directories(f + "bgm");
        for (int n = 1; n <= 13; ++n) {
            WriteTrack(f, n);
        }
        std::vector<SheetRect> rects;
        // Twelve buttons lie on a grid of three columns and four rows, each with three looks
        // stacked 91 pixels apart. Button 4 is in column 1 and row 1, so its looks start at x 516
        // and at y 275, 366 and 457.
        for (int i = 0; i < 12; ++i) {
            for (int s = 0; s < 3; ++s) {
                rects.push_back({514 * (i % 3) + 2, 273 * (i / 3) + 2 + 91 * s, 512, 89,
                                 0xFF203040u + static_cast<uint32_t>(0x10 * s)});
            }
        }
        ASSERT_TRUE(WriteSheet(f, "pMusic", 1280, 720, 0xFF101820u, {}));
        ASSERT_TRUE(WriteSheet(f, "pMusicButton", 1542, 1218, 0xFF606060u, rects));
        run_ = std::make_unique<StageRun>(f);
    }
    bool Enter(const std::function<void()>& setup = {}) {
        const bool entered = run_->Enter(STAGE_MUSIC, STAGE_TITLE, setup);
        H().Run(2);
        return entered && Music().GetState() == RQStageMusic::STATE_IDLE;
    }
    Harness& H() { return run_->H(); }
    void Key(int vk) {
        H().KeyDown(vk);
        H().Run(1);
        H().KeyUp(vk);
        H().Run(1);
    }
    void Click(int id) {
        const HotSpot* s = g_InputControl.GetHotSpot(id);
        ASSERT_NE(s, nullptr);
        const int x = s->x + s->width / 2;
        const int y = s->y + s->height / 2;
        // The pointer arrives from one pixel below, so its position changes even when the last
        // click was on the same button, as in the repeat test.
        H().Move(x, y + 1, false);
        H().Run(1);
        H().Move(x, y, false);
        H().Run(1);
        H().ButtonDown(1, x, y);
        H().ButtonUp(1, x, y);
        H().Run(1);
    }
    // Frames until the music channel plays track n (0: silence).
    bool RunUntilTrack(int n, int limit = 60) {
        // The limit turns a track that does not start into a failed test rather than an endless
        // loop.
        for (int i = 0; i < limit && PlayingTrack() != n; ++i) {
            H().Run(1);
        }
        return PlayingTrack() == n;
    }
    static int Checked(int id) {
        const WidgetRecord* w = FindWidget(id);
        // The tests expect 0 or 1, so with -9 a missing widget cannot pass for an unselected one.
        return w == nullptr ? -9 : w->check;
    }

    GameFolder folder_{"velmora_music"};
    std::unique_ptr<StageRun> run_;
};

TEST_F(MusicRoomTest, EntryStopsTheTitleMusic) {
    ASSERT_TRUE(Enter([] { g_SysMain.PlayBgm(13, 1, 1); }));
    EXPECT_TRUE(RunUntilTrack(0));
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), -1);
}

TEST_F(MusicRoomTest, EachTrackPlaysItsNumberAndShowsSelected) {
    ASSERT_TRUE(Enter());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Click(i);
        ASSERT_TRUE(RunUntilTrack(i + 1));
        EXPECT_EQ(Music().GetPlayingTrack(), i);
        for (int j = 0; j < 12; ++j) {
            EXPECT_EQ(Checked(j), j == i ? 1 : 0) << j;
        }
        if (i == 0) {
            // Started from silence; one clicked while another plays goes through the player's
            // queue, which remembers what it starts.
            EXPECT_EQ(g_SysSave.GetCurrentRecord()->bgmNumber, 0) << "not remembered";
        }
    }
    // Played once: it ends and stays selected.
    H().Run(static_cast<int>(TrackMs(12) / 16) + 20);
    // Track 12 lasts 880 ms, which is 55 frames at 16 ms; the run above adds 20 to be past its
    // end.
    EXPECT_EQ(PlayingTrack(), 0);
    EXPECT_EQ(Checked(11), 1);
}

TEST_F(MusicRoomTest, RepeatRestartsThePlayingTrackLoopedAndShowsSelected) {
    ASSERT_TRUE(Enter());
    // With nothing playing, repeat only turns on.
    Click(RQStageMusic::ID_REPEAT);
    EXPECT_EQ(Music().GetRepeat(), 1);
    EXPECT_EQ(PlayingTrack(), 0);
    Click(RQStageMusic::ID_REPEAT);
    EXPECT_EQ(Music().GetRepeat(), 0);

    Click(3);
    ASSERT_TRUE(RunUntilTrack(4));
    // Ten frames take the track away from its start, so the position read below can tell a restart
    // from playing on.
    H().Run(10);
    Click(RQStageMusic::ID_REPEAT);
    ASSERT_TRUE(RunUntilTrack(4));
    EXPECT_LT(Device().GetLastPositionMs(g_SysMain.GetBgmHandle()), 200u) << "from its start";
    EXPECT_EQ(Checked(3), 1) << "the track stays selected";
    EXPECT_EQ(Checked(RQStageMusic::ID_REPEAT), 1);
    const WidgetRecord* repeat = FindWidget(RQStageMusic::ID_REPEAT);
    ASSERT_NE(repeat, nullptr);
    // The pointer leaves the button so that the look read below comes from the repeat setting and
    // not from hovering.
    H().Move(10, 10, false);
    H().Run(1);
    const LayerRecord* look = g_2DLayerControl.GetLayer(repeat->layer);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->srcX, 566u);
    EXPECT_EQ(look->srcY, 1178u) << "the selected look while repeat is on";
    // Looped: still playing well past its length.
    H().Run(static_cast<int>(TrackMs(4) * 2 / 16));
    // The run above is 560 * 2 / 16 = 70 frames, twice the length of track 4, so a track played
    // once would be silent by now.
    EXPECT_EQ(PlayingTrack(), 4);

    Click(RQStageMusic::ID_STOP);
    EXPECT_TRUE(RunUntilTrack(0));
    EXPECT_EQ(Music().GetPlayingTrack(), -1);
    for (int j = 0; j < 12; ++j) {
        EXPECT_EQ(Checked(j), 0) << j;
    }
}

TEST_F(MusicRoomTest, CursorKeysWalkTheButtons) {
    struct Case {
        int from;
        int left, up, down;  // Right moves as Left does
    };
    // Buttons 0 to 5 form one column and 6 to 11 the other, so Left and Right both cross by six: 1
    // to 7 and 7 to 1. Buttons 19 to 21 close the loop between the column ends: Up from 0 gives
    // 20, and Down from 20 gives 0 again.
    const std::vector<Case> cases = {
        {-1, -1, 19, 0}, {0, 6, 20, 1},   {1, 7, 0, 2},    {5, 11, 4, 19},  {6, 0, 21, 7},
        {7, 1, 6, 8},    {11, 5, 10, 19}, {19, 19, 5, 20}, {20, 21, 19, 0}, {21, 20, 19, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RQStageMusic::NextCursor(c.from, 37), c.left) << c.from;
        EXPECT_EQ(RQStageMusic::NextCursor(c.from, 39), c.left) << c.from;
        EXPECT_EQ(RQStageMusic::NextCursor(c.from, 38), c.up) << c.from;
        EXPECT_EQ(RQStageMusic::NextCursor(c.from, 40), c.down) << c.from;
    }
    // Through the keyboard: Down from none, Right, Enter plays track 7; Esc goes back.
    ASSERT_TRUE(Enter());
    // The pointer rests in a corner, away from the buttons, so that the keys start with no cursor.
    H().Move(5, 715, false);
    H().Run(1);
    Key(plat::VK_DOWN);
    EXPECT_EQ(Music().GetCursorId(), 0);
    Key(plat::VK_RIGHT);
    EXPECT_EQ(Music().GetHoveredId(), 6);
    Key(plat::VK_RETURN);
    EXPECT_TRUE(RunUntilTrack(7));
    Key(plat::VK_ESCAPE);
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_TITLE);
    EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_MUSIC);
    EXPECT_EQ(Music().GetState(), RQStageMusic::STATE_LEAVING);
}

}  // namespace
