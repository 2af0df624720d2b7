/*
 * Saves a record with one music number and two ambient sounds to a slot, resets the current
 * record, restores the slot and checks which channels play.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "system/data/rq_sys_save.h"
#include "system/main/testing/sound_front_end_env.h"

namespace {

using RestoreSoundTest = soundfront::FrontEndTest;
using soundfront::FlatWav;

// A loaded slot plays its own music and ambient sounds, and stops any other ambient type.
TEST_F(RestoreSoundTest, TheSlotsMusicAndAmbientSoundsPlayAfterTheRestore) {
    Game("bgm/01.wav", FlatWav(2000));
    Game("voice/bird.wav", FlatWav(300));
    Game("voice/wind.wav", FlatWav(300));
    g_SysMain.InitSound();
    // Type 2 is playing but is missing from the saved record, so the restore has to stop it.
    g_SysMain.PlayAmbient("wind", 2);
    ASSERT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 0x10000), 1);

    SaveRecord saved{};
    saved.bgmNumber = 1;
    // Index 0 holds type 1 and index 20 holds type 21. The five bytes include the terminator.
    std::memcpy(saved.ambientName[0].data(), "bird", 5);
    std::memcpy(saved.ambientName[20].data(), "wind", 5);
    Record() = saved;
    ASSERT_TRUE(g_SysSave.SaveToSlot(6));
    g_SysSave.ResetCurrent();
    g_SysSave.RestoreSlot(6);

    EXPECT_EQ(Device().IsPlaying(g_SysMain.GetBgmHandle()), 1);
    EXPECT_EQ(Record().bgmNumber, 1);
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST), 1);                 // type 1
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 0x10000), 0);       // type 2: not saved
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 20 * 0x10000), 1);  // type 21
}

}  // namespace
