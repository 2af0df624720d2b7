/*
 * Plays sequences of scene changes through the global scene, layer, texture and save objects, then
 * checks what a loaded game shows and which textures are still held. The fixture's helpers run a
 * change to its end, or save to slot 0, wipe the record and the layers, and rebuild the scene from
 * the loaded record. That rebuild has a fixed order: background, characters, position tables, cut,
 * fill, shake. The tests then look at back-buffer pixels, animation bits, texture slots and
 * reference counts.
 */
#include <gtest/gtest.h>

#include <set>

#include "graphics/effect/testing/scene_test_env.h"

namespace {

// An ASSERT that fails inside a helper returns from that helper only, so the test body carries on
// after it.
class LongPlayTest : public SceneTest {
protected:
    // The state restore's scene steps, in its order, from slot 0.
    void SaveAndRestore() {
        ASSERT_TRUE(g_SysSave.SaveToSlot(0));
        // With the record and the layer groups emptied, whatever appears afterwards must come from
        // the loaded slot.
        g_SysSave.ResetCurrent();
        for (int32_t group : {GROUP_OLD_SCENE, GROUP_SCENE, GROUP_SCENE_EXTRA, GROUP_LEAVING}) {
            g_2DLayerControl.RemoveGroup(group);
        }
        g_SysDrawEffect.ClearScene();
        ASSERT_TRUE(g_SysSave.LoadSlot(0));
        SaveRecord& r = Rec();
        g_SysDrawEffect.SetBackground(r.backgroundName.data(), true);
        g_SysDrawEffect.MoveBackground(0, static_cast<float>(r.backgroundX),
                                       static_cast<float>(r.backgroundY), true, 0);
        for (int p = 0; p < 6; ++p) {
            if (r.characterName[p][0] != '\0') {
                // SetCharacter places the picture from the position tables, so MoveCharacter has
                // to follow to put it at its recorded place.
                g_SysDrawEffect.SetCharacter(r.characterName[p].data(), p, true);
                g_SysDrawEffect.MoveCharacter(p, static_cast<float>(r.characterX[p]),
                                              static_cast<float>(r.characterY[p]), true, 0, false,
                                              0.0f);
            }
        }
        // The tables come after the characters because they move no layer; they only decide where
        // later characters will stand.
        for (int p = 0; p < 6; ++p) {
            g_SysDrawEffect.SetCharacterPosition(p, static_cast<float>(r.positionX[p]),
                                                 static_cast<float>(r.positionY[p]));
        }
        g_SysDrawEffect.RunEffect(Effect(EFFECT_CUT, 10));
        // The recorded alpha serves as both start and end, and the duration is 0, so the fill is
        // set directly to its saved strength.
        EffectParams fill = Effect(EFFECT_COLOR_FADE, 0);
        fill.fill = {r.fadeColor[0], r.fadeColor[1], r.fadeColor[2], r.fadeColor[3],
                     r.fadeColor[3]};
        g_SysDrawEffect.RunEffect(fill);
        if (r.savedEffect.type == EFFECT_SHAKE) {
            g_SysDrawEffect.RunEffect(r.savedEffect);
        }
        for (int i = 0; i < 3; ++i) {
            Frame(16);
        }
    }
    // The colour fade as the scenario's command gives it: the record keeps the colour and the
    // to-alpha before the transition runs.
    void Fade(uint8_t from, uint8_t to, uint32_t d) {
        Rec().fadeColor = {0, 0, 0, to};
        EffectParams p = Effect(EFFECT_COLOR_FADE, d);
        p.fill = {0, 0, 0, from, to};
        g_SysDrawEffect.RunEffect(p);
        ASSERT_TRUE(Settle());
    }
    void Show(const char* name) {
        g_SysDrawEffect.SetBackground(name, false);
        g_SysDrawEffect.RunEffect(Effect(EFFECT_CROSSFADE, 160));
        ASSERT_TRUE(Settle());
    }
    void SetUp() override {
        SceneTest::SetUp();
        Picture("red", 16, 16, 0xFFFF0000);
        Picture("blue", 16, 16, 0xFF0000FF);
    }
};

TEST_F(LongPlayTest, ALoadedGameShowsTheFillOnlyWhileItWasShown) {
    Show("red");
    Fade(0, 255, 160);
    Show("blue");
    EXPECT_EQ(Rec().fadeColor[3], 0) << "the crossfade took the fill away";
    SaveAndRestore();
    EXPECT_EQ(BackBufferPixel(640, 360), 0x0000FFu);

    Show("red");
    Fade(0, 255, 160);
    SaveAndRestore();
    EXPECT_EQ(BackBufferPixel(640, 360), 0u) << "still black";

    // A timed fade down to 128 or to 0 must leave pure red in both cases, before the save and
    // after the load.
    for (uint8_t to : {uint8_t{128}, uint8_t{0}}) {
        SCOPED_TRACE(to);
        Show("red");
        Fade(0, 255, 0);
        Fade(255, to, 160);
        Frame(16);
        EXPECT_EQ(BackBufferPixel(640, 360), 0xFF0000u);
        SaveAndRestore();
        EXPECT_EQ(BackBufferPixel(640, 360), 0xFF0000u) << "the fill had gone";
    }

    Fade(0, 128, 0);  // a fill shown at once stays
    SaveAndRestore();
    // The red picture from the last loop pass lies under black at alpha 128: 255 x (255 - 128) /
    // 255 = 127, with 2 allowed for rounding.
    EXPECT_NEAR(static_cast<int>(BackBufferPixel(640, 360) >> 16), 127, 2);
}

TEST_F(LongPlayTest, ALoadedGameShakesOnlyWhileTheSceneShook) {
    Show("red");
    EffectParams shake = Effect(EFFECT_SHAKE, 6000);
    shake.shakeX = shake.shakeY = 8.0f;
    shake.shakeInterval = 1;
    Rec().savedEffect = shake;  // the scenario keeps an unseeded shake
    g_SysDrawEffect.RunEffect(shake);
    Update(32);
    SaveAndRestore();
    EXPECT_NE(At(LAYER_BACKGROUND).animFlags & LANIM_SHAKE, 0u) << "the shake goes on";

    // Replacing a shown background outside a restore clears savedEffect, so the second load has no
    // shake to start again.
    g_SysDrawEffect.SetBackground("blue", false);
    EXPECT_EQ(Rec().savedEffect.type, 0);
    g_SysDrawEffect.RunEffect(Effect(EFFECT_CROSSFADE, 160));
    ASSERT_TRUE(Settle());
    SaveAndRestore();
    EXPECT_EQ(At(LAYER_BACKGROUND).animFlags & LANIM_SHAKE, 0u);
}

TEST_F(LongPlayTest, HoursOfSceneChangesLeakNoTextureSlot) {
    for (int i = 0; i < 200; ++i) {
        Picture("b" + std::to_string(i), 4, 4, 0xFF000000u | static_cast<uint32_t>(i));
        Picture("s" + std::to_string(i) + "a", 4, 4, 0xFF00FF00u);
        Picture("s" + std::to_string(i) + "b", 4, 4, 0xFF00FFFFu);
    }
    const int32_t types[] = {0,  1,  99, 2,  3,  4,  5,  10, 11, 20,
                             21, 30, 31, 32, 33, 34, 35, 40, 70, 71};
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        g_SysDrawEffect.SetBackground("b" + std::to_string(i), false);
        g_SysDrawEffect.SetCharacter("s" + std::to_string(i) + "a", 0, false);
        g_SysDrawEffect.SetCharacter("s" + std::to_string(i) + "b", 3, false);
        // Leaves out the transition in rounds 6, 13, 20 and so on, so a new scene is set while the
        // previous one still waits to be shown.
        if (i % 7 == 6) {
            continue;  // the next change follows with no transition between
        }
        EffectParams p = Effect(types[i % 20], 160);
        p.fill = {0, 0, 0, static_cast<uint8_t>(i % 2 == 0 ? 0 : 255),
                  static_cast<uint8_t>(i % 2 == 0 ? 255 : 0)};
        p.rotation = 5.0f;
        p.shakeX = p.shakeY = 4.0f;
        p.shakeInterval = 1;
        p.duration = p.type == EFFECT_SHAKE ? 20 : 160;
        g_SysDrawEffect.RunEffect(p);
        // A shake is no transition, so a crossfade follows it to bring in the waiting background.
        if (p.type == EFFECT_SHAKE) {
            g_SysDrawEffect.RunEffect(Effect(EFFECT_CROSSFADE, 160));
        }
        if (i % 5 == 4) {
            Update(16);  // overtaken by the next change
        } else {
            ASSERT_TRUE(Settle());
        }
    }
    // The last round, i = 199, is one of those given only 16 ms (199 % 5 == 4), so its transition
    // still has to finish before anything is counted.
    ASSERT_TRUE(Settle());
    Update(16);
    // Positions 0 and 3 are slots 0 and 3, whose pictures stand on layers 639 and 651. The set
    // drops duplicates, so a size of 3 proves three different textures.
    const std::set<plat::IDirect3DTexture9*> scene = {At(LAYER_BACKGROUND).texture, At(639).texture,
                                                      At(651).texture};
    EXPECT_EQ(scene.size(), 3u);
    EXPECT_EQ(scene.count(nullptr), 0u);
    // 600 pictures were made, yet only the three on show may still occupy a slot, each with a
    // single reference.
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 3);
    for (plat::IDirect3DTexture9* t : scene) {
        EXPECT_EQ(RefCount(t), 1);
    }
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty()) << "no full table";
}

}  // namespace
