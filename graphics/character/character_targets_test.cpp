/*
 * Tests the character render targets on a test device, with small generated documents whose body
 * has one solid colour, so that a single texel tells which character was drawn. They follow a
 * target from creation through device resets, and a character from its drawing through capture
 * into the snapshot to its fade. Further tests count the memory pages a capture writes, make the
 * capture fail on purpose, and draw a player on a layer outside the character layers. Targets only
 * change when a frame is run or a character is captured, so the position of the Frame calls is
 * part of what each test checks.
 */
#include <gtest/gtest.h>

#include "graphics/character/testing/character_test_env.h"
#include "platform/d3d/d3d_control.h"
#include "platform/emote/testing/psb_fixture.h"

namespace {

using plat::psb::testing::SmallDocument;
using plat::psb::testing::SolidPicture;

// The body of the small document in another colour.
plat::psb::Document Coloured(uint32_t argb) {
    // Only the first picture, the body, is replaced; the face keeps its own colour, so texels have
    // to be taken beside it.
    plat::psb::Document d = SmallDocument();
    d.pictures[0] = SolidPicture(8, 4, argb);
    return d;
}

// Starts each test with the targets made, two documents that differ in body colour, and position 0
// centred.
class TargetTest : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        Define("EMOTESizeSet 1.0\n");
        g_SysDrawEffect.CreateRenderTargets();
        WritePsb("red.psb", Coloured(0xFFFF0000));
        WritePsb("blue.psb", Coloured(0xFF0000FF));
        g_SysDrawEffect.SetEmotePosition(0, 640.0f, 0.0f);  // slot 0, the player at x 0
    }

    // The body at logical (740, 200)-(748, 204) lies at (1184, 569)-(1197, 580) in a 2048 x
    // 2048 target; the face covers its left half.
    static constexpr uint32_t kBodyX = 1194;
    // The body begins at 740 x 1.6 = 1184 and the face ends near 1190, so column 1194 shows the
    // body alone. Row 573 lies inside 569 to 580.
    static constexpr uint32_t kBodyY = 573;

    // Reads one texel as ARGB. The target itself cannot be locked, so all of it is copied into a
    // surface in system memory first. The slot must have a target.
    uint32_t TargetTexel(int slot, uint32_t x, uint32_t y) {
        plat::IDirect3DSurface9* surface = nullptr;
        g_SysDrawEffect.GetRenderTargetTexture(slot)->GetSurfaceLevel(0, &surface);
        plat::IDirect3DSurface9* copy = nullptr;
        device_->CreateOffscreenPlainSurface(2048, 2048, plat::D3DFMT_A8R8G8B8,
                                             plat::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        EXPECT_EQ(device_->GetRenderTargetData(surface, copy), plat::D3D_OK);
        plat::D3DLOCKED_RECT locked;
        uint32_t v = 0;
        if (copy->LockRect(&locked, nullptr, plat::D3DLOCK_READONLY) == plat::D3D_OK) {
            // Rows are stepped by the locked pitch, texels by 4 bytes.
            std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            copy->UnlockRect();
        }
        copy->Release();
        surface->Release();
        return v;
    }
    uint32_t SnapshotTexel(int slot) {
        return Texel(g_SysDrawEffect.GetSnapshotTexture(slot), kBodyX, kBodyY);
    }
};

TEST_F(TargetTest, TargetsAreMadeReleasedAndMadeAgainAroundResets) {
    plat::IDirect3DSurface9* kept = g_SysDrawEffect.GetKeptRenderTarget();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(g_SysDrawEffect.GetKeptDepthSurface(), nullptr);
    plat::IDirect3DTexture9* snapshot = g_SysDrawEffect.GetSnapshotTexture(4);
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_NE(g_SysDrawEffect.GetRenderTargetTexture(slot), nullptr) << slot;
        EXPECT_NE(g_SysDrawEffect.GetSnapshotTexture(slot), nullptr) << slot;
    }
    g_SysDrawEffect.CreateRenderTargets();  // a second call keeps what exists
    EXPECT_EQ(g_SysDrawEffect.GetKeptRenderTarget(), kept);
    const int used = g_TextureControl.UsedSlotCount();
    // Five slots with three textures each: render target, system copy and snapshot.
    EXPECT_GE(used, 15);

    g_SysDrawEffect.ReleaseRenderTargets();
    EXPECT_EQ(g_SysDrawEffect.GetKeptRenderTarget(), nullptr);
    EXPECT_EQ(g_SysDrawEffect.GetRenderTargetTexture(0), nullptr);
    EXPECT_EQ(g_SysDrawEffect.GetSnapshotTexture(4), snapshot) << "managed: kept";
    // The render targets and system copies of five slots are gone, 10 in all; the five snapshots
    // stay.
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), used - 10);
    g_SysDrawEffect.CreateRenderTargets();
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), used);
    EXPECT_EQ(g_SysDrawEffect.GetSnapshotTexture(4), snapshot);

    g_GraSystem.ResetDevice();
    // A real device refuses to reset while resources of the default pool are alive, so none may
    // have been left at that moment.
    EXPECT_EQ(plat::D3DTestDefaultPoolAtLastReset(device_), 0);
    EXPECT_NE(g_SysDrawEffect.GetKeptRenderTarget(), nullptr);
}

TEST_F(TargetTest, AResetRebindsLayersWithAPlayerOrShowingTheOldTarget) {
    g_SysDrawEffect.SetAnimatedCharacter("red.psb", 0, false, true);
    // Slot s has its character on layer 639 + 4 * s, which makes this one 651.
    LayerRecord& bare = Recorded(3);  // slot 3: a layer that shows the target, no player
    bare.emotePlayer = nullptr;
    // Layer 647 belongs to slot 2. Its texture is neither the old target nor drawn by a player, so
    // the reset must leave it alone.
    LayerRecord still = Quad(639 + 4 * 2, GROUP_SCENE, 0, 0, 8, 8);
    still.texture = SolidTexture(8, 8, 0xFF00FF00);
    g_2DLayerControl.SetLayer(still);

    // The test calls nothing else: releasing, making and rebinding the targets all have to happen
    // inside the reset.
    g_GraSystem.ResetDevice();
    EXPECT_EQ(At(639).texture, g_SysDrawEffect.GetRenderTargetTexture(0));
    EXPECT_EQ(At(651).texture, g_SysDrawEffect.GetRenderTargetTexture(3));
    EXPECT_EQ(At(647).texture, still.texture) << "a still picture keeps its own";

    // The new target is empty until a frame draws the player into it.
    Frame(16);
    EXPECT_EQ(TargetTexel(0, kBodyX, kBodyY), 0xFFFF0000u) << "drawn into the new target";
}

TEST_F(TargetTest, CaptureKeepsTheLeavingCharacterThroughItsFadeAndAReset) {
    g_SysDrawEffect.SetAnimatedCharacter("red.psb", 0, false, true);
    Frame(16);
    ASSERT_TRUE(g_SysDrawEffect.RemoveCharacter(0, false));
    EXPECT_EQ(At(640).inUse, 1);
    // The leaving picture is on layer 640, one above the character's own 639, and shows the
    // snapshot, so the target is free for the next character.
    EXPECT_EQ(At(640).texture, g_SysDrawEffect.GetSnapshotTexture(0));
    EXPECT_EQ(SnapshotTexel(0), 0xFFFF0000u);
    // Column 1180 lies left of the body's edge at 1184, so the capture must be transparent there.
    EXPECT_EQ(Texel(g_SysDrawEffect.GetSnapshotTexture(0), kBodyX - 14, kBodyY), 0u);

    // The render target is made anew here, but the snapshot and the layer showing it must come
    // through unchanged.
    g_GraSystem.ResetDevice();
    EXPECT_EQ(At(640).texture, g_SysDrawEffect.GetSnapshotTexture(0));
    EXPECT_EQ(SnapshotTexel(0), 0xFFFF0000u);
    Frame(100);
    // Logical (746, 202) is in the right half of the body, clear of the face; the shift and mask
    // pick out the red channel.
    EXPECT_EQ(BackBufferPixel(746, 202) >> 16 & 0xFF, 0xFFu >> 0) << "still showing while it fades";
}

TEST_F(TargetTest, ACharacterSetAndRemovedInOneStepIsCapturedAsItself) {
    g_SysDrawEffect.SetAnimatedCharacter("red.psb", 0, false, true);
    Frame(16);
    g_SysDrawEffect.RemoveCharacter(0, false);
    // No frame runs between this and the removal, so the target still holds the red character.
    // Only a capture that draws first can give blue.
    g_SysDrawEffect.SetAnimatedCharacter("blue.psb", 0, false, true);
    g_SysDrawEffect.RemoveCharacter(0, false);
    EXPECT_EQ(SnapshotTexel(0), 0xFF0000FFu);

    // A layer left without a player is cleared, not left with the last frame.
    g_SysDrawEffect.SetAnimatedCharacter("red.psb", 0, false, true);
    Frame(16);
    EXPECT_EQ(TargetTexel(0, kBodyX, kBodyY), 0xFFFF0000u);
    // The player is destroyed before its pointer is cleared, as nothing else would free it
    // afterwards.
    At(639).emotePlayer->Destroy();
    At(639).emotePlayer = nullptr;
    Frame(16);
    EXPECT_EQ(TargetTexel(0, kBodyX, kBodyY), 0u);
}

// A character covers a few rows of its 2048 x 2048 target: drawing and capturing it writes
// only their pages, in the target and in the still picture. A later capture elsewhere leaves
// nothing of the earlier picture.
TEST_F(TargetTest, ACaptureWritesOnlyWhatTheCharacterCovers) {
    g_SysDrawEffect.SetAnimatedCharacter("red.psb", 0, false, true);
    Frame(16);
    ASSERT_TRUE(g_SysDrawEffect.RemoveCharacter(0, false));
    ASSERT_EQ(SnapshotTexel(0), 0xFFFF0000u);
    plat::IDirect3DSurface9* target = nullptr;
    plat::IDirect3DSurface9* snapshot = nullptr;
    g_SysDrawEffect.GetRenderTargetTexture(0)->GetSurfaceLevel(0, &target);
    g_SysDrawEffect.GetSnapshotTexture(0)->GetSurfaceLevel(0, &snapshot);
    // A negative count means that pages cannot be measured on this system. The surfaces are
    // released before the skip, which leaves the test at once.
    if (plat::D3DTestWrittenBytes(snapshot) < 0) {
        target->Release();
        snapshot->Release();
        GTEST_SKIP() << "no /proc/self/pagemap";
    }
    // A row is 2048 x 4 = 8192 bytes, so this allows 64 of the 2048 rows, about 0.5 MB.
    constexpr int64_t kFewRows = 64 * 8192;  // of the 16 MB of each
    for (plat::IDirect3DSurface9* s : {target, snapshot}) {
        EXPECT_GT(plat::D3DTestWrittenBytes(s), 0);
        EXPECT_LE(plat::D3DTestWrittenBytes(s), kFewRows);
    }

    // What a single picture costs, as the measure for the third capture below.
    const int64_t one = plat::D3DTestWrittenBytes(snapshot);

    // 400 logical pixels are 640 texels at 1.6 each, so the same point of the body is now in
    // column 554.
    g_SysDrawEffect.SetEmotePosition(0, 240.0f, 0.0f);  // 400 logical pixels to the left
    g_SysDrawEffect.SetAnimatedCharacter("blue.psb", 0, false, true);
    Frame(16);
    ASSERT_TRUE(g_SysDrawEffect.RemoveCharacter(0, false));
    EXPECT_EQ(SnapshotTexel(0), 0u) << "the earlier picture is gone";
    EXPECT_EQ(Texel(g_SysDrawEffect.GetSnapshotTexture(0), kBodyX - 640, kBodyY), 0xFF0000FFu);
    EXPECT_LE(plat::D3DTestWrittenBytes(snapshot), kFewRows);

    // Captured lower down: the rows of the two earlier pictures hold nothing, and hold no
    // memory either.
    g_SysDrawEffect.SetEmotePosition(0, 640.0f, 300.0f);
    g_SysDrawEffect.SetAnimatedCharacter("red.psb", 0, false, true);
    Frame(16);
    ASSERT_TRUE(g_SysDrawEffect.RemoveCharacter(0, false));
    EXPECT_EQ(Texel(g_SysDrawEffect.GetSnapshotTexture(0), kBodyX - 640, kBodyY), 0u);
    // 300 logical rows down are 853 of the target's, at 2048 / 720 each.
    EXPECT_EQ(Texel(g_SysDrawEffect.GetSnapshotTexture(0), kBodyX, kBodyY + 853), 0xFFFF0000u);
    // The two extra pages make up one row: 300 logical rows are 853.33 texels, so the moved body
    // may touch one row more than before. Memory kept from the earlier pictures would exceed that.
    EXPECT_LE(plat::D3DTestWrittenBytes(snapshot), one + 2 * 4096);
    target->Release();
    snapshot->Release();
}

TEST_F(TargetTest, AFailedCaptureTouchesNothingAndKeepsTheLastPicture) {
    g_SysDrawEffect.SetAnimatedCharacter("red.psb", 0, false, true);
    g_SysDrawEffect.CaptureCharacter(0);
    ASSERT_EQ(SnapshotTexel(0), 0xFFFF0000u);
    // Blue is now in place while the snapshot still holds red, so any write by a failing capture
    // would show.
    g_SysDrawEffect.SetAnimatedCharacter("blue.psb", 0, false, true);

    struct Case {
        const char* what;
        plat::D3DTestFaults faults;
        const char* box;  // CP932, or null for a log line
    };
    plat::D3DTestFaults lock;
    lock.failTextureLockRect = true;
    plat::D3DTestFaults read;
    read.failGetRenderTargetData = true;
    // A failing lock is reported in a message box and a failing read as one line of the log; each
    // case checks that only its own report appears.
    for (const Case& c :
         {Case{"lock", lock,
               "\x8c\xb3\x82\xf0\x83\x8d\x83\x62\x83\x4e\x82\xb7\x82\xe9\x82\xb1\x82"
               "\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"},
          Case{"read", read, nullptr}}) {
        SCOPED_TRACE(c.what);
        plat::WinClearRecordedMessageBoxes();
        plat::D3DTestSetFaults(c.faults);
        ::testing::internal::CaptureStderr();
        g_SysDrawEffect.CaptureCharacter(0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The faults are lifted before the checks, since SnapshotTexel needs a working lock
        // itself.
        plat::D3DTestResetFaults();
        const auto boxes = plat::WinRecordedMessageBoxes();
        if (c.box != nullptr) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].caption, "SYSTEM");
            EXPECT_EQ(boxes[0].owner, nullptr);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(Lines(err), 1) << err;
        }
        EXPECT_EQ(SnapshotTexel(0), 0xFFFF0000u);
    }
    // Whatever was locked was unlocked: the next capture works.
    g_SysDrawEffect.CaptureCharacter(0);
    EXPECT_EQ(SnapshotTexel(0), 0xFF0000FFu);
}

TEST_F(TargetTest, APlayerOffTheCharacterLayersFadesWithItsLayer) {
    // A black backdrop over the whole screen, so that what the player adds can be read directly
    // from the back buffer.
    LayerRecord black = Quad(501, GROUP_NONE, 0, 0, 1280, 720);
    black.texture = SolidTexture(16, 16, 0xFF000000);
    g_2DLayerControl.SetLayer(black);
    LayerRecord r = Quad(2304, GROUP_NONE, 0, 0, 1280, 720);
    // Half opacity is set in both places, 0.5 of 1 and 127.5 of 255, as in a layer halfway through
    // a fade.
    r.alpha = 0.5f;
    r.color = {255.0f, 255.0f, 255.0f, 127.5f};
    g_GraSystem.LoadEmotePlayer("red.psb", r, 1.0f, nullptr);
    ASSERT_NE(r.emotePlayer, nullptr);
    // At the origin the body covers the same logical pixels as in the other tests, so (746, 202)
    // is again beside the face.
    r.emotePlayer->MoveTo(0.0f, 0.0f, 0.0f, 0.0f);
    g_2DLayerControl.SetLayer(r);
    Frame(16);
    // Red 255 at half opacity over black gives about 128; the margin of 3 allows for rounding.
    EXPECT_NEAR(static_cast<int>(BackBufferPixel(746, 202) >> 16), 128, 3);

    g_2DLayerControl.FadeOutLayer(2304, 200, true);
    // 20 frames of 16 ms are 320 ms, well past the fade of 200 ms.
    for (int i = 0; i < 20; ++i) {
        Frame(16);
    }
    EXPECT_EQ(BackBufferPixel(746, 202), 0u);
    EXPECT_EQ(At(2304).emotePlayer, nullptr) << "destroyed once the fade freed its layer";
}

}  // namespace
