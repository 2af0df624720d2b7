// Test support of the sound front-end: a program folder beside the current folder (both
// temporary), the offline sink and the manual clock of the sound tests, the player's levels at
// 100 and no mutes, a probe play screen whose play mode the test sets, and fixture writers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file/g_file_bin.h"
#include "base/sound/g_d_sound.h"
#include "base/sound/testing/eog_writer.h"
#include "base/sound/testing/sound_test_fixture.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/clock.h"
#include "platform/core/mm_timer.h"
#include "platform/core/program.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/win/win_control.h"
#include "scenario/define/rq_sce_system.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace soundfront {

// Records the values "face_talk" receives, and any other call.
class FacePlayer : public plat::EmotePlayer {
public:
    void Destroy() override { other.push_back("Destroy"); }
    void EndSetup() override {}
    void SetStackMode(bool) override {}
    void MoveTo(float, float, float, float) override {}
    void ScaleTo(float, float, float) override {}
    void SetVariableTo(const char* name, float value, float frames, float easing) override {
        if (std::strcmp(name, "face_talk") == 0 && frames == 0.0f && easing == 0.0f) {
            faceTalk.push_back(value);
        } else {
            other.push_back(name);
        }
    }
    void FinishMotions() override {}
    void Advance(float) override {}
    void Draw() override {}

    std::vector<float> faceTalk;
    std::vector<std::string> other;
};

// The play screen the voice rules ask for its play mode.
class ModeStage : public RQStage {
public:
    void Init() override {}
    bool Step() override { return false; }
    int32_t GetPlayMode() override { return playMode; }
    int32_t playMode = 0;
};

// Constant-level stereo 16-bit PCM of `ms` milliseconds at 44.1 kHz.
inline std::vector<uint8_t> FlatWav(uint32_t ms, int16_t level = 16384) {
    const uint32_t frames = ms * 441 / 10;
    std::vector<uint8_t> pcm(static_cast<size_t>(frames) * 4);
    for (size_t i = 0; i < pcm.size(); i += 2) {
        pcm[i] = static_cast<uint8_t>(level & 0xFF);
        pcm[i + 1] = static_cast<uint8_t>((level >> 8) & 0xFF);
    }
    return soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
}

class FrontEndTest : public soundtest::SoundFolderTest {
protected:
    void SetUp() override {
        SoundFolderTest::SetUp();
        program_ = folder_ + "/game/";
        std::filesystem::create_directories(program_ + "voice");
        std::filesystem::create_directories(program_ + "bgm");
        plat::SetProgramFolder(program_);
        plat::WinClearRecordedMessageBoxes();
        g_SysConfig.ResetToFirstStart();
        auto& volumes = g_SysConfig.GetData().volumes;
        volumes.levels.fill(100);
        volumes.mutes.fill(0);
        g_SysSave.ResetCurrent();
        ASSERT_TRUE(g_SysMain.Init(nullptr, nullptr, "", 0));
        g_SysMain.SetStage(STAGE_PLAY, &play_);
        g_2DLayerControl.RemoveAllLayers();
        g_GraSystem.EndFrame();  // frame timing starts now
    }

    void TearDown() override {
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            g_2DLayerControl.GetLayer(n)->emotePlayer = nullptr;
        }
        g_2DLayerControl.RemoveAllLayers();
        g_SysMain.ReleaseSound();
        g_SysMain.DeleteStages();
        g_SysSave.ResetCurrent();
        g_SysConfig.ResetToFirstStart();
        plat::DsSetFollowClock(false);
        plat::SetProgramFolder("");
        plat::WinClearRecordedMessageBoxes();
        SoundFolderTest::TearDown();
    }

    GDSound& Device() { return *g_SysMain.GetSoundDevice(); }
    uint8_t& Level(int byte) { return g_SysConfig.GetData().volumes.levels[byte - 16]; }
    uint8_t& Mute(int byte) { return g_SysConfig.GetData().volumes.mutes[byte - 116]; }
    SaveRecord& Record() { return *g_SysSave.GetCurrentRecord(); }

    // A file below the program folder ("voice/x.wav").
    void Game(const std::string& relative, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = program_ + relative;
        std::filesystem::create_directories(path.parent_path());
        Write(path.string(), bytes);
    }
    // The voice pack of the program folder.
    void GamePack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
        WritePack(program_ + "voice/mira_wave.pck", entries);
    }

    // The emote-voice table of the define data: (key, prefix) pairs.
    static void SetVoiceTable(const std::vector<std::pair<std::string, std::string>>& pairs) {
        GFileBin& data = g_SceSystem.GetData();
        std::vector<char> bytes = {11, 0, 0, 0};
        auto put = [&](const std::string& s) {
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back('\0');
        };
        for (const auto& [key, prefix] : pairs) {
            put(key);
            put(prefix);
        }
        put("}");
        data.Free();
        data.Alloc(static_cast<uint32_t>(bytes.size()));
        data.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
        g_SceSystem.LoadDefineRecords();
    }

    // A character at a script position, drawn on the layer with a recording player.
    void Character(int position, const char* file, int layer, FacePlayer* player) {
        std::strncpy(Record().characterName[static_cast<size_t>(position)].data(), file,
                     kNameBytes);
        if (layer >= 0) {
            LayerRecord* r = g_2DLayerControl.GetLayer(layer);
            r->inUse = 1;
            r->emotePlayer = player;
        }
    }

    // One frame of 16 ms for the lip sync.
    void LipFrame() {
        plat::AdvanceManualClock(16);
        g_GraSystem.EndFrame();
        g_SysMain.UpdateLipSync();
    }

    // One music step outside the harness: the stream's tick, then the frame's queue check.
    void MusicStep() {
        plat::AdvanceManualClockAndTimers(60);
        g_SysMain.ServiceBgmStream();
        g_SysMain.UpdateBgm(0);
    }

    std::string program_;
    ModeStage play_;
};

}  // namespace soundfront
