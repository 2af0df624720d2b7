// Test fixture of the animated characters: the scene fixture with define data compiled from a
// small source, ".psb" files written by the library's writer, and players that record what
// they are told.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "graphics/effect/testing/scene_test_env.h"
#include "platform/emote/testing/psb_fixture.h"
#include "scenario/define/rq_sce_system.h"

// Records the arguments of MoveTo, ScaleTo and SetStackMode too.
class ArgsPlayer : public RecordingPlayer {
public:
    void MoveTo(float x, float y, float frames, float easing) override {
        calls.push_back("MoveTo " + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(frames) + " " + std::to_string(easing));
    }
    void ScaleTo(float scale, float frames, float easing) override {
        calls.push_back("ScaleTo " + std::to_string(scale) + " " + std::to_string(frames) + " " +
                        std::to_string(easing));
    }
    void SetStackMode(bool on) override { calls.push_back(on ? "Stack on" : "Stack off"); }
    int Count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

class CharacterTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        g_SysMain.OpenArchive();
    }
    void TearDown() override {
        // Real players and targets go before the fixture clears the records.
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            if (At(n).emotePlayer == &recorder) {
                At(n).emotePlayer = nullptr;
            }
        }
        g_2DLayerControl.RemoveAllLayers();
        g_SysDrawEffect.ReleaseRenderTargets();
        SceneTest::TearDown();
    }

    // Compiles the define source (ASCII) into the program folder and loads it.
    void Define(const std::string& source) {
        std::string text;
        for (char c : source) {
            if (c == '\n') {
                text += '\r';
            }
            text += c;
        }
        std::ofstream(dir_ + "mira_define.txt", std::ios::binary) << text;
        g_SceSystem.SetOutputFolder(dir_);
        ASSERT_EQ(g_SceSystem.LoadOrCompile("mira_define", 3), 1);
    }

    void WritePsb(const std::string& name, const plat::psb::Document& doc) {
        const std::vector<uint8_t> bytes = plat::psb::Write(doc);
        std::ofstream(dir_ + "cg/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // An in-use character layer of the position with the recording player on it.
    LayerRecord& Recorded(int position) {
        const int slot = g_SysDrawEffect.GetSlot(position);
        LayerRecord r = Quad(639 + 4 * slot, GROUP_SCENE, 0, 0, 1280, 720);
        g_2DLayerControl.SetLayer(r);
        LayerRecord& table = At(r.layer);
        table.emotePlayer = &recorder;
        table.texture = g_SysDrawEffect.GetRenderTargetTexture(slot);
        return table;
    }

    static int Lines(const std::string& err) {
        return static_cast<int>(std::count(err.begin(), err.end(), '\n'));
    }

    ArgsPlayer recorder;
};
