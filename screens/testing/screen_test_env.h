// Test support for the settings and volume screens: a game folder with flat-colour sheets of the
// screens' layouts, built once per test program, and a harness with probe screens standing in
// for the title (1), play (6) and the map (34), which open the two screens.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/font/rq_font_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace screen_test {

inline bool WriteScreenSheets(const std::string& folder) {
    std::vector<SheetRect> config;
    for (int c = 0; c < 5; ++c) {
        for (int r = 0; r < 3; ++r) {
            // Radios: normal, hover and selected stacks 55 px apart.
            config.push_back({2 + 196 * c, 2 + 165 * r, 194, 53, 0xFF4060A0});
            config.push_back({2 + 196 * c, 57 + 165 * r, 194, 53, 0xFF6080C0});
            config.push_back({2 + 196 * c, 112 + 165 * r, 194, 53, 0xFFE0A040});
        }
    }
    std::vector<SheetRect> message;
    for (int r = 0; r < 34; ++r) {
        message.push_back({2, 26 * r + 2, 500, 24, 0xFF000000u | static_cast<uint32_t>(r * 7)});
    }
    for (int r = 0; r < 22; ++r) {
        message.push_back({502, 26 * r + 2, 500, 24, 0xFF000000u | static_cast<uint32_t>(r * 9)});
    }
    std::vector<SheetRect> volume;
    for (int i = 0; i < 10; ++i) {
        volume.push_back({2 + 34 * i, 530, 32, 32, 0xFF802020});
        volume.push_back({2 + 34 * i, 564, 32, 32, 0xFF20A020});
    }
    return WriteSheet(folder, "spConfig", 1280, 720, 0xFF283848, {}) &&
           WriteSheet(folder, "spConfigButton", 1024, 1024, 0xFF708090, config) &&
           WriteSheet(folder, "spconfigMessage", 1024, 1024, 0xFFF0F0F0, message) &&
           WriteSheet(folder, "spshortcutkey", 1280, 805, 0xFF202020,
                      {{2, 722, 280, 40, 0xFFC0C0C0}, {2, 764, 280, 40, 0xFFFFFFFF}}) &&
           WriteSheet(folder, "spVolume", 1280, 720, 0xFF302838, {}) &&
           WriteSheet(folder, "spVolumeButton", 1024, 1024, 0xFF807090, volume) &&
           WriteMessageBoxSheets(folder);
}

// One game folder per test program, shared by its tests.
class ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        game_ = std::filesystem::temp_directory_path() /
                ("velmora_screens_" + std::to_string(::getpid()));
        std::filesystem::create_directories(game_);
        const std::string folder = game_.string() + "/";
        gameOk_ = WriteMinimalGame(folder) && WriteScreenSheets(folder);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(game_); }

    void SetUp() override {
        ASSERT_TRUE(gameOk_);
        savedFontCount_ = g_FontNameCount;
    }
    void TearDown() override {
        h_.reset();
        g_FontNameCount = savedFontCount_;
    }

    // Starts the program with probes at 1, 6 and 34 and runs it onto the first probe.
    void Start(int desktopWidth = 1920, int desktopHeight = 1080) {
        HarnessOptions o;
        o.fixtureFolder = game_.string();
        o.desktopWidth = desktopWidth;
        o.desktopHeight = desktopHeight;
        for (int i : {STAGE_TITLE, STAGE_PLAY, STAGE_MAP}) {
            probes_.push_back(std::make_unique<ProbeStage>(std::to_string(i), &log_));
            o.probes.emplace_back(i, probes_.back().get());
        }
        h_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(h_->Start());
        h_->Run(2);
    }

    // The request a title, play or map key makes, then frames until the screen stands idle.
    void Open(int stage, int opener, int idleState) {
        if (g_SysMain.GetStageIndex() != opener) {
            g_SysMain.RequestStage(opener, 0, true);
            h_->Run(1);
        }
        g_SysMain.RequestStage(stage, opener, false);
        RunUntil([&] {
            return g_SysMain.GetStageIndex() == stage &&
                   g_SysMain.GetStage(stage)->GetState() == idleState;
        });
    }

    template <typename F>
    bool RunUntil(F done, int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            h_->Run(1);
        }
        return done();
    }

    void Key(int vk) {
        h_->KeyDown(vk);
        h_->Run(1);
        h_->KeyUp(vk);
        h_->Run(1);
    }
    void MoveTo(int x, int y) {
        h_->Move(x, y, false);
        h_->Run(1);
    }
    void ClickAt(int x, int y, int button = 1) {
        MoveTo(x, y);
        h_->ButtonDown(button, x, y);
        h_->Run(1);
        h_->ButtonUp(button, x, y);
        h_->Run(1);
    }
    // The centre of a widget's hot spot.
    static std::pair<int, int> Centre(int id) {
        const HotSpot* s = g_InputControl.GetHotSpot(id);
        return {s->x + s->width / 2, s->y + s->height / 2};
    }
    void ClickWidget(int id, int button = 1) {
        const auto [x, y] = Centre(id);
        ClickAt(x, y, button);
    }
    // By way of a pixel below, so that hovering the same widget twice still counts as a move.
    void HoverWidget(int id) {
        const auto [x, y] = Centre(id);
        MoveTo(x, y + 1);
        MoveTo(x, y);
    }

    static void SetFontNames(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            g_FontNames[i].Assign(names[i].c_str());
        }
        g_FontNameCount = static_cast<int>(names.size());
    }

    static bool SheetResident(const char* name) {
        for (int i = 0; i < kTextureSlotCount; ++i) {
            const TextureSlot& s = g_TextureControl.GetSlot(i);
            if (s.texture != nullptr && s.name.find(name) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    static std::vector<int> RefCounts() {
        std::vector<int> out;
        for (int i = 0; i < kTextureSlotCount; ++i) {
            out.push_back(g_TextureControl.GetSlot(i).refCount);
        }
        return out;
    }

    static inline std::filesystem::path game_;
    static inline bool gameOk_ = false;
    std::vector<std::unique_ptr<ProbeStage>> probes_;
    std::vector<std::string> log_;
    std::unique_ptr<Harness> h_;
    int savedFontCount_ = 0;
};

}  // namespace screen_test
