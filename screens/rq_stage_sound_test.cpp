/*
 * Drives the volume screen with simulated pointer and key input and checks what it leaves in the
 * system data, on the widgets, in the layers, on the sound channels and on disk. The suite set-up
 * writes a WAV for each sample name, since the playback tests ask the sound device what is
 * playing. A test calls Start, opens the screen until it is idle, acts, and then compares. Some
 * tests write levels straight into the system data, which the screen picks up on its next idle
 * frame or when a sample's volume is next applied.
 */
#include "screens/rq_stage_sound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "screens/rq_stage_config.h"
#include "screens/rq_system_message_box.h"
#include "screens/testing/screen_test_env.h"
#include "system/data/rq_sys_config.h"
#include "system/ui/rq_user_interface.h"

namespace {

using screen_test::ScreenTest;

// Each sample a WAV of its own length, so the length on a channel tells which one plays.
uint32_t SampleLengthMs(int32_t id) {
    // Steps of 20 ms from 400 for the music to 700 for toggle 33.
    return 400u + 20u * static_cast<uint32_t>(id - SND_SAMPLE_FIRST);
}

void WriteWav(const std::filesystem::path& path, uint32_t ms) {
    std::filesystem::create_directories(path.parent_path());
    // Four bytes a frame, 16-bit stereo: 400 ms is 17640 frames or 70560 bytes. The largest
    // product, 44100 * 700, still fits in 32 bits.
    const std::vector<uint8_t> pcm(44100u * ms / 1000u * 4u, 0x10);
    const std::vector<uint8_t> bytes =
        soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class SoundTest : public ScreenTest {
protected:
    static void SetUpTestSuite() {
        // The base set-up runs first, before game_ is used for the paths below.
        ScreenTest::SetUpTestSuite();
        WriteWav(game_ / "bgm" / "01.wav", SampleLengthMs(SND_SAMPLE_MUSIC));
        for (int32_t id = SND_SAMPLE_EFFECTS; id <= SND_SAMPLE_LAST; ++id) {
            // Writing 21 as well would replace the 440 ms file of toggle 20 with one of 460 ms,
            // and the length check on both would fail.
            if (id != 21) {  // 20 and 21 share "bap20"
                WriteWav(game_ / "voice" / (std::string(SoundSampleName(id)) + ".wav"),
                         SampleLengthMs(id));
            }
        }
    }
    static GDSound& Device() { return *g_SysMain.GetSoundDevice(); }
    void OpenSound(int opener = STAGE_PLAY) { Open(STAGE_SOUND, opener, SOUND_IDLE); }
    static RQStageSound* Sound() {
        return static_cast<RQStageSound*>(g_SysMain.GetStage(STAGE_SOUND));
    }
    static VolumeBlock& Volumes() { return g_SysConfig.GetData().volumes; }
    // The screen's own Level and Mute are private, so the tests go through the same offset table
    // to reach the bytes.
    static uint8_t& Level(int slider) {
        return Volumes().levels[static_cast<size_t>(kSoundSliderOffsets[slider])];
    }
    static uint8_t& Mute(int slider) {
        return Volumes().mutes[static_cast<size_t>(kSoundSliderOffsets[slider])];
    }
    static bool On(int id) { return g_UserInterface.GetVisualState(id) != 0; }
    bool FileWritten() const { return std::filesystem::exists(h_->FilePath("mira_system.dat")); }
    // The cursor onto slider k from none: down through the rows of the first column.
    void CursorToSlider(int k) {
        // This point lies on no widget, so the first down key starts from no cursor and lands on
        // toggle 34.
        MoveTo(640, 20);
        Key(plat::VK_DOWN);  // the master's sound-on toggle
        Key(plat::VK_DOWN);  // the master slider
        // Each row takes two keys, the next sound-on toggle and then its slider. That holds for k
        // up to 6; below slider 6 comes the back button.
        for (int i = 0; i < k; ++i) {
            Key(plat::VK_DOWN);
            Key(plat::VK_DOWN);
        }
    }
};

// Checks the lookup functions alone, without opening a screen. The ids are the edges of each
// range, plus 51, 79 and -1, which belong to none.
TEST(SoundTables, SamplesChannelsAndHelpRows) {
    EXPECT_STREQ(SoundSampleName(18), "01");
    EXPECT_STREQ(SoundSampleName(20), "bap20");
    EXPECT_STREQ(SoundSampleName(23), "wlp00002");
    EXPECT_STREQ(SoundSampleName(24), "w000012a");
    EXPECT_STREQ(SoundSampleName(33), "w000005j");
    EXPECT_STREQ(SoundSampleName(34), "");
    EXPECT_EQ(SoundSampleChannel(19), CHANNEL_SYSTEM_SE);
    // 20 - 15 is channel 5 and 33 - 15 is channel 18, or 0x12, each in the upper 16 bits.
    EXPECT_EQ(SoundSampleChannel(20), 0x50000u);
    EXPECT_EQ(SoundSampleChannel(33), 0x120000u);
    const std::pair<int, int> rows[] = {{0, 0},   {6, 6},   {62, 0},  {68, 6},  {7, 12},  {16, 21},
                                        {69, 12}, {78, 21}, {18, 7},  {33, 7},  {34, 8},  {50, 8},
                                        {59, 9},  {60, 10}, {61, 11}, {51, -1}, {79, -1}, {-1, -1}};
    for (const auto& [id, row] : rows) {
        EXPECT_EQ(SoundHelpRow(id), row) << id;
    }
    EXPECT_EQ(VolumeToKnob(255), 301) << "an edited level keeps the knob on its track";
}

TEST_F(SoundTest, SlidersStoreTheKnobAndKnobsFollowTheLevels) {
    Start();
    OpenSound();
    // The middle of the slider's height: 95 + 255 + 16 = 366. Its level is index 4 in the block
    // because the offset table skips 2.
    const int y = 95 + 85 * 3 + 16;  // slider 3, ambient group 1: byte 20
    // The track starts at x 80, so the clicks give knobs 0, 151 and 301. Knob 150 would already
    // read as 49.
    for (const auto& [x, level] :
         std::vector<std::pair<int, int>>{{80, 0}, {231, 50}, {381, 100}}) {
        ClickAt(x, y);
        EXPECT_EQ(Volumes().levels[4], level) << "x " << x;
    }
    for (const auto& [level, knob] :
         std::vector<std::pair<int, int>>{{0, 0}, {50, 150}, {100, 301}, {255, 301}}) {
        // Written behind the screen's back; one idle frame has to move the knob and leave the byte
        // alone, even the out-of-range 255.
        Level(3) = static_cast<uint8_t>(level);
        h_->Run(1);
        EXPECT_EQ(g_UserInterface.GetValue(3), knob) << level;
        EXPECT_EQ(Level(3), level) << "the stored level stays until the player changes it";
    }
}

TEST_F(SoundTest, ArrowsStepALevelWithinItsEndsAndEnterKeepsIt) {
    Start();
    OpenSound();
    CursorToSlider(3);
    ASSERT_EQ(Sound()->GetCursorId(), 3);
    // Three steps down from 8 end at 5, which puts the knob at 15. That knob reads back as 4, so
    // an Enter that stored the knob would be caught below.
    Level(3) = 8;
    for (int i = 0; i < 3; ++i) {
        Key(plat::VK_LEFT);
    }
    EXPECT_EQ(Level(3), 5);
    EXPECT_EQ(g_UserInterface.GetValue(3), VolumeToKnob(5));
    Key(plat::VK_RETURN);
    EXPECT_EQ(Level(3), 5) << "Enter does not read the pointer";
    // A full press and release at a point off the slider, where Activate has to return before it
    // stores anything.
    h_->ButtonDown(1, 640, 20);
    h_->Run(1);
    h_->ButtonUp(1, 640, 20);
    h_->Run(1);
    EXPECT_EQ(Level(3), 5) << "a click off the slider does not either";

    HoverWidget(3);
    // At either end the arrow that would go past it leaves the byte unchanged, so the unsigned
    // level cannot wrap from 0 to 255.
    Level(3) = 0;
    Key(plat::VK_LEFT);
    EXPECT_EQ(Level(3), 0);
    Level(3) = 100;
    Key(plat::VK_RIGHT);
    EXPECT_EQ(Level(3), 100);
}

TEST_F(SoundTest, SampleTogglesFollowTheirChannelAndTheMaster) {
    Start();
    OpenSound();
    for (int id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
        ClickWidget(id);
        EXPECT_EQ(Sound()->GetSampleFlag(id), 1) << id;
    }
    // The master off stops every sample and leaves the toggles on.
    ClickWidget(SND_SOUND_ON_FIRST);
    EXPECT_EQ(Mute(0), 1);
    for (int id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
        EXPECT_TRUE(On(id)) << id;
    }
    // A channel muted meanwhile: its sample does not come back with the master.
    ClickWidget(37);
    EXPECT_EQ(Mute(3), 1);
    // Off clears the flag; on again stops at the muted sound-on toggle 37 before anything plays,
    // so the toggle is on while the flag remains 0.
    ClickWidget(20);
    ClickWidget(20);  // off and on again under the muted channel
    EXPECT_TRUE(On(20));
    EXPECT_EQ(Sound()->GetSampleFlag(20), 0) << "waits for the unmute";
    // Unmuting the master updates every sample, yet 20 still meets its own muted toggle. Sample
    // 21, on slider 4, has nothing in its way.
    ClickWidget(SND_SOUND_ON_FIRST);
    EXPECT_EQ(Mute(0), 0);
    EXPECT_EQ(Sound()->GetSampleFlag(20), 0);
    EXPECT_EQ(Sound()->GetSampleFlag(21), 1);
    ClickWidget(37);
    EXPECT_EQ(Mute(3), 0);
    EXPECT_EQ(Sound()->GetSampleFlag(20), 1) << "the unmute starts it";
    ClickWidget(20);
    EXPECT_EQ(Sound()->GetSampleFlag(20), 0);
}

TEST_F(SoundTest, SamplesLoopOnTheirChannelsAtTheirSliderLevels) {
    Start();
    // The checks below read the real channels, so the test cannot go on without a sound device.
    ASSERT_NE(g_SysMain.GetSoundDevice(), nullptr);
    OpenSound();
    // Two master levels show that the master scales each slider. A level of 100 under master 50
    // gives v = 50 and a device volume of 50 * 50 - 5000 = -2500; v = 0 is expected as -9999.
    for (uint8_t master : {100, 50}) {
        Level(0) = master;
        for (int32_t id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
            ClickWidget(id);
            h_->Run(2);
            const SoundHandle handle =
                id == SND_SAMPLE_MUSIC ? g_SysMain.GetBgmHandle() : SoundSampleChannel(id);
            ASSERT_NE(handle, 0u) << id;
            EXPECT_EQ(Device().IsPlaying(handle), 1) << id;
            // Toggles 20 and 21 play one file, so 21 is expected to have the length of 20.
            EXPECT_EQ(Device().GetLengthMs(handle), SampleLengthMs(id == 21 ? 20 : id)) << id;
            const int v = Level(id - 17) * master / 100;
            EXPECT_EQ(Device().GetVolume(handle), v == 0 ? -9999 : v * 50 - 5000) << id;
        }
        // The samples are at most 700 ms long; one that still plays after this run has looped.
        h_->Run(120);
        for (int32_t id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
            const SoundHandle handle =
                id == SND_SAMPLE_MUSIC ? g_SysMain.GetBgmHandle() : SoundSampleChannel(id);
            EXPECT_EQ(Device().IsPlaying(handle), 1) << id << " loops";
            ClickWidget(id);
            EXPECT_EQ(Device().IsPlaying(handle), 0) << id << " stops with its toggle";
        }
    }

    // An arrow on a slider re-applies its sample's level at once.
    ClickWidget(20);
    h_->Run(2);
    // Writing the bytes does not touch the channel. The arrow key raises 50 to 51 and applies it,
    // so the new master level and the new slider level both show in the volume.
    Level(0) = 100;
    Level(3) = 50;
    HoverWidget(3);
    Key(plat::VK_RIGHT);
    EXPECT_EQ(Level(3), 51);
    EXPECT_EQ(Device().GetVolume(SoundSampleChannel(20)), 51 * 50 - 5000);
    // x 231 is knob 151 and level 50, which gives 50 * 50 - 5000 = -2500 under the full master.
    ClickAt(231, 95 + 85 * 3 + 16);
    EXPECT_EQ(Level(3), 50);
    EXPECT_EQ(Device().GetVolume(SoundSampleChannel(20)), -2500);
    ClickWidget(SND_BACK);
    EXPECT_EQ(Device().IsPlaying(SoundSampleChannel(20)), 0) << "leaving stops the samples";
}

// A second start of the music sample while its stream still plays (the master's unmute does
// one) queues "01" on that stream, and a stream stopped with a track queued starts that track:
// the toggle must take the queue with it, or the music plays on with its toggle off.
TEST_F(SoundTest, MusicSampleStopsWithItsToggleEvenWithATrackQueued) {
    Start();
    OpenSound();
    ClickWidget(SND_SAMPLE_MUSIC);
    h_->Run(2);
    const SoundHandle music = g_SysMain.GetBgmHandle();
    ASSERT_EQ(Device().IsPlaying(music), 1);
    g_SysMain.PlayBgmByName("01", 0);
    ASSERT_EQ(Device().IsPlaying(music), 1) << "fading, with 01 queued";
    // The stop alone lets the queued track take over the stream.
    g_SysMain.StopBgm(0);
    ASSERT_EQ(Device().IsPlaying(g_SysMain.GetBgmHandle()), 1);
    // Queues the track once more, so this time the toggle, and not a bare StopBgm, meets a stream
    // with something waiting. The handle is fetched again after each step because the stream may
    // have been replaced.
    g_SysMain.PlayBgmByName("01", 0);
    ClickWidget(SND_SAMPLE_MUSIC);
    EXPECT_EQ(Sound()->GetSampleFlag(SND_SAMPLE_MUSIC), 0);
    EXPECT_EQ(Device().IsPlaying(g_SysMain.GetBgmHandle()), 0);
    // More frames, to catch a queued track that would start only after the stop has gone through.
    h_->Run(90);
    EXPECT_EQ(Device().IsPlaying(g_SysMain.GetBgmHandle()), 0) << "nothing starts later either";
}

TEST_F(SoundTest, SpeakerIconsAndHelpStrip) {
    Start();
    // Set before the screen opens, so icon 2 has to come out muted from the stored byte without a
    // click.
    Volumes().mutes[VOLUME_CHARACTER_FIRST + 2] = 1;
    OpenSound();
    h_->Run(1);
    for (int i = 0; i < 10; ++i) {
        const LayerRecord& icon = *g_2DLayerControl.GetLayer(kSoundIconLayer + i);
        EXPECT_EQ(icon.inUse, 1) << i;
        EXPECT_EQ(icon.srcY, i == 2 ? 530u : 564u) << i;
        EXPECT_EQ(icon.srcX, static_cast<uint32_t>(2 + 34 * i));
    }
    ClickWidget(41);  // speaker 0's sound off
    EXPECT_EQ(g_2DLayerControl.GetLayer(kSoundIconLayer)->srcY, 530u);
    // The first and last ids of the ranges in SoundHelpRow, each hovered for a frame. Id 16, for
    // example, has row 21 and so a source y of 26 * 21 + 2 = 548.
    for (int id : {0, 6, 7, 16, 18, 33, 34, 50, 59, 60, 61, 62, 68, 69, 78}) {
        HoverWidget(id);
        ASSERT_EQ(Sound()->GetHoveredId(), id);
        h_->Run(1);
        const LayerRecord& strip = *g_2DLayerControl.GetLayer(kSoundHelpLayer);
        EXPECT_EQ(strip.inUse, 1) << id;
        EXPECT_EQ(strip.srcX, 502u);
        EXPECT_EQ(strip.srcY, static_cast<uint32_t>(26 * SoundHelpRow(id) + 2)) << id;
    }
    // Off every widget there is no help row, so the strip's layer has to be gone and not just left
    // on its last text.
    MoveTo(640, 20);
    EXPECT_EQ(g_2DLayerControl.GetLayer(kSoundHelpLayer)->inUse, 0);
}

TEST_F(SoundTest, ResetRestoresThePresetAndStopsEverySample) {
    Start();
    OpenSound();
    Level(0) = 40;
    Volumes().levels[VOLUME_VOICE] = 40;
    Volumes().mutes[VOLUME_VOICE] = 1;
    // Sample 21 belongs to slider 4, which neither mute below touches, so it is still playing when
    // the reset is asked for.
    ClickWidget(21);
    ClickWidget(36);  // effects muted
    ClickWidget(50);  // speaker 9 muted
    ASSERT_EQ(Sound()->GetSampleFlag(21), 1);

    ClickWidget(SND_RESET);
    ASSERT_EQ(Sound()->GetState(), SOUND_RESET_ASKED);
    ASSERT_EQ(g_SystemMessageBox.GetType(), CONFIRM_RESET_VOLUME);
    // Moves with the button held across the master slider. If the question let them through, x 250
    // would be knob 170 and the level 56 instead of 40.
    for (int x : {231, 240, 250}) {
        h_->Move(x, 95 + 16, true);
        h_->Run(1);
    }
    EXPECT_EQ(Level(0), 40) << "no drag under the question";
    h_->ButtonUp(1, 250, 111);
    h_->Run(1);
    ClickAt(345 + 140, 363 + 50);  // Yes

    EXPECT_EQ(Sound()->GetState(), SOUND_IDLE);
    // A separate config object supplies the expected preset without touching the global one under
    // test.
    RQSysConfig preset;
    preset.ApplyVolumePreset(0);
    EXPECT_EQ(Volumes().levels, preset.GetData().volumes.levels);
    EXPECT_EQ(Volumes().levels[VOLUME_VOICE], 100);
    // Index 8 is not in the list: ResetVolumes clears 0-7 and then the speakers' entries, and no
    // slider uses it.
    for (int m : {0, 1, 2, 3, 4, 5, 6, 7, 9, 18}) {
        EXPECT_EQ(Volumes().mutes[static_cast<size_t>(m)], 0) << m;
    }
    EXPECT_EQ(g_SysConfig.GetData().savedVolumes.levels, Volumes().levels);
    EXPECT_EQ(g_SysConfig.GetData().savedVolumes.mutes, Volumes().mutes);
    for (int id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
        EXPECT_EQ(Sound()->GetSampleFlag(id), 0) << id;
        EXPECT_FALSE(On(id)) << id;
    }
    // Toggle 36 was muted before the reset, so it must show on again. The reset changes memory
    // alone; the file waits for the back button.
    EXPECT_TRUE(On(36));
    EXPECT_FALSE(FileWritten());

    // No, Esc and right click leave everything as it is.
    Level(0) = 40;
    for (int how = 0; how < 3; ++how) {
        ClickWidget(SND_RESET);
        ASSERT_EQ(Sound()->GetState(), SOUND_RESET_ASKED);
        if (how == 0) {
            ClickAt(656 + 140, 363 + 50);
        } else if (how == 1) {
            Key(plat::VK_ESCAPE);
        } else {
            ClickAt(640, 20, 2);
        }
        EXPECT_EQ(Sound()->GetState(), SOUND_IDLE) << how;
        EXPECT_EQ(g_SystemMessageBox.GetType(), -1) << how;
        EXPECT_EQ(Level(0), 40) << how;
    }
    // Esc and right click normally leave the screen, so this shows that under the question they
    // answer it and go no further.
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_SOUND);
}

TEST_F(SoundTest, EverySampleFlagStaysInsideItsTable) {
    Start();
    // Taken before the screen opens, as the baseline for the count after it has closed.
    const int before = g_TextureControl.UsedSlotCount();
    OpenSound();
    // An odd number of clicks leaves every toggle on, which the checks after the rebuild rely on.
    for (int round = 0; round < 3; ++round) {
        for (int id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
            ClickWidget(id);
        }
    }
    // A display switch rebuilds the buttons: the toggles show the flags.
    Sound()->OnScreenModeChanged();
    for (int id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
        EXPECT_EQ(Sound()->GetSampleFlag(id), 1) << id;
        EXPECT_TRUE(On(id)) << id;
    }
    EXPECT_TRUE(Sound()->HoldsHelpSheet());
    ClickWidget(SND_BACK);
    // The sheet is given back as soon as leaving starts, before the stage has changed.
    EXPECT_FALSE(Sound()->HoldsHelpSheet());
    ASSERT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_PLAY; }));
    // Widgets still on the list could hold their sheets, so they go before the texture counts are
    // compared.
    g_UserInterface.RemoveAll();
    EXPECT_FALSE(SheetResident("spconfigMessage"));
    EXPECT_FALSE(SheetResident("spVolume"));
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), before);
}

TEST_F(SoundTest, IdleFramesKeepTheTextureTable) {
    Start();
    OpenSound();
    // A hovered slider keeps the help strip in use, so each idle frame removes and redraws the
    // strip as well as the ten icons. A reference left behind by any redraw would show in the
    // counts after 100 frames.
    HoverWidget(5);
    h_->Run(2);
    const int used = g_TextureControl.UsedSlotCount();
    const std::vector<int> refs = RefCounts();
    h_->Run(100);
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), used);
    EXPECT_EQ(RefCounts(), refs);
}

TEST_F(SoundTest, LeavingWritesOnlyWithBackAndHandsTheOpenerOn) {
    // One opener for each of the three leave codes OpenSettings can choose.
    for (int opener : {STAGE_TITLE, STAGE_PLAY, STAGE_MAP}) {
        Start();
        OpenSound(opener);
        Level(1) = 12;
        ClickWidget(SND_SETTINGS);
        EXPECT_EQ(Sound()->GetState(), SOUND_LEAVING);
        ASSERT_TRUE(RunUntil([] {
            return g_SysMain.GetStageIndex() == STAGE_CONFIG &&
                   g_SysMain.GetStage(STAGE_CONFIG)->GetState() == CONFIG_IDLE;
        }));
        // The settings screen must return to the volume screen's opener, and after V the volume
        // screen must still know it.
        EXPECT_EQ(g_SysMain.GetStage(STAGE_CONFIG)->GetReturnCode(), opener);
        EXPECT_FALSE(FileWritten());
        Key('V');
        ASSERT_TRUE(RunUntil([] {
            return g_SysMain.GetStageIndex() == STAGE_SOUND &&
                   g_SysMain.GetStage(STAGE_SOUND)->GetState() == SOUND_IDLE;
        }));
        EXPECT_EQ(Sound()->GetReturnCode(), opener);
        // Esc runs GoBack, which writes before it starts to leave, so the file has to exist at
        // once, while the old stage is still up.
        Key(plat::VK_ESCAPE);
        EXPECT_EQ(Sound()->GetState(), SOUND_LEAVING);
        ASSERT_TRUE(FileWritten());
        // Read into an object of its own, so the 12 comes from the file and not from the global
        // data, which held it already.
        RQSysConfig stored;
        ASSERT_TRUE(stored.ReadFile());
        EXPECT_EQ(stored.GetData().volumes.levels[1], 12);
        ASSERT_TRUE(RunUntil([&] { return g_SysMain.GetStageIndex() == opener; }));
        // Each round starts afresh, because it first checks that opening the settings has written
        // no file.
        h_.reset();
        probes_.clear();
    }
}

}  // namespace
