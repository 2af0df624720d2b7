#include "graphics/texture/color_filter.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/core/crt_rand.h"

namespace {

// Two rows of three A8R8G8B8 pixels; the second row is flat, which shows an edge filter that
// reads a neighbour it has already changed.
constexpr std::array<uint32_t, 6> kPixels = {0x80C86432, 0xFF0A141E, 0x00FFFFFF,
                                             0xFF6496C8, 0xFF6496C8, 0x406496C8};

struct Case {
    int32_t kind;
    std::array<uint32_t, 6> texture;  // texture filter, row by row
    std::array<uint32_t, 6> emote;    // character-data callback over the same bytes as one run
};

// Gains of the colour-scale case.
ColorFilterParams Filter(int32_t kind) {
    ColorFilterParams f;
    f.kind = kind;
    f.red = 2.0;
    f.green = 0.5;
    f.blue = 1.0;
    return f;
}

TEST(ColorFilterTest, EveryKindInBothSets) {
    const Case cases[] = {
        {FILTER_GREY,
         {0x807A7A7A, 0xFF101010, 0x00FEFEFE, 0xFF8A8A8A, 0xFF8A8A8A, 0x408A8A8A},
         {0x807C7C7C, 0xFF121212, 0x00FFFFFF, 0xFF8C8C8C, 0xFF8C8C8C, 0x408C8C8C}},
        {FILTER_SEPIA,
         {0x806D5530, 0xFF0E0B06, 0x00E4B165, 0xFF7C6037, 0xFF7C6037, 0x407C6037},
         {0x806F5631, 0xFF100C07, 0x00E5B266, 0xFF7E6238, 0xFF7E6238, 0x407E6238}},
        {FILTER_EDGE,
         {0x80C86432, 0xFFBE5014, 0x00F5EBE1, 0xFF6496C8, 0xFF000000, 0x40000000},
         {0x80C86432, 0xFFF5EBE1, 0x009B6937, 0xFF000000, 0xFF000000, 0x406496C8}},
        {FILTER_COLOR_SCALE,
         {0x80FF3232, 0xFF140A1E, 0x00FF7FFF, 0xFFC84BC8, 0xFFC84BC8, 0x40C84BC8},
         {0x80FF3232, 0xFF140A1E, 0x00FF7FFF, 0xFFC84BC8, 0xFFC84BC8, 0x40C84BC8}},
        {FILTER_NEGATIVE,
         {0x80379BCD, 0xFFF5EBE1, 0x00000000, 0xFF9B6937, 0xFF9B6937, 0x409B6937},
         {0x80379BCD, 0xFFF5EBE1, 0x00000000, 0xFF9B6937, 0xFF9B6937, 0x409B6937}},
        // Noise is grey on textures; on character data, seed 1 gives k = 9, 3, 14, 4, 1, 12:
        // kept, brightened, kept, brightened, darkened, kept.
        {FILTER_NOISE,
         {0x807A7A7A, 0xFF101010, 0x00FEFEFE, 0xFF8A8A8A, 0xFF8A8A8A, 0x408A8A8A},
         {0x807C7C7C, 0xFF151515, 0x00FFFFFF, 0xFFA8A8A8, 0xFF383838, 0x408C8C8C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::array<uint32_t, 6> texture = kPixels;
        FilterTexturePixels(reinterpret_cast<uint8_t*>(texture.data()), 12, 3, 2, Filter(c.kind));
        EXPECT_EQ(texture, c.texture);

        // Little-endian words are the blue, green, red, alpha bytes the library hands over.
        std::array<uint32_t, 6> data = kPixels;
        plat::srand(1);
        SetEmoteFilterGains(Filter(c.kind));
        plat::EmoteFilterCallback callback = EmoteFilterFor(c.kind);
        ASSERT_NE(callback, nullptr);
        callback(reinterpret_cast<unsigned char*>(data.data()), sizeof(data));
        EXPECT_EQ(data, c.emote);
    }
}

TEST(ColorFilterTest, OtherKindsChangeNothing) {
    for (int32_t kind : {0, 1, 6, 10, -3}) {
        std::array<uint32_t, 6> texture = kPixels;
        FilterTexturePixels(reinterpret_cast<uint8_t*>(texture.data()), 12, 3, 2, Filter(kind));
        EXPECT_EQ(texture, kPixels);
        EXPECT_EQ(EmoteFilterFor(kind), nullptr);
        ColorFilterParams f = Filter(kind);
        EXPECT_FALSE(IsColorFilter(&f));
    }
    EXPECT_FALSE(IsColorFilter(nullptr));
}

TEST(ColorFilterTest, RowsFollowThePitch) {
    // Two pixels a row, rows 16 bytes apart: the padding is never touched.
    std::array<uint32_t, 8> rows = {0xFF102030, 0xFF102030, 0x11111111, 0x22222222,
                                    0xFF102030, 0xFF102030, 0x33333333, 0x44444444};
    FilterTexturePixels(reinterpret_cast<uint8_t*>(rows.data()), 16, 2, 2, Filter(FILTER_NEGATIVE));
    EXPECT_EQ(rows, (std::array<uint32_t, 8>{0xFFEFDFCF, 0xFFEFDFCF, 0x11111111, 0x22222222,
                                             0xFFEFDFCF, 0xFFEFDFCF, 0x33333333, 0x44444444}));
}

}  // namespace
