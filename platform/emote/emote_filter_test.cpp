/*
 * Checks that the pixel filter calls back once per picture, in document order, with a pointer into
 * the caller's own buffer, and that a player made from the changed bytes draws the new colour.
 * Record logs into the shared g_calls and repaints the picture, so the test clears the log before
 * each run it counts.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/d3d/testing/d3d_test_support.h"
#include "platform/emote/emote.h"
#include "platform/emote/testing/psb_fixture.h"

namespace plat {
namespace {

std::vector<std::pair<unsigned char*, unsigned long>> g_calls;

void Record(unsigned char* pixels, unsigned long count) {
    g_calls.emplace_back(pixels, count);
    // A texel is four bytes; the fourth, alpha, keeps its value.
    for (unsigned long i = 0; i < count; i += 4) {
        pixels[i] = 0x11;  // blue
        pixels[i + 1] = 0x22;
        pixels[i + 2] = 0x33;
    }
}

class EmoteFilter : public D3DTest {};

TEST_F(EmoteFilter, RunsOncePerPictureInOrderAndThePlayerShowsTheChange) {
    std::vector<uint8_t> bytes = psb::Write(psb::testing::SmallDocument());
    psb::Document doc;
    ASSERT_TRUE(psb::Parse(bytes, doc));
    g_calls.clear();
    EmoteFilterTexture(bytes.data(), static_cast<uint32_t>(bytes.size()), Record);
    ASSERT_EQ(g_calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[i].first, bytes.data() + doc.pictures[i].dataOffset) << i;
        EXPECT_EQ(g_calls[i].second, doc.pictures[i].dataSize) << i;
    }
    // Null arguments call nothing.
    g_calls.clear();
    EmoteFilterTexture(nullptr, static_cast<uint32_t>(bytes.size()), Record);
    EmoteFilterTexture(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    EXPECT_TRUE(g_calls.empty());

    EngineStates();
    EmotePlayer* player = nullptr;
    ASSERT_EQ(
        EmoteCreate({device, 0, 0})
            ->CreatePlayerFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), &player),
        S_OK);
    player->MoveTo(0.0f, 0.0f, 0.0f, 0.0f);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    player->Draw();
    device->EndScene();
    player->Destroy();
    // Row 200, column 746. The pixel is an integer with blue in its low byte, so 0x11, 0x22, 0x33
    // read back as 0x332211; the mask drops the top byte.
    EXPECT_EQ(ReadBackBuffer()[200 * 1280 + 746] & 0xFFFFFF, 0x332211u);
}

}  // namespace
}  // namespace plat
