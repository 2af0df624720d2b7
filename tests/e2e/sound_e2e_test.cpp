// The sound front-end inside the running program: music refilled through the stream timer, the
// window message and the window procedure; lip sync through the frame; the device released at
// both ends of the program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "base/sound/g_media_object.h"
#include "base/sound/g_media_object_base.h"
#include "base/sound/g_mm_timer.h"
#include "base/sound/testing/eog_writer.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/core/clock.h"
#include "platform/core/mm_timer.h"
#include "platform/dsound/dsound_hooks.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// Takes the place of a real character player and keeps only the mouth values sent to it, so the
// lip sync can be checked without a model.
class FacePlayer : public plat::EmotePlayer {
public:
    void Destroy() override {}
    void EndSetup() override {}
    void SetStackMode(bool) override {}
    void MoveTo(float, float, float, float) override {}
    void ScaleTo(float, float, float) override {}
    // Other variables are dropped, so the list holds nothing but mouth movement.
    void SetVariableTo(const char* name, float value, float, float) override {
        if (std::strcmp(name, "face_talk") == 0) {
            faceTalk.push_back(value);
        }
    }
    void FinishMotions() override {}
    void Advance(float) override {}
    void Draw() override {}
    // Values in the order they arrived: the last one is the mouth's present position.
    std::vector<float> faceTalk;
};

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The game folder is built once for the whole suite, while each test starts a harness of its own
// on it.
class SoundE2ETest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        game_ = fs::temp_directory_path() / ("velmora_sound_game_" + std::to_string(::getpid()));
        fs::create_directories(game_);
        // The result is kept and asserted in SetUp, so every test reports a folder that could not
        // be written.
        gameOk_ = WriteMinimalGame(game_.string() + "/");
        // 441000 frames at 44100 a second are ten seconds of music, short enough to loop within
        // the test.
        WriteFile(game_ / "bgm" / "05.eog", soundtest::MakeEog(441000, 2, 44100, 5));
        // 4410 * 3 = 13230 frames of 4 bytes, 52920 bytes in all.
        std::vector<uint8_t> pcm(44100 / 10 * 3 * 4, 0x20);  // 300 ms
        WriteFile(game_ / "voice" / "w001000a.wav",
                  soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes());
        const std::string csv = "1,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3";
        WriteFile(game_ / "voice" / "w001000a.csv", {csv.begin(), csv.end()});
    }
    static void TearDownTestSuite() { fs::remove_all(game_); }
    void SetUp() override { ASSERT_TRUE(gameOk_); }

    HarnessOptions Options() const {
        HarnessOptions o;
        o.fixtureFolder = game_.string();
        return o;
    }
    static GDSound& Device() { return *g_SysMain.GetSoundDevice(); }

    static inline fs::path game_;
    static inline bool gameOk_ = false;
};

TEST_F(SoundE2ETest, LoopingMusicIsRefilledThroughTheWindowProcedure) {
    Harness h(Options());
    ASSERT_TRUE(h.Start());
    h.Run(2);
    g_SysMain.PlayBgm(5, 1, 1);
    ASSERT_EQ(g_SysMain.GetBgmHandle(), 37u << 16);
    plat::IDirectSoundBuffer8* buffer = Device().GetChannelObject(37)->GetBuffer(0);
    // The recording is switched on before the next frame runs, and the comparison below starts at
    // the first byte of the music.
    plat::DsSetTap(buffer, true);
    // 25000 / 16 + 2 is 1564 frames of 16 ms, or 25024 ms, just over the 25 seconds compared
    // below.
    h.Run(25000 / 16 + 2);
    EXPECT_EQ(Device().IsPlaying(37u << 16), 1);
    const std::vector<uint8_t> tap = plat::DsTakeTap(buffer);

    GMediaObjectBase reader;
    // The same file is decoded separately to give the expected samples.
    ASSERT_EQ(reader.ReadOggVorbis((game_ / "bgm" / "05.eog").c_str()), 1);
    const std::vector<uint8_t>& once = reader.GetPcm();
    ASSERT_EQ(once.size(), 441000u * 4);
    const size_t bytes = 25 * 44100 * 4;
    ASSERT_GE(tap.size(), bytes);
    // 25 seconds are 4410000 bytes and one pass of the music is 1764000, so the comparison crosses
    // the loop point twice. A refill that was late, repeated or misplaced shows up as a wrong
    // byte, and the assertion stops at the first one.
    for (size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(tap[i], once[i % once.size()]) << "byte " << i;
    }
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(SoundE2ETest, VoiceMovesTheSpeakersMouthUntilItEnds) {
    Harness h(Options());
    ASSERT_TRUE(h.Start());
    h.Run(2);
    FacePlayer player;
    LayerRecord* layer = g_2DLayerControl.GetLayer(639);
    // The layer is set up by hand: in use, with a player, and with a character name in the record.
    // PlayVoice must then pick layer 639 for character 0.
    layer->inUse = 1;
    layer->emotePlayer = &player;
    std::strcpy(g_SysSave.GetCurrentRecord()->characterName[0].data(), "chr_a.psb");
    // No idle variation: its face_talk values would mix with the voice's.
    g_SysDrawEffect.SetWaitPose(0, "no_idle_variation");
    g_SysMain.PlayVoice("w001000a", 0);
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), 639);
    h.Run(3);
    ASSERT_GE(player.faceTalk.size(), 2u);
    // The curve file starts with 1 and goes on with 3, so a second value of 3 shows that the mouth
    // follows the file.
    EXPECT_EQ(player.faceTalk[1], 3.0f);
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), 639);
    h.Run(30);  // 480 ms: the voice of 300 ms has ended
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 0);
    // Once the voice is over, the character has no lip sync layer, and the last value sent must be
    // 0.
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), -1);
    EXPECT_EQ(player.faceTalk.back(), 0.0f);
    // Closed once, before the curve ran out.
    EXPECT_LT(player.faceTalk.size(), 30u);
    // The player is a local variable, so the layer has to let go of it before the program shuts
    // down and the variable goes out of scope.
    layer->emotePlayer = nullptr;
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(SoundE2ETest, BacklogEntriesReplayTheirVoice) {
    Harness h(Options());
    ASSERT_TRUE(h.Start());
    h.Run(2);
    // With the backlog emptied, the entry added next has index 0.
    g_SysMessage.ClearBacklog();
    g_SysMessage.AddBacklogEntry("w001000a", "", "text");
    ASSERT_TRUE(g_SysMessage.ReplayBacklogVoice(0));
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 1);
    // The replayed voice is stopped first, so the one heard after drawing the entry must have been
    // started by DrawBacklogEntry.
    g_SysMain.StopVoice();
    ASSERT_TRUE(g_SysMessage.DrawBacklogEntry(0, 100.0f, 100.0f));
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 1);
    EXPECT_EQ(Device().GetLengthMs(CHANNEL_VOICE), 300u);
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(SoundE2ETest, LeavingTheVolumeScreenRestoresTheSoundExceptForTheTitle) {
    Harness h(Options());
    ASSERT_TRUE(h.Start());
    h.Run(2);
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    // Only the number is set and nothing is played, so the music heard after the request must come
    // from the record.
    record.bgmNumber = 5;
    const uint32_t start = plat::timeGetTime();
    g_SysMain.RequestStage(STAGE_PLAY, 19, true);
    // No frame runs between the two readings, so the 100 ms pass inside the request itself. The
    // same reading shows further down that no music search took place.
    EXPECT_EQ(plat::timeGetTime(), start + 100);
    EXPECT_EQ(Device().IsPlaying(37u << 16), 1);
    EXPECT_EQ(record.bgmNumber, 5);

    // Entering the volume screen stops the music but keeps its number.
    g_SysMain.RequestStage(STAGE_SOUND, 6, true);
    EXPECT_EQ(Device().IsPlaying(37u << 16), 0);
    EXPECT_EQ(record.bgmNumber, 5);
    // No restore on the way to the title: its music search would have paused 100 ms.
    const uint32_t before = plat::timeGetTime();
    g_SysMain.RequestStage(STAGE_TITLE, 19, true);
    EXPECT_EQ(plat::timeGetTime(), before);
    h.Run(2);
    EXPECT_EQ(Device().IsPlaying(37u << 16), 0);
    EXPECT_EQ(record.bgmNumber, 5);
    EXPECT_EQ(h.Finish(), 0);
}

TEST_F(SoundE2ETest, ShutDownReleasesTheDeviceAndStopsTheTimer) {
    Harness h(Options());
    ASSERT_TRUE(h.Start());
    g_SysMain.PlayBgm(5, 1, 1);
    h.Run(10);
    // Buffers must exist before the close, or the count of zero afterwards would prove nothing.
    ASSERT_GT(plat::DsLiveBufferCount(), 0u);
    h.Close();
    h.Run(5);
    EXPECT_EQ(h.Finish(), 0);
    EXPECT_EQ(g_SysMain.GetSoundDevice(), nullptr);
    EXPECT_EQ(plat::DsLiveBufferCount(), 0u);
    // A stream timer still running would fire during this second and post its message, so the
    // queue is emptied and searched for it.
    plat::AdvanceManualClockAndTimers(1000);
    plat::MSG msg;
    while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
        EXPECT_NE(msg.message, WM_STREAM_TICK);
    }
}

TEST_F(SoundE2ETest, FailedLoaderEndReleasesTheDevice) {
    HarnessOptions o = Options();
    Harness h(o);
    // The scenario files go after the harness is constructed, which supplies their paths, and
    // before Start, which must then fail with exit code 1.
    fs::remove(h.FilePath("mira_sce.dat"));
    fs::remove(h.FilePath("mira_sce.txt"));
    EXPECT_FALSE(h.Start());
    EXPECT_EQ(h.ExitCode(), 1);
    // A failed start must release the sound device and its buffers too, here without a call to
    // Finish.
    EXPECT_EQ(g_SysMain.GetSoundDevice(), nullptr);
    EXPECT_EQ(plat::DsLiveBufferCount(), 0u);
}

}  // namespace
