// Test support for the logo, title, save and load screens: one game folder per test program,
// with every picture these screens load drawn as flat rectangles of known colours, and a
// harness started on it with 50-ms frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "screens/rq_stage_sl_base.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"

#include <unistd.h>

namespace front_test {

inline constexpr uint32_t kLogo = 0xFF2040A0;
inline constexpr uint32_t kAttention = 0xFF40A020;
inline constexpr uint32_t kMenuA = 0xFF603000;
inline constexpr uint32_t kMenuB = 0xFF006030;
inline constexpr uint32_t kSaveBack = 0xFF202060;
inline constexpr uint32_t kLoadBack = 0xFF206020;
inline constexpr uint32_t kThumbDef = 0xFF505050;

inline uint32_t WarnColour(int character) {
    return 0xFF800000u | static_cast<uint32_t>(character * 0x10 + 0x10) << 8;
}
inline uint32_t MenuButtonColour(int id, bool hover) {
    return 0xFF000000u | static_cast<uint32_t>(0x30 + id * 0x10) << 16 | (hover ? 0xFF : 0x40);
}

// The menu picture a build draws for this seed: the first value even gives "pMenuA".
inline bool SeedGivesMenuA(uint32_t seed) {
    plat::srand(seed);
    return plat::rand() % 2 == 0;
}

inline bool WriteFrontSheets(const std::string& f) {
    const char warn[] = "ABCDEFGHI";
    bool ok = WriteMessageBoxSheets(f) && WriteSheet(f, "spLogo", 1280, 720, kLogo, {}) &&
              WriteSheet(f, "pAttention", 1280, 720, kAttention, {}) &&
              WriteSheet(f, "pMenuA", 1280, 720, kMenuA, {}) &&
              WriteSheet(f, "pMenuB", 1280, 720, kMenuB, {}) &&
              WriteSheet(f, "spSave", 1280, 820, kSaveBack, {{2, 770, 490, 50, 0xFFFFFF00}}) &&
              WriteSheet(f, "spLoad", 1280, 720, kLoadBack, {}) &&
              WriteSheet(f, "pSaveThumbDef", 1280, 720, kThumbDef, {});
    for (int c = 0; c < 9; ++c) {
        ok = ok && WriteSheet(f, std::string("pWarn") + warn[c], 1280, 720, WarnColour(c), {});
    }
    std::vector<SheetRect> menu;
    for (int i = 0; i < 10; ++i) {
        const int x = i % 2 == 0 ? 2 : 436;
        const int y = 2 + 108 * (i / 2);
        menu.push_back({x, y, 432, 52, MenuButtonColour(i, false)});
        menu.push_back({x, y + 54, 432, 52, MenuButtonColour(i, true)});
    }
    ok = ok && WriteSheet(f, "pMenuButton", 868, 541, 0xFF000000, menu);
    std::vector<SheetRect> buttons = {{2, 368, 329, 58, 0xFF304050}, {2, 633, 498, 56, 0xFFFFFFFF}};
    for (int d = 0; d < 10; ++d) {
        buttons.push_back({12 * d + 2, 556, 12, 21, 0xFF101000u + static_cast<uint32_t>(d)});
    }
    return ok && WriteSheet(f, "spSaveButton", 846, 689, 0xFF101010, buttons) &&
           WriteSheet(f, "spLoadButton", 846, 689, 0xFF101010, buttons);
}

// The name the texture of a layer was loaded under; "" for none.
inline std::string TextureName(int32_t layer) {
    const LayerRecord* r = g_2DLayerControl.GetLayer(layer);
    if (r == nullptr || r->inUse == 0 || r->texture == nullptr) {
        return {};
    }
    for (int i = 0; i < kTextureSlotCount; ++i) {
        if (g_TextureControl.GetSlot(i).texture == r->texture) {
            return g_TextureControl.GetSlot(i).name;
        }
    }
    return {};
}

inline bool InUse(int32_t layer) {
    const LayerRecord* r = g_2DLayerControl.GetLayer(layer);
    return r != nullptr && r->inUse != 0;
}

class FrontScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        game_ = std::filesystem::temp_directory_path() /
                ("velmora_front_" + std::to_string(::getpid()));
        std::filesystem::create_directories(game_);
        const std::string f = game_.string() + "/";
        gameOk_ = WriteMinimalGame(f) && WriteFrontSheets(f);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(game_); }
    void SetUp() override { ASSERT_TRUE(gameOk_); }

    Harness& Start(std::vector<std::pair<int, RQStage*>> probes = {}) {
        HarnessOptions o;
        o.fixtureFolder = game_.string();
        o.frameStepMs = 50;
        o.probes = std::move(probes);
        harness_ = std::make_unique<Harness>(o);
        EXPECT_TRUE(harness_->Start());
        return *harness_;
    }
    // Passes until the predicate holds after one; false when it never did.
    template <typename Pred>
    bool RunUntil(Pred pred, int maxPasses) {
        for (int i = 0; i < maxPasses; ++i) {
            if (harness_->Run(1) != 1) {
                return false;
            }
            if (pred()) {
                return true;
            }
        }
        return false;
    }
    // Passes until the stage is current, no change is pending and its opening's cover is idle.
    bool ReachStage(int stage) {
        return RunUntil(
            [stage] {
                return g_SysMain.GetStageIndex() == stage && !g_SysMain.IsStageChangePending() &&
                       (!InUse(LAYER_STAGE_COVER) ||
                        g_2DLayerControl.GetLayer(LAYER_STAGE_COVER)->animFlags == 0);
            },
            100);
    }
    // Passes until play waits on a typed line or a key.
    bool Settle() {
        return RunUntil(
            [] {
                if (g_SysMain.GetStageIndex() != STAGE_PLAY || g_SysMain.IsStageChangePending()) {
                    return false;
                }
                const int32_t mode = g_SysMain.GetStage(STAGE_PLAY)->GetPlayMode();
                return (mode == PLAYMODE_TEXT_WAIT &&
                        !g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) ||
                       mode == PLAYMODE_KEY_WAIT;
            },
            400);
    }
    // A left click: down in one pass, up in the next.
    void Click(int x, int y) {
        harness_->ButtonDown(1, x, y);
        harness_->Run(1);
        harness_->ButtonUp(1, x, y);
        harness_->Run(1);
    }
    void Key(int vk) {
        harness_->KeyDown(vk);
        harness_->Run(1);
        harness_->KeyUp(vk);
        harness_->Run(1);
    }
    uint32_t Centre() { return harness_->Pixel(640, 360); }

    // The save or load screen entered from the opener (the return code) and built.
    RQStageSLBase* OpenSaveLoad(int stage, int opener) {
        g_SysMain.RequestStage(stage, opener, true);
        harness_->Run(8);  // built, and the opening's cover gone
        auto* s = static_cast<RQStageSLBase*>(g_SysMain.GetStage(stage));
        EXPECT_EQ(s->GetState(), SL_IDLE);
        return s;
    }
    static void UseSlot(int slot, uint16_t year = 2024, uint8_t month = 3, uint8_t day = 5,
                        uint8_t hour = 7, uint8_t minute = 8, uint8_t second = 9) {
        SaveRecord& r = g_SysSave.GetSlotRecords()[slot];
        r.used = 1;
        r.year = year;
        r.month = month;
        r.day = day;
        r.hour = hour;
        r.minute = minute;
        r.second = second;
    }
    // Points at a widget and lets the screen see the move.
    void Point(int x, int y) {
        harness_->Move(x, y, false);
        harness_->Run(1);
    }
    void ClickAt(int x, int y) {
        Point(x, y);
        Click(x, y);
    }
    static int RowX() { return 300; }
    static int RowY(int row) { return 70 + 58 * row + 40; }
    static int DeleteX() { return 148; }
    static int DeleteY(int row) { return 102 + 58 * row + 8; }

    static inline std::filesystem::path game_;
    static inline bool gameOk_ = false;
    std::unique_ptr<Harness> harness_;
};

}  // namespace front_test
