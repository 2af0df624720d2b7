/*
 * Drives the global g_SysDrawEffect through scene changes and checks what it leaves in the layer
 * table, the save record, the texture reference counts and stderr. A screen position first goes
 * through GetSlot; slot s then owns layer 639 + 4s for the character standing there, 640 + 4s for
 * the one fading away and 1035 + s for the old scene. So position 1 has slot 4 and layers 655, 656
 * and 1039. At and Rec give live references, so a reference taken early shows later changes, and a
 * test that needs an earlier value copies it first. Animations are run forward with Update or
 * Settle, and the order of those calls decides which state a check sees.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "graphics/effect/scene_common.h"
#include "graphics/effect/testing/scene_test_env.h"

namespace {

// Records MoveTo's arguments too.
class MovePlayer : public RecordingPlayer {
public:
    // Writes the call into the inherited list as one string. std::to_string prints six decimals,
    // so expected strings need the form "15.000000", and a change in any argument shows up as a
    // plain string mismatch.
    void MoveTo(float x, float y, float frames, float easing) override {
        calls.push_back("MoveTo " + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(frames) + " " + std::to_string(easing));
    }
};

// Gives the record as raw bytes so that two records can be compared whole, without naming fields.
// Padding counts too, so an expected record is best made by copying the live one and changing
// single fields.
std::vector<uint8_t> Bytes(const SaveRecord& r) {
    std::vector<uint8_t> out(sizeof(SaveRecord));
    std::memcpy(out.data(), &r, sizeof(SaveRecord));
    return out;
}

// The setters take a position and the getters take a slot. The two differ only for 1 and 4, which
// the map swaps, so the checks below lean on those two to catch a mixed-up index.
TEST_F(SceneTest, PositionTablesStartAtTheirDefaultsAndFollowTheSlotMap) {
    const SaveRecord& rec = Rec();
    const double x[6] = {160, 410, 640, 870, 1120, 640};
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(rec.positionX[p], x[p]) << p;
        EXPECT_EQ(rec.positionY[p], 0.0) << p;
        EXPECT_EQ(g_SysDrawEffect.GetCharacterX(g_SysDrawEffect.GetSlot(p)), x[p]) << p;
        if (p < 5) {
            EXPECT_EQ(rec.emotePositionX[p], x[p]) << p;
            EXPECT_EQ(g_SysDrawEffect.GetEmoteX(g_SysDrawEffect.GetSlot(p)), x[p]) << p;
        }
    }
    // Position 1 maps to slot 4 and position 4 to slot 1; the others map to themselves. The map is
    // its own inverse, so looking up a slot number in it gives back the position.
    const int slots[] = {0, 4, 2, 3, 1, 5};
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(g_SysDrawEffect.GetSlot(p), slots[p]);
    }

    // Puts a value in the record that is no default. The new object must answer from its own
    // defaults: slot 4 is position 1, hence 410, and slot 1 is position 4, hence 1120.
    Rec().positionX[0] = 7.0;
    const RQSysDrawEffect fresh;
    EXPECT_EQ(fresh.GetCharacterX(4), 410.0f);
    EXPECT_EQ(fresh.GetCharacterX(5), 640.0f);
    EXPECT_EQ(fresh.GetEmoteX(1), 1120.0f);
    EXPECT_EQ(Rec().positionX[0], 7.0) << "construction leaves the record alone";

    // Position 1 is written, so the value must come back under slot 4, while the record keeps it
    // under the position, index 1. The emote table is checked the other way round, with position 4
    // and slot 1.
    g_SysDrawEffect.SetCharacterPosition(1, 500.0f, 20.0f);
    EXPECT_EQ(g_SysDrawEffect.GetCharacterX(4), 500.0f);
    EXPECT_EQ(g_SysDrawEffect.GetCharacterY(4), 20.0f);
    EXPECT_EQ(rec.positionX[1], 500.0);
    EXPECT_EQ(rec.positionY[1], 20.0);
    g_SysDrawEffect.SetEmotePosition(4, -30.0f, 8.0f);
    EXPECT_EQ(g_SysDrawEffect.GetEmoteX(1), -30.0f);
    EXPECT_EQ(rec.emotePositionY[4], 8.0);
}

// Two backgrounds in a row show the whole handover. The first lands on an empty scene and has
// nothing to push out; the second must carry the shown background and both characters over to the
// old scene.
TEST_F(SceneTest, BackgroundWaitsTransparentAndTheShownSceneMovesToTheOldOne) {
    Picture("bgA", 64, 64, 0xFFFF0000);
    Picture("bgB", 64, 64, 0xFF0000FF);
    Picture("chA", 40, 100, 0xFF00FF00);
    Picture("chB", 60, 100, 0xFF00FFFF);
    Rec().moveAllOn = 1;
    Rec().pendingFilter.kind = FILTER_GREY;
    g_SysDrawEffect.SetBackground("bgA", false);
    const LayerRecord& bg = At(LAYER_BACKGROUND);
    EXPECT_EQ(bg.inUse, 1);
    EXPECT_EQ(bg.group, GROUP_SCENE);
    // The layer measures 2048 by 2048 although the picture is 64 by 64, so a background's layer
    // size does not come from its picture.
    EXPECT_EQ(bg.width, 2048u);
    EXPECT_EQ(bg.srcHeight, 2048u);
    EXPECT_EQ(bg.alpha, 0.0f);
    EXPECT_EQ(bg.color[3], 0.0f);
    EXPECT_EQ(bg.animFlags, 0u);
    ASSERT_NE(bg.texture, nullptr);
    EXPECT_FALSE(At(LAYER_OLD_BACKGROUND).inUse);
    EXPECT_EQ(Name(Rec().backgroundName), "bgA");
    EXPECT_EQ(Rec().moveAllOn, 0);
    EXPECT_EQ(Rec().backgroundFilter.kind, FILTER_GREY);
    // Kept as a plain pointer because bg refers to the live layer, whose texture is replaced by
    // the second SetBackground.
    plat::IDirect3DTexture9* first = bg.texture;

    // Placing the background also makes it visible, and the offset of -20 must travel with it to
    // the old layer while the record's offset for the new background starts again at 0.
    g_SysDrawEffect.MoveBackground(0, -20.0f, 5.0f, true, 0);
    g_SysDrawEffect.SetCharacter("chA", 0, false);
    g_SysDrawEffect.SetCharacter("chB", 1, false);
    plat::IDirect3DTexture9* chB = At(655).texture;
    LayerRecord tile = Quad(LAYER_MASK_FIRST, GROUP_MASK, 0, 0, 10, 10);
    g_2DLayerControl.SetLayer(tile);
    // Sets again what the first SetBackground cleared and gives the record a running shake, so
    // that the zeros checked at the end can come only from the second call.
    Rec().moveAllOn = 1;
    Rec().savedEffect.type = EFFECT_SHAKE;
    Rec().pendingFilter.kind = 0;
    g_SysDrawEffect.SetBackground("bgB", false);

    const LayerRecord& old = At(LAYER_OLD_BACKGROUND);
    EXPECT_EQ(old.inUse, 1);
    EXPECT_EQ(old.group, GROUP_OLD_SCENE);
    EXPECT_EQ(old.alpha, 1.0f);
    EXPECT_EQ(old.texture, first);
    EXPECT_EQ(old.x, -20.0f);
    EXPECT_EQ(RefCount(first), 1) << "the reference moved, none was taken";
    // Slots 0 and 4 are positions 0 and 1. Their layers 639 and 655 must be empty and 1035 and
    // 1039 filled. The animation flags must be 0 because the characters' fade-in was still running
    // when they were moved; carried along, it would go on in the old scene.
    for (int slot : {0, 4}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(At(639 + 4 * slot).inUse, 0);
        EXPECT_EQ(At(639 + 4 * slot).texture, nullptr);
        EXPECT_EQ(At(1035 + slot).inUse, 1);
        EXPECT_EQ(At(1035 + slot).group, GROUP_OLD_SCENE);
        EXPECT_EQ(At(1035 + slot).alpha, 1.0f);
        EXPECT_EQ(At(1035 + slot).animFlags, 0u);
    }
    EXPECT_EQ(At(1039).texture, chB);
    EXPECT_EQ(At(LAYER_MASK_FIRST).inUse, 0) << "mask tiles removed";
    EXPECT_NE(At(LAYER_BACKGROUND).texture, first);
    EXPECT_EQ(At(LAYER_BACKGROUND).alpha, 0.0f);
    EXPECT_EQ(Name(Rec().backgroundName), "bgB");
    EXPECT_EQ(Rec().backgroundX, 0);
    EXPECT_EQ(Rec().backgroundY, 0);
    EXPECT_EQ(Rec().moveAllOn, 0);
    EXPECT_EQ(Rec().savedEffect.type, 0) << "neither scene shakes";
    EXPECT_EQ(Rec().backgroundFilter.kind, 0);
    EXPECT_EQ(Name(Rec().characterName[0]), "");
    EXPECT_EQ(Name(Rec().characterName[1]), "");
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty());
}

// The last argument true means that the scene is rebuilt from a record already loaded. The layers
// change as usual, but the record must keep its contents, or loading would overwrite the very
// values it is reading.
TEST_F(SceneTest, RestoringRebuildsWithoutWritingTheRecord) {
    Picture("bgA", 8, 8, 0xFFFF0000);
    Picture("chA", 8, 8, 0xFF00FF00);
    g_SysDrawEffect.SetBackground("bgA", false);
    g_SysDrawEffect.SetCharacter("chA", 2, false);
    Rec().backgroundFilter.kind = FILTER_SEPIA;
    Rec().pendingFilter.kind = FILTER_GREY;
    Rec().savedEffect.type = EFFECT_SHAKE;
    Rec().moveAllOn = 1;
    // Copied after all the fields are set, so it holds the state that must survive. moveAllOn is
    // the one field that restoring still clears.
    SaveRecord expected = Rec();
    expected.moveAllOn = 0;

    g_SysDrawEffect.SetBackground("bgA", true);
    g_SysDrawEffect.SetCharacter("chA", 3, true);
    EXPECT_EQ(Bytes(Rec()), Bytes(expected));
    EXPECT_NE(At(LAYER_BACKGROUND).texture, nullptr);
    bool sepia = false;
    // The filter is kept with the texture slot and not in the layer, so the slot is found by
    // comparing its texture pointer with the background's.
    for (int i = 0; i < kTextureSlotCount; ++i) {
        sepia |= g_TextureControl.GetSlot(i).texture == At(LAYER_BACKGROUND).texture &&
                 g_TextureControl.GetSlot(i).filterKind == FILTER_SEPIA;
    }
    EXPECT_TRUE(sepia) << "the saved background filter, not the pending one";
    // Layer 1037 is 1035 plus slot 2. The character placed before the restore is moved out like in
    // a normal change, while its name stays in the record.
    EXPECT_EQ(At(1037).inUse, 1) << "the character still went to the old scene";
}

TEST_F(SceneTest, BackgroundMovesWriteTheirOffsets) {
    Picture("bgA", 8, 8, 0xFFFF0000);
    g_SysDrawEffect.MoveBackground(0, 5.0f, 5.0f, true, 0);
    EXPECT_EQ(At(LAYER_BACKGROUND).inUse, 0) << "nothing without a background";
    g_SysDrawEffect.MoveBackground(INT32_MAX, 5.0f, 5.0f, true, 0);
    EXPECT_EQ(Rec().backgroundX, 0);

    g_SysDrawEffect.SetBackground("bgA", false);
    // The layer keeps the fraction as its target, and the record stores whole numbers cut toward
    // zero: -30.5 becomes -30, not -31.
    g_SysDrawEffect.MoveBackground(0, -30.5f, 12.0f, false, 320);
    const LayerRecord& bg = At(LAYER_BACKGROUND);
    EXPECT_EQ(bg.animFlags, LANIM_MOVE);
    EXPECT_EQ(bg.targetX, -30.5f);
    EXPECT_EQ(bg.alpha, 1.0f);
    EXPECT_EQ(bg.duration, bg.startTime + 320);
    EXPECT_EQ(Rec().backgroundX, -30);
    EXPECT_EQ(Rec().backgroundY, 12);

    // After the two targets come three values for each axis: acceleration, speed and limit. The
    // horizontal axis gets 1, 0 and 8 and so has a way to go; the vertical one gets three zeros
    // and counts as finished from the start. The record takes both targets at once, without
    // waiting for the move.
    g_SysDrawEffect.AxisMoveBackground(-100.0f, 40.0f, 1.0f, 0.0f, 8.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(bg.animFlags, LANIM_AXIS_MOVE);
    EXPECT_EQ(bg.doneX, 0);
    EXPECT_EQ(bg.doneY, 1) << "no acceleration and no speed";
    EXPECT_EQ(bg.limitX, 8.0f);
    EXPECT_EQ(Rec().backgroundX, -100);
    EXPECT_EQ(Rec().backgroundY, 40);
}

TEST_F(SceneTest, StillCharacterFadesInOnAnEmptyPositionAndReplacesAtOnce) {
    Picture("tall", 400, 720, 0xFF00FF00);
    Picture("wide", 500, 300, 0xFF0000FF);
    // Position 1 is centred on 410, so a picture 400 wide gets its left edge at 410 - 200 = 210.
    // The record keeps the centre, 410, and not the edge.
    g_SysDrawEffect.SetCharacter("tall", 1, false);
    const LayerRecord& c = At(655);
    EXPECT_EQ(c.inUse, 1);
    EXPECT_EQ(c.group, GROUP_SCENE);
    EXPECT_EQ(c.x, 210.0f);
    EXPECT_EQ(c.anchorX, 200.0f);
    EXPECT_EQ(c.width, 400u);
    EXPECT_EQ(c.srcHeight, 720u);
    EXPECT_EQ(c.animFlags, LANIM_FADE_IN | LANIM_ALPHA);
    EXPECT_EQ(c.alpha, 0.0f);
    EXPECT_EQ(c.duration, c.startTime + 200);
    EXPECT_EQ(Name(Rec().characterName[1]), "tall");
    EXPECT_EQ(Rec().characterX[1], 410);
    EXPECT_EQ(Rec().characterY[1], 0);
    // Copied now because c is the live layer 655 and will hold the other picture after the
    // replacement.
    plat::IDirect3DTexture9* tall = c.texture;
    // 208 ms is just past the 200 ms fade, so the character stands still and fully opaque before
    // it is replaced.
    Update(208);
    EXPECT_EQ(c.animFlags, 0u);
    EXPECT_EQ(c.alpha, 1.0f);

    g_SysDrawEffect.SetCharacter("wide", 1, false);
    EXPECT_EQ(c.animFlags, 0u) << "appears at once where one stood";
    EXPECT_EQ(c.alpha, 1.0f);
    // The new picture is 500 wide, so its edge is 410 - 250 = 160. The edge follows from each
    // picture's own width.
    EXPECT_EQ(c.x, 160.0f);
    const LayerRecord& leaving = At(656);
    EXPECT_EQ(leaving.group, GROUP_LEAVING);
    EXPECT_EQ(leaving.texture, tall);
    EXPECT_EQ(leaving.animFlags, LANIM_FADE_OUT | LANIM_ALPHA);
    EXPECT_EQ(leaving.duration, leaving.startTime + 400);
    EXPECT_EQ(leaving.freeWhenDone, 1);
    // 352 ms is still inside the 400 ms fade, so the leaving layer must be in use. The next 64 ms
    // bring it to 416, past the end, where freeWhenDone releases the layer and its texture.
    Update(352);
    EXPECT_EQ(leaving.inUse, 1);
    Update(64);
    EXPECT_EQ(leaving.inUse, 0);
    EXPECT_EQ(leaving.texture, nullptr);
    EXPECT_EQ(RefCount(tall), 0) << "freed at the end of its fade";
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 1);
}

TEST_F(SceneTest, RemovingAndClearingCharacters) {
    Picture("chA", 40, 80, 0xFF00FF00);
    EXPECT_FALSE(g_SysDrawEffect.RemoveCharacter(2, false)) << "nobody there";
    g_SysDrawEffect.SetCharacter("chA", 2, false);
    Rec().emoteX[2] = 7;
    // With true the character goes to the old scene on 1037 and stays still; without it, it would
    // go to the leaving layer 648 and fade. Either way the position's entries in the record are
    // cleared, the emote offset included.
    EXPECT_TRUE(g_SysDrawEffect.RemoveCharacter(2, true));
    EXPECT_EQ(At(647).inUse, 0);
    EXPECT_EQ(At(1037).group, GROUP_OLD_SCENE);
    EXPECT_EQ(At(1037).animFlags, 0u) << "stays until a transition takes it";
    EXPECT_EQ(Name(Rec().characterName[2]), "");
    EXPECT_EQ(Rec().characterX[2], 0);
    EXPECT_EQ(Rec().emoteX[2], 0);

    g_SysDrawEffect.SetCharacter("chA", 2, false);
    // An empty name removes whoever stands there, with the fade on 648 and the same clearing of
    // the record.
    g_SysDrawEffect.SetCharacter("", 2, false);
    EXPECT_EQ(At(647).inUse, 0);
    EXPECT_EQ(At(648).group, GROUP_LEAVING);
    EXPECT_EQ(At(648).animFlags & LANIM_FADE_OUT, LANIM_FADE_OUT);
    EXPECT_EQ(Name(Rec().characterName[2]), "");
    EXPECT_EQ(Rec().characterY[2], 0);
}

TEST_F(SceneTest, MoveCharacterIsAbsoluteForStillsAndRelativeForPlayers) {
    Picture("chA", 100, 300, 0xFF00FF00);
    g_SysDrawEffect.SetCharacter("chA", 1, false);
    // The target is a centre, so the layer of a picture 100 wide heads for 500 - 50 = 450 while
    // the record stores 500. In the immediate move below, 600.7 gives an edge of 550.7 and a
    // recorded 600, the fraction being cut.
    g_SysDrawEffect.MoveCharacter(1, 500.0f, 40.0f, false, 320, false, 0.0f);
    const LayerRecord& c = At(655);
    EXPECT_EQ(c.targetX, 450.0f);
    EXPECT_EQ(c.targetY, 40.0f);
    EXPECT_EQ(c.animFlags & LANIM_MOVE, LANIM_MOVE);
    EXPECT_EQ(c.duration, c.startTime + 320);
    EXPECT_EQ(Rec().characterX[1], 500);
    EXPECT_EQ(Rec().characterY[1], 40);
    g_SysDrawEffect.MoveCharacter(1, 600.7f, 10.0f, true, 0, false, 0.0f);
    EXPECT_FLOAT_EQ(c.x, 550.7f);
    EXPECT_EQ(Rec().characterX[1], 600);

    // A player on the layer: moved by an offset from where it stands.
    for (bool finish : {false, true}) {
        SCOPED_TRACE(finish);
        MovePlayer player;
        LayerRecord r = Quad(639, GROUP_SCENE, 0, 0, 1280, 720);
        g_2DLayerControl.SetLayer(r);
        At(639).emotePlayer = &player;
        // The offsets are set afresh in each round because the move adds to them: 10 + 5 = 15 and
        // -4 + 6 = 2. The player receives these sums and not the raw 5 and 6, and 1666 ms reaches
        // it as 100 frames.
        Rec().emoteX[0] = 10;
        Rec().emoteY[0] = -4;
        g_SysDrawEffect.MoveCharacter(0, 5.0f, 6.0f, false, 1666, finish, 0.5f);
        std::vector<std::string> expected = {"MoveTo 15.000000 2.000000 100.000000 0.500000"};
        // Finishing adds two calls after MoveTo, and their order is checked: the player advances
        // by one and only then finishes its motions.
        if (finish) {
            expected.push_back("Advance 1.000000");
            expected.push_back("FinishMotions");
        }
        EXPECT_EQ(player.calls, expected);
        EXPECT_EQ(Rec().emoteX[0], 15);
        EXPECT_EQ(Rec().emoteY[0], 2);
        EXPECT_EQ(At(639).x, 0.0f) << "the layer itself stays";
        // The player is a local that dies at the end of this round while layer 639 stays in use,
        // so the pointer must be taken out before it dangles.
        At(639).emotePlayer = nullptr;
    }
}

// An animated character is drawn into a render target. If the leaving layer kept that texture,
// whatever is drawn there next would show up in the fading picture, so it must hold something else
// or nothing.
TEST_F(SceneTest, LeavingAnimatedCharacterNeverShowsItsLiveTarget) {
    plat::IDirect3DTexture9* target = g_TextureControl.CreateRenderTargetTexture(device_, 64, 64);
    ASSERT_NE(target, nullptr);
    // Both rounds use the same target, once with a player and once without. The player must be
    // destroyed, and neither layer may still point to it, since it is a local of the round.
    for (bool withPlayer : {false, true}) {
        SCOPED_TRACE(withPlayer);
        RecordingPlayer player;
        LayerRecord r = Quad(639, GROUP_SCENE, 0, 0, 1280, 720);
        r.texture = target;
        r.emotePlayer = withPlayer ? &player : nullptr;
        g_2DLayerControl.SetLayer(r);
        Rec().emoteX[0] = 12;
        EXPECT_TRUE(g_SysDrawEffect.RemoveCharacter(0, false));
        EXPECT_EQ(At(639).inUse, 0);
        EXPECT_EQ(At(639).texture, nullptr);
        EXPECT_EQ(At(639).emotePlayer, nullptr);
        EXPECT_NE(At(640).texture, target) << "the capture or nothing, never the live target";
        EXPECT_EQ(At(640).emotePlayer, nullptr);
        EXPECT_EQ(Rec().emoteX[0], 0);
        if (withPlayer) {
            EXPECT_EQ(player.calls.back(), "Destroy");
        }
    }
    // Released only after the loop because both rounds put it on a layer.
    g_TextureControl.ReleaseTextureForced(target);
}

TEST_F(SceneTest, SkipModeMakesEveryChangeImmediate) {
    Picture("bgA", 8, 8, 0xFFFF0000);
    Picture("chA", 100, 300, 0xFF00FF00);
    g_SysDrawEffect.SetBackground("bgA", false);
    g_SysDrawEffect.SetCharacter("chA", 0, false);
    // Switched on only after the scene stands, so that just the moves below run in skip mode. A
    // timed move gets its duration cut to 0, and an axis move is replaced by placing at the
    // target.
    play_.mode = PLAYMODE_SKIP;
    g_SysDrawEffect.MoveCharacter(0, 300.0f, 0.0f, false, 1000, false, 0.0f);
    EXPECT_EQ(At(639).duration, At(639).startTime) << "0 ms";
    g_SysDrawEffect.MoveBackground(0, 50.0f, 0.0f, false, 1000);
    EXPECT_EQ(At(LAYER_BACKGROUND).duration, At(LAYER_BACKGROUND).startTime);
    g_SysDrawEffect.AxisMoveBackground(-70.0f, 30.0f, 1.0f, 1.0f, 5.0f, 1.0f, 1.0f, 5.0f);
    EXPECT_EQ(At(LAYER_BACKGROUND).animFlags & (LANIM_MOVE | LANIM_AXIS_MOVE), 0u);
    EXPECT_EQ(At(LAYER_BACKGROUND).x, -70.0f) << "placed at once, the running move dropped";
    EXPECT_EQ(Rec().backgroundX, -70);
    // The centre 900 less half the width of 100 gives 850 for the layer, while the record stores
    // 900 and 12.
    g_SysDrawEffect.AxisMoveCharacter(0, 900.0f, 12.0f, 1.0f, 1.0f, 5.0f, 1.0f, 1.0f, 5.0f);
    EXPECT_EQ(At(639).animFlags & (LANIM_MOVE | LANIM_AXIS_MOVE), 0u);
    EXPECT_EQ(At(639).x, 850.0f);
    EXPECT_EQ(Rec().characterX[0], 900);
    EXPECT_EQ(Rec().characterY[0], 12);
}

TEST_F(SceneTest, EmoteFileFallsBackToTheTestCharacter) {
    ASSERT_TRUE(std::filesystem::create_directories(folder_ / "cg" / "sub"));
    { std::ofstream(folder_ / "cg" / "here.psb") << "x"; }
    // A name is kept if the file is found in the cg folder; the fallback name is returned for one
    // that is not.
    EXPECT_EQ(scene::ChooseEmoteFile("here.psb"), "here.psb");
    EXPECT_EQ(scene::ChooseEmoteFile("gone.psb"), "emote_test.psb");
    EXPECT_EQ(scene::ChooseEmoteFile("..\\here.psb"), "emote_test.psb") << "not a path inside cg";
}

TEST_F(SceneTest, ImmediatePlacementWinsOverARunningMove) {
    Picture("bgA", 8, 8, 0xFFFF0000);
    g_SysDrawEffect.SetBackground("bgA", false);
    // Leaves a move toward 100 with 840 ms still to go when the immediate placement at 300
    // arrives.
    g_SysDrawEffect.MoveBackground(0, 100.0f, 0.0f, false, 1000);
    Update(160);
    g_SysDrawEffect.MoveBackground(0, 300.0f, 50.0f, true, 0);
    EXPECT_EQ(Rec().backgroundX, 300);
    // 70 ticks of 16 ms make 1120 ms, longer than the rest of the old move. Had that move
    // survived, it would by now have pulled the background back to 100.
    for (int i = 0; i < 70; ++i) {
        Update(16);
    }
    // The vertices lie half a pixel before the layer position, the usual Direct3D 9 offset that
    // lines texels up with pixels, so 300 is drawn at 299.5.
    EXPECT_EQ(At(LAYER_BACKGROUND).vertices[0].x, 299.5f);
    EXPECT_EQ(At(LAYER_BACKGROUND).vertices[0].y, 49.5f);

    // A running shake goes on about the new place and comes to rest there.
    EffectParams shake = Effect(EFFECT_SHAKE, 10);
    shake.shakeX = shake.shakeY = 8.0f;
    shake.shakeInterval = 1;
    g_SysDrawEffect.RunEffect(shake);
    Update(32);
    // Placed while the shake is running. The shake must take the new place as its centre; with the
    // old one it would come to rest at 299.5 and not at -40.5.
    g_SysDrawEffect.MoveBackground(0, -40.0f, 0.0f, true, 0);
    EXPECT_NE(At(LAYER_BACKGROUND).animFlags & LANIM_SHAKE, 0u);
    for (int i = 0; i < 12; ++i) {
        Update(16);
    }
    EXPECT_EQ(At(LAYER_BACKGROUND).animFlags, 0u);
    EXPECT_EQ(At(LAYER_BACKGROUND).vertices[0].x, -40.5f);

    // The same for a character placed at once during its move.
    Picture("chA", 100, 300, 0xFF00FF00);
    g_SysDrawEffect.SetCharacter("chA", 0, false);
    // Lets the 200 ms fade-in end first, so that the move is the only animation left on the
    // character.
    Update(208);
    g_SysDrawEffect.MoveCharacter(0, 900.0f, 0.0f, false, 1000, false, 0.0f);
    Update(160);
    g_SysDrawEffect.MoveCharacter(0, 200.0f, 0.0f, true, 0, false, 0.0f);
    for (int i = 0; i < 70; ++i) {
        Update(16);
    }
    // The centre 200 less half the width is 150, drawn at 149.5. The dropped move would have ended
    // at 849.5.
    EXPECT_EQ(At(639).vertices[0].x, 149.5f);
    EXPECT_EQ(Rec().characterX[0], 200);
}

TEST_F(SceneTest, ShakeDuringAScrollRestsWhereTheScrollWasGoing) {
    Picture("bgA", 8, 8, 0xFFFF0000);
    g_SysDrawEffect.SetBackground("bgA", false);
    g_SysDrawEffect.MoveBackground(0, -200.0f, 0.0f, false, 1600);
    Update(160);
    EffectParams shake = Effect(EFFECT_SHAKE, 5);
    shake.shakeX = 4.0f;
    shake.shakeInterval = 1;
    g_SysDrawEffect.RunEffect(shake);
    // Starting the shake ends the scroll at its target: both the position and the centre of the
    // shake jump to -200. Taking the point reached so far as the centre would leave the background
    // short of the place that the record names.
    EXPECT_EQ(At(LAYER_BACKGROUND).x, -200.0f);
    EXPECT_EQ(At(LAYER_BACKGROUND).shakeBaseX, -200.0f);
    for (int i = 0; i < 8; ++i) {
        Update(16);
    }
    EXPECT_EQ(At(LAYER_BACKGROUND).animFlags, 0u);
    EXPECT_EQ(At(LAYER_BACKGROUND).vertices[0].x, -200.5f);
    EXPECT_EQ(Rec().backgroundX, -200);
}

TEST_F(SceneTest, CutInsComeAndGoOnTheirOwnLayers) {
    Picture("cut", 200, 100, 0xFFFFFF00);
    LayerRecord in;
    // The number is an offset from layer 2150, so this cut-in lives on 2153, outside the
    // characters' layers.
    in.layer = 3;
    in.width = 200;
    in.height = 100;
    in.x = 0.0f;
    in.targetX = 320.0f;
    in.targetY = 40.0f;
    in.duration = 320;
    in.animFlags = LANIM_MOVE;
    in.alpha = 1.0f;
    g_SysDrawEffect.CutIn(in, "cut");
    const LayerRecord& c = At(2153);
    EXPECT_EQ(c.inUse, 1);
    EXPECT_EQ(c.group, GROUP_SCENE);
    EXPECT_EQ(c.srcWidth, 200u);
    // 320 ms divided by ticks of 16 ms gives 20. The cut-out further down takes 160 ms and so 10.
    EXPECT_EQ(c.moveTicks, 20.0f);
    ASSERT_NE(c.texture, nullptr);
    EXPECT_TRUE(Settle());
    EXPECT_EQ(c.vertices[0].x, 319.5f);

    g_SysDrawEffect.CutIn(in, "cut");  // again on the same number: the old reference goes
    EXPECT_EQ(RefCount(c.texture), 1);
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 1);

    // No start position is given here. The cut-out has to begin at the 320 where the layer stands,
    // or the picture would jump before it leaves.
    LayerRecord out;
    out.layer = 3;
    out.targetX = 1400.0f;
    out.targetY = 40.0f;
    out.duration = 160;
    out.animFlags = LANIM_MOVE | LANIM_FADE_OUT | LANIM_ALPHA;
    g_SysDrawEffect.CutOut(out);
    EXPECT_EQ(c.x, 320.0f) << "from where the cut-in went";
    EXPECT_EQ(c.freeWhenDone, 1);
    EXPECT_EQ(c.moveTicks, 10.0f);
    EXPECT_TRUE(Settle());
    // Settling ends the animation; one more tick is run before the layer is expected to be free
    // and its texture released.
    Update(16);
    EXPECT_EQ(c.inUse, 0);
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 0);
    g_SysDrawEffect.CutOut(out);
    EXPECT_EQ(c.inUse, 0) << "a second cut-out leaves the free layer alone";
    EXPECT_EQ(c.texture, nullptr);
}

TEST_F(SceneTest, ClearSceneAndBusy) {
    Picture("bgA", 8, 8, 0xFFFF0000);
    g_SysDrawEffect.SetBackground("bgA", false);
    // A background that merely stands there does not count as busy, so in the loop below only the
    // added layer can make the answer true.
    EXPECT_FALSE(g_SysDrawEffect.IsSceneBusy());
    for (int32_t group : {GROUP_OLD_SCENE, GROUP_LEAVING, GROUP_SCENE, GROUP_SCENE_EXTRA}) {
        SCOPED_TRACE(group);
        // Layer 4000 is none of the scene's own numbers, which shows that the group decides and
        // not the layer number. It is removed after each round so that every group is tried alone.
        LayerRecord r = Quad(4000, group, 0, 0, 4, 4);
        r.animFlags = LANIM_MOVE;
        r.targetX = 50.0f;
        r.duration = 160;
        g_2DLayerControl.SetLayer(r);
        EXPECT_TRUE(g_SysDrawEffect.IsSceneBusy());
        g_2DLayerControl.RemoveLayer(4000);
    }
    LayerRecord extra = Quad(4001, GROUP_SCENE_EXTRA, 0, 0, 4, 4);
    LayerRecord leaving = Quad(4002, GROUP_LEAVING, 0, 0, 4, 4);
    g_2DLayerControl.SetLayer(extra);
    g_2DLayerControl.SetLayer(leaving);
    // Clears by group as well: 4001 goes although it was set by hand, and the background's texture
    // goes with its layer, which leaves no texture slot in use.
    g_SysDrawEffect.ClearScene();
    EXPECT_EQ(At(LAYER_BACKGROUND).inUse, 0);
    EXPECT_EQ(At(4001).inUse, 0);
    EXPECT_EQ(At(4002).inUse, 1) << "leaving characters finish on their own";
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 0);
}

// Values from scripts and saves that the scene refuses: nothing changes, one line each.
class SceneRefusalTest : public SceneTest {
protected:
    // Fills all six positions and lets the fades end, so every watched character layer holds real
    // data and a refused call that still changed something would show.
    void SetUp() override {
        SceneTest::SetUp();
        Picture("bgA", 8, 8, 0xFFFF0000);
        Picture("chA", 40, 80, 0xFF00FF00);
        g_SysDrawEffect.SetBackground("bgA", false);
        for (int p = 0; p < 6; ++p) {
            g_SysDrawEffect.SetCharacter("chA", p, false);
        }
        Settle();
    }
    // The record and the watched layers as bytes. Two snapshots are equal only if each byte is the
    // same, so even a change to a field that no test names is noticed.
    struct Snapshot {
        std::vector<uint8_t> record;
        std::vector<uint8_t> layers;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Take() {
        Snapshot s{Bytes(Rec()), {}};
        // Takes layers 639 to 660, which are the standing and leaving layers of all six slots, and
        // 1035 to 1040, their old-scene layers.
        for (int32_t n : {639, 1035}) {
            const int32_t last = n == 639 ? 660 : 1040;
            for (int32_t k = n; k <= last; ++k) {
                const auto* p = reinterpret_cast<const uint8_t*>(&At(k));
                s.layers.insert(s.layers.end(), p, p + sizeof(LayerRecord));
            }
        }
        // Layer 2197 is 2150 + 47, the one directly above the highest cut-in number allowed.
        const auto* p = reinterpret_cast<const uint8_t*>(&At(2197));
        s.layers.insert(s.layers.end(), p, p + sizeof(LayerRecord));
        return s;
    }
    // Each refusal writes one line, so the number of line breaks in the captured text is the
    // number of refused calls.
    static int Lines(const std::string& err) {
        return static_cast<int>(std::count(err.begin(), err.end(), '\n'));
    }
};

TEST_F(SceneRefusalTest, PositionsOutsideTheSceneChangeNothing) {
    const std::vector<std::pair<const char*, std::function<void(int)>>> ops = {
        {"SetCharacterPosition", [](int p) { g_SysDrawEffect.SetCharacterPosition(p, 1, 1); }},
        {"SetEmotePosition", [](int p) { g_SysDrawEffect.SetEmotePosition(p, 1, 1); }},
        {"SetCharacter", [](int p) { g_SysDrawEffect.SetCharacter("chA", p, false); }},
        {"SetCharacter none", [](int p) { g_SysDrawEffect.SetCharacter("", p, false); }},
        {"SetImageCharacter",
         [](int p) { g_SysDrawEffect.SetImageCharacter("chA", p, false, true); }},
        {"RemoveCharacter", [](int p) { EXPECT_FALSE(g_SysDrawEffect.RemoveCharacter(p, 1)); }},
        {"MoveCharacter", [](int p) { g_SysDrawEffect.MoveCharacter(p, 9, 9, true, 0, false, 0); }},
        {"AxisMoveCharacter",
         [](int p) { g_SysDrawEffect.AxisMoveCharacter(p, 9, 9, 1, 1, 1, 1, 1, 1); }},
    };
    // -1 and 6 are the nearest values on either side of the valid range 0 to 5; the rest lie
    // further out, down to the smallest int.
    for (int position : {-1, 6, 9, 255, INT32_MIN}) {
        EXPECT_EQ(g_SysDrawEffect.GetSlot(position), -1);
        for (const auto& [what, op] : ops) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(position));
            // Taken anew for each call, so a change is reported under the operation and position
            // that caused it.
            const Snapshot before = Take();
            ::testing::internal::CaptureStderr();
            op(position);
            EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);
            EXPECT_TRUE(Take() == before);
        }
    }
}

TEST_F(SceneRefusalTest, PositionFiveHoldsStillsButNoAnimatedCharacter) {
    const LayerRecord& five = At(659);
    EXPECT_EQ(five.inUse, 1);
    EXPECT_EQ(five.x, 620.0f) << "centred on 640";
    // The picture is 40 wide, so a centre of 100 puts the edge at 80, just as 640 gave 620 above.
    g_SysDrawEffect.MoveCharacter(5, 100.0f, 30.0f, true, 0, false, 0.0f);
    EXPECT_EQ(five.x, 80.0f);
    EXPECT_EQ(Rec().characterX[5], 100);
    g_SysDrawEffect.SetEmotePosition(5, 1.0f, 1.0f);  // opcode 82 passes no 5: silently nothing

    Snapshot before = Take();
    ::testing::internal::CaptureStderr();
    // The .psb name asks for an animated character. The refusal has to come before the still
    // already standing there is taken away, or the snapshot would differ.
    g_SysDrawEffect.SetCharacter("chr_a.psb", 5, false);
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);
    EXPECT_TRUE(Take() == before);

    EXPECT_TRUE(g_SysDrawEffect.RemoveCharacter(5, false));
    EXPECT_EQ(At(660).group, GROUP_LEAVING);
    // Stands a new character on 659 while the removed one is still on 660, so that the background
    // change has one to move to 1035 + 5 = 1040.
    g_SysDrawEffect.SetCharacter("chA", 5, false);
    Picture("bgB", 8, 8, 0xFF0000FF);
    g_SysDrawEffect.SetBackground("bgB", false);
    EXPECT_EQ(At(1040).inUse, 1);
    EXPECT_EQ(At(1040).group, GROUP_OLD_SCENE);
    EXPECT_EQ(five.inUse, 0);
}

TEST_F(SceneRefusalTest, CutInNumbersStayBelowTheDisplayCover) {
    Picture("cut", 16, 16, 0xFFFFFF00);
    // 0 and 46 are the ends of the allowed range and 47 is the first number past it, which would
    // reach layer 2197.
    for (int n : {0, 46, 47, 255, -1}) {
        SCOPED_TRACE(n);
        LayerRecord r;
        r.layer = n;
        r.width = r.height = 16;
        const Snapshot before = Take();
        ::testing::internal::CaptureStderr();
        g_SysDrawEffect.CutIn(r, "cut");
        g_SysDrawEffect.CutOut(r);
        const int lines = Lines(::testing::internal::GetCapturedStderr());
        if (n >= 0 && n <= 46) {
            EXPECT_EQ(lines, 0);
            EXPECT_EQ(At(2150 + n).inUse, 1);
        } else {
            // One line from the cut-in and one from the cut-out: each checks the number for
            // itself.
            EXPECT_EQ(lines, 2);
            EXPECT_TRUE(Take() == before);
        }
    }
}

TEST_F(SceneRefusalTest, NamesOfTheRecordsSizeAndValuesBeyondReach) {
    // 259 characters is the longest name accepted and 260 the shortest refused. The long names
    // must be turned down before the standing scene is touched.
    const std::string fits(259, 'a');
    const std::string tooLong(260, 'a');
    Snapshot before = Take();
    ::testing::internal::CaptureStderr();
    g_SysDrawEffect.SetBackground(tooLong, false);
    g_SysDrawEffect.SetCharacter(tooLong, 0, false);
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 2);
    EXPECT_TRUE(Take() == before);
    // A name that fits is recorded even though no such picture exists; the missing file is
    // reported in a message box and not as a refusal.
    g_SysDrawEffect.SetCharacter(fits, 0, false);
    EXPECT_EQ(Name(Rec().characterName[0]), fits);
    EXPECT_EQ(plat::WinRecordedMessageBoxes().size(), 1u) << "a missing picture";

    // Non-finite and huge places become defined numbers in the layers and the record.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Two rules apply: a value that is not finite becomes 0, and a finite one is limited to 100000
    // either way. So NaN gives 0 and 1e30 gives 100000.
    g_SysDrawEffect.MoveBackground(0, nan, 1e30f, true, 0);
    EXPECT_EQ(At(LAYER_BACKGROUND).x, 0.0f);
    EXPECT_EQ(At(LAYER_BACKGROUND).y, 100000.0f);
    EXPECT_EQ(Rec().backgroundY, 100000);
    // Negative infinity becomes 0 and not -100000, because it is not finite. The huge but finite
    // -1e38 in the next call does become -100000.
    g_SysDrawEffect.AxisMoveBackground(-inf, 0.0f, nan, 1e30f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(Rec().backgroundX, 0);
    EXPECT_EQ(At(LAYER_BACKGROUND).accelX, 0.0f);
    EXPECT_EQ(At(LAYER_BACKGROUND).speedX, 100000.0f);
    g_SysDrawEffect.SetCharacterPosition(2, -1e38f, nan);
    EXPECT_EQ(Rec().positionX[2], -100000.0);
    EXPECT_EQ(Rec().positionY[2], 0.0);
    g_SysDrawEffect.MoveCharacter(3, inf, -inf, false, 100, false, nan);
    EXPECT_EQ(Rec().characterX[3], 0);
    EXPECT_EQ(Rec().characterY[3], 0);
}

}  // namespace
