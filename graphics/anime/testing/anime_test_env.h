// Test support of the sprite-sheet animations: the text fixture (device, manual clock, layer and
// texture tables, play screen) with empty slots and definitions, definitions built in the test,
// and sheets drawn pixel by pixel into a temporary program folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/font/testing/text_test_env.h"

// The timing of a test definition.
struct Timing {
    int32_t wait = 0;
    int32_t randomWait = 0;
    int32_t frameDelay = 100;
    int32_t loopCount = -1;
    int32_t frameMode = 0;
};

class AnimeTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        g_SysAnime.ForgetSlots();
        g_SysAnime.ClearDefinitions();
        MakeProgramFolder();
        // "grid": two 40 x 40 cells 2 pixels apart; cell 0's red is 6 x its column, cell 1 green.
        WriteSheet("grid", 84, 40, [](uint32_t x, uint32_t) -> uint32_t {
            if (x < 40) {
                return 0xFF000000u | (6u * x) << 16;
            }
            return x >= 42 && x < 82 ? 0xFF00FF00u : 0xFF0000FFu;
        });
    }

    void TearDown() override {
        g_SysAnime.ForgetSlots();
        g_SysAnime.ClearDefinitions();
        TextTest::TearDown();
    }

    // A picture at "cg\<name>.png" of the program folder, pixel(x, y) as 0xAARRGGBB.
    template <typename F>
    void WriteSheet(const std::string& name, uint32_t w, uint32_t h, F pixel) {
        plat::IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(plat::D3DXCreateTexture(device_, w, h, 1, 0, plat::D3DFMT_A8R8G8B8,
                                          plat::D3DPOOL_MANAGED, &t),
                  plat::D3D_OK);
        Fill(t, pixel);
        const std::string path = (folder_ / "cg" / (name + ".png")).string();
        ASSERT_EQ(plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, t, nullptr),
                  plat::D3D_OK);
        t->Release();
    }

    // A 40 x 40 cell definition on the sheet with the frames given, then -1.
    static AnimeDefinition Def(const char* name, const char* sheet,
                               std::initializer_list<int32_t> frames, Timing t = Timing()) {
        AnimeDefinition d;
        std::memcpy(d.name.data(), name, std::strlen(name));
        std::memcpy(d.sheet.data(), sheet, std::strlen(sheet));
        d.cellWidth = 40;
        d.cellHeight = 40;
        d.wait = t.wait;
        d.randomWait = t.randomWait;
        d.frameDelay = t.frameDelay;
        d.loopCount = t.loopCount;
        d.frameMode = t.frameMode;
        d.frameCount = static_cast<int32_t>(frames.size());
        size_t i = 0;
        for (int32_t f : frames) {
            d.frames[i++] = f;
        }
        d.frames[i] = -1;
        return d;
    }

    static void Add(const AnimeDefinition& d) { ASSERT_TRUE(g_SysAnime.AddDefinition(d)); }

    // The clock at the fixture's start plus ms, then one update.
    static void UpdateAt(uint32_t ms) {
        plat::SetManualClock(kStartClock + ms);
        g_SysAnime.Update();
    }

    // References the texture table holds on a texture; 0 when it is not there.
    static int32_t RefCount(const plat::IDirect3DTexture9* t) {
        for (int i = 0; i < kTextureSlotCount; ++i) {
            if (t != nullptr && g_TextureControl.GetSlot(i).texture == t) {
                return g_TextureControl.GetSlot(i).refCount;
            }
        }
        return 0;
    }

    static const LayerRecord& SlotLayer(int slot) { return Layer(g_SysAnime.GetSlot(slot).layer); }
};
