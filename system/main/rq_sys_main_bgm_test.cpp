/*
 * Drives the music calls of g_SysMain against the sound device and checks the handle, the track
 * length, the queue and the music number kept in the record. A track is started with PlayBgm or
 * PlayBgmByName; when another one is still sounding, the new one waits in the queue until
 * UpdateBgm or a MusicStep starts it. Lengths tell the tracks apart, since the handle is the same
 * for whichever one plays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/main/testing/sound_front_end_env.h"

namespace soundfront {
namespace {

using soundtest::MakeEog;

// Channel 37 is the first one after the effect channels: type 5 sits on 0x200000 + 4 x 0x10000,
// which is channel 36.
constexpr SoundHandle kMusic = 37u << 16;

// Gives every test three tracks of different lengths: 2000 ms for 5 (88200 frames at 44100 Hz),
// 6000 ms for 7 and 1500 ms for 12, the last one as a plain WAV.
class MusicTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Game("bgm/05.eog", MakeEog(44100 * 2, 2, 44100));
        Game("bgm/07.eog", MakeEog(44100 * 6, 2, 44100));
        Game("bgm/12.wav", FlatWav(1500));
        g_SysMain.InitSound();
        // Playback follows the platform clock, so stepping the clock can bring a track to its end.
        plat::DsSetFollowClock(true);
    }
    uint32_t Length() { return Device().GetLengthMs(g_SysMain.GetBgmHandle()); }
    bool MusicPlays() { return Device().IsPlaying(g_SysMain.GetBgmHandle()) == 1; }
};

TEST_F(MusicTest, SwitchesGoThroughTheQueue) {
    g_SysMain.PlayBgm(5, 1, 1);
    EXPECT_EQ(g_SysMain.GetBgmHandle(), kMusic);
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(Length(), 2000u);
    EXPECT_EQ(Record().bgmNumber, 5);

    // The same number, not fading: nothing, not even the pause.
    const uint32_t before = plat::timeGetTime();
    // Asking again for the track that already sounds must cost no time, whereas a real switch
    // moves the clock by 100 ms.
    g_SysMain.PlayBgm(5, 1, 1);
    EXPECT_EQ(plat::timeGetTime(), before);
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), -1);
    EXPECT_TRUE(MusicPlays());

    // Another number: 5 stops, 7 waits for the next frame.
    g_SysMain.PlayBgm(7, 1, 1);
    EXPECT_EQ(plat::timeGetTime(), before + 100);
    EXPECT_FALSE(MusicPlays());
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), 7);
    // The record drops to 0 while 7 is only queued and takes the new number once the track has
    // really started.
    EXPECT_EQ(Record().bgmNumber, 0);
    g_SysMain.UpdateBgm(0);
    EXPECT_EQ(g_SysMain.GetBgmHandle(), kMusic);
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(Length(), 6000u);
    EXPECT_EQ(Record().bgmNumber, 7);
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), -1);

    // While it fades out, the same number starts again through the queue.
    g_SysMain.FadeOutBgm(2, 0);
    MusicStep();
    ASSERT_NE(Device().GetFadeState(kMusic), 0);
    // A fading track does not count as already playing, so the request is queued instead of
    // ignored.
    g_SysMain.PlayBgm(7, 1, 1);
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), 7);
    MusicStep();
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(Device().GetFadeState(kMusic), 0);
    EXPECT_EQ(Record().bgmNumber, 7);

    // 0 stops and forgets, while playing too.
    g_SysMain.PlayBgm(0, 1, 1);
    EXPECT_FALSE(MusicPlays());
    EXPECT_EQ(Record().bgmNumber, 0);
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), -1);
}

TEST_F(MusicTest, FileNameTriesEogThenWav) {
    g_SysMain.PlayBgm(12, 1, 1);
    EXPECT_EQ(Length(), 1500u);
    // Without this stop the second request for 12 would be ignored as the number already playing,
    // and the new .eog would not be tried.
    g_SysMain.StopBgm(1);
    Game("bgm/12.eog", MakeEog(44100, 2, 44100));
    g_SysMain.PlayBgm(12, 1, 1);
    EXPECT_EQ(Length(), 1000u);
}

TEST_F(MusicTest, OnlyLoopedRememberedMusicIsRemembered) {
    // Both flags must be set for the number to reach the record: loop 1 with remember 0 plays
    // track 5 but leaves 0.
    struct Case {
        int loop, remember;
        bool remembered;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " remember " << c.remember);
        // Clears the record and silences the previous case, so each case starts track 5 afresh.
        g_SysMain.StopBgm(1);
        g_SysMain.PlayBgm(5, c.loop, c.remember);
        EXPECT_TRUE(MusicPlays());
        EXPECT_EQ(Record().bgmNumber, c.remembered ? 5 : 0);
    }
    // The track played once ends on the clock; a looping one goes on.
    for (int i = 0; i < 60; ++i) {
        MusicStep();
    }
    EXPECT_FALSE(MusicPlays());
    g_SysMain.PlayBgm(5, 1, 1);
    for (int i = 0; i < 60; ++i) {
        MusicStep();
    }
    EXPECT_TRUE(MusicPlays());
}

TEST_F(MusicTest, NumbersOutsideOneToNinetyNineNameNoFile) {
    // Two digits built by division would turn 100 into 10 and 0, and '0' + 10 is ':', hence this
    // file name.
    Game("bgm/:0.eog", MakeEog(44100, 2, 44100));  // what 100 would name
    Game("bgm/05.wav", FlatWav(100));
    const uint32_t before = plat::timeGetTime();
    for (int number : {100, 261, -1, 1000}) {
        g_SysMain.PlayBgm(number, 1, 1);
        EXPECT_EQ(g_SysMain.GetBgmHandle(), 0u) << number;
        EXPECT_EQ(Record().bgmNumber, 0) << number;
    }
    // Refused numbers return before the 100 ms pause of a switch.
    EXPECT_EQ(plat::timeGetTime(), before);
    // 261 is 5 in a byte: it must neither match nor restart music 5.
    g_SysMain.PlayBgm(5, 1, 1);
    g_SysMain.PlayBgm(261, 1, 1);
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(g_SysMain.GetQueuedBgm(), -1);
    EXPECT_EQ(Record().bgmNumber, 5);
}

TEST_F(MusicTest, BrokenTracksNeverLeakAChannel) {
    Game("bgm/01.eog", MakeEog(44100, 2, 44100));
    // A plain Ogg, and an ".eog" whose header claims no PCM: both open with a length of 0.
    Game("bgm/02.eog", soundtest::EncodeOggVorbis(soundtest::TonePcm(44100, 2, 44100), 2, 44100));
    Game("bgm/06.eog",
         soundtest::WrapEog(
             soundtest::EncodeOggVorbis(soundtest::TonePcm(44100, 2, 44100), 2, 44100), 0));
    Game("bgm/08.wav", soundtest::WavBuilder().Format(2, 44100, 16).Data({}).Bytes());
    Game("bgm/03.eog", std::vector<uint8_t>(3000, 0xA5));
    Game("bgm/04.eog", {});
    Game("voice/se.wav", FlatWav(300));
    Level(19) = 40;
    Mute(119) = 0;
    // A sounding effect acts as a witness: its length and volume must survive all the music
    // switches below, which would not hold if one of them freed or changed the wrong channel.
    g_SysMain.PlaySe(1, "se");
    const SoundHandle se = CHANNEL_SE_FIRST;
    ASSERT_EQ(Device().GetLengthMs(se), 300u);
    const int seLevel = Device().GetVolume(se);
    // Seventy passes over six files open each of them at least eleven times, so a channel lost per
    // failed or zero-length open would soon show up above 37.
    for (int i = 0; i < 70; ++i) {
        SCOPED_TRACE(i);
        const int numbers[] = {1, 2, 3, 4, 6, 8};
        g_SysMain.PlayBgm(numbers[i % 6], 1, 1);
        // Starts in the same pass a track that PlayBgm only queued because the previous one was
        // still sounding.
        g_SysMain.UpdateBgm(0);
        const SoundHandle music = g_SysMain.GetBgmHandle();
        if (music != 0) {
            ASSERT_EQ(music, kMusic);
        }
        // Only a sounding track is certain to hold channel 37, which makes 38 the next free one;
        // after a failed open 37 may be free itself.
        if (MusicPlays()) {
            ASSERT_EQ(Device().FindFreeChannel(), 38);
        }
        for (int32_t channel = 38; channel < Device().GetChannelCount(); ++channel) {
            ASSERT_EQ(Device().GetChannelObject(channel), nullptr) << channel;
        }
        ASSERT_EQ(Device().GetLengthMs(se), 300u);
        ASSERT_EQ(Device().GetVolume(se), seLevel);
        MusicStep();
    }
    // A failed open leaves no handle, on which every call is neutral.
    g_SysMain.StopBgm(1);
    g_SysMain.PlayBgm(4, 1, 1);
    EXPECT_EQ(g_SysMain.GetBgmHandle(), 0u);
    g_SysMain.FadeOutBgm(1, 0);
    g_SysMain.ClearQueuedBgm();
    g_SysMain.ServiceBgmStream();
    g_SysMain.PlayBgm(1, 1, 1);
    EXPECT_EQ(g_SysMain.GetBgmHandle(), kMusic);
    EXPECT_TRUE(MusicPlays());
}

TEST_F(MusicTest, QueuedSampleTakesTheMusicLevel) {
    Game("bgm/sample.wav", FlatWav(4000));
    // Levels are percentages and the expected volume is in hundredths of a decibel: master 50 with
    // music 100 gives -2500, and music 0 gives the silence value -9999.
    struct Case {
        int master, bgm;
        int expected;
    } cases[] = {{50, 100, -2500}, {100, 0, -9999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Level(16) = 100;
        Level(17) = 100;
        g_SysMain.StopBgm(1);
        g_SysMain.PlayBgm(7, 1, 1);
        // Changed after track 7 has started, so the expected volume shows that the sample takes
        // the levels in force when it starts itself.
        Level(16) = static_cast<uint8_t>(c.master);
        Level(17) = static_cast<uint8_t>(c.bgm);
        g_SysMain.PlayBgmByName("sample", 0);
        EXPECT_EQ(Record().bgmNumber, 7);  // forget 0
        EXPECT_TRUE(MusicPlays());
        EXPECT_NE(Device().GetFadeState(kMusic), 0);
        // Enough steps for the old track to fade out and the queued sample to take over the same
        // channel.
        for (int i = 0; i < 30; ++i) {
            MusicStep();
        }
        EXPECT_EQ(g_SysMain.GetBgmHandle(), kMusic);
        EXPECT_TRUE(MusicPlays());
        EXPECT_EQ(Length(), 4000u);
        EXPECT_EQ(Device().GetVolume(kMusic), c.expected);
    }
    // Without music the sample starts at once, looping.
    g_SysMain.StopBgm(1);
    g_SysMain.PlayBgmByName("sample", 1);
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(Length(), 4000u);
}

TEST_F(MusicTest, ClearedQueueStartsNothingOnStop) {
    Game("bgm/sample.wav", FlatWav(4000));
    g_SysMain.PlayBgm(7, 1, 1);
    g_SysMain.PlayBgmByName("sample", 1);
    EXPECT_EQ(Record().bgmNumber, 0);  // forget 1
    // Drops the sample while the old track still sounds; left in the queue, it would start as soon
    // as StopBgm made the channel silent.
    g_SysMain.ClearQueuedBgm();
    g_SysMain.StopBgm(0);
    for (int i = 0; i < 30; ++i) {
        MusicStep();
    }
    EXPECT_FALSE(MusicPlays());
}

}  // namespace
}  // namespace soundfront
