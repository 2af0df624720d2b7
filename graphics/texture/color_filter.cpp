/*
 * Recolours 32-bit pictures in place, by two routes that share the filter kinds.
 * FilterTexturePixels walks the rows of a texture with the parameters it is given. EmoteFilterFor
 * instead hands out a callback for pictures inside character files, which receives only a pointer
 * and a byte count. The colour gains therefore reach that callback through a shared variable,
 * which SetEmoteFilterGains must fill before the callback runs. Both routes leave alpha as it is,
 * but they round grey differently and take the edge from opposite neighbours.
 */
#include "graphics/texture/color_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/crt_rand.h"

namespace {

// Float results become colour bytes only through here, so no gain or sum can wrap a byte.
uint8_t ToByte(double v) {
    // The cast drops the fraction, so 229.5 becomes 229.
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// A gain of 1.5 takes 200 to 300, which is held at 255; a negative gain gives 0.
uint8_t Scaled(uint8_t c, double gain) {
    return ToByte(std::min(c * gain, 255.0));
}

// Each product loses its fraction before the sum, so white gives 76 + 149 + 29 = 254. The sum
// cannot reach 256, so the remainder never changes it.
uint8_t GreyOfTexel(uint8_t r, uint8_t g, uint8_t b) {
    int v = static_cast<int>(r * 0.298912) + static_cast<int>(g * 0.586611) +
            static_cast<int>(b * 0.114478);
    return static_cast<uint8_t>(v % 256);
}

// Adds first and drops the fraction once, so white stays 255 where GreyOfTexel gives 254.
uint8_t GreyOfPixel(uint8_t r, uint8_t g, uint8_t b) {
    return ToByte(0.298912 * r + 0.586611 * g + 0.114478 * b);
}

// The subtraction is done in int, so 10 and 250 give -240 and then 240 without wrapping.
uint8_t Diff(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::abs(a - b));
}

struct Texel {
    uint8_t a, r, g, b;
};

// Alpha is the top byte of the word. The copy through memcpy sets no demand on the alignment of
// the pointer.
Texel Read(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
}

void Write(uint8_t* p, Texel t) {
    uint32_t w = static_cast<uint32_t>(t.a) << 24 | static_cast<uint32_t>(t.r) << 16 |
                 static_cast<uint32_t>(t.g) << 8 | t.b;
    std::memcpy(p, &w, 4);
}

// One set of gains for all callbacks, read while a picture is being filtered.
ColorFilterParams g_EmoteFilterGains;

// Pictures inside character files: blue, green, red, alpha per pixel.
void EmoteGrey(unsigned char* p, unsigned long n) {
    // Only whole pixels are touched: of 10 bytes the last 2 stay as they are.
    for (unsigned long i = 0; i + 4 <= n; i += 4) {
        uint8_t v = GreyOfPixel(p[i + 2], p[i + 1], p[i]);
        p[i] = p[i + 1] = p[i + 2] = v;
    }
}

// Grey comes first, so the three gains act on one brightness: white becomes red 229, green 178,
// blue 102.
void EmoteSepia(unsigned char* p, unsigned long n) {
    EmoteGrey(p, n);
    for (unsigned long i = 0; i + 4 <= n; i += 4) {
        p[i + 2] = ToByte(p[i + 2] * 0.9);
        p[i + 1] = ToByte(p[i + 1] * 0.7);
        p[i] = ToByte(p[i] * 0.4);
    }
}

// Going forward, the next pixel is still unchanged when it is read. The first and last pixels keep
// their values, so 10, 40, 90, 90 becomes 10, 50, 0, 90, and a picture of two pixels or fewer does
// not change.
void EmoteEdge(unsigned char* p, unsigned long n) {
    unsigned long count = n / 4;
    for (unsigned long k = 1; k + 1 < count; ++k) {
        unsigned char* own = p + k * 4;
        const unsigned char* next = own + 4;
        for (int c = 0; c < 3; ++c) {
            own[c] = Diff(next[c], own[c]);
        }
    }
}

void EmoteColorScale(unsigned char* p, unsigned long n) {
    const ColorFilterParams& f = g_EmoteFilterGains;
    for (unsigned long i = 0; i + 4 <= n; i += 4) {
        p[i + 2] = Scaled(p[i + 2], f.red);
        p[i + 1] = Scaled(p[i + 1], f.green);
        p[i] = Scaled(p[i], f.blue);
    }
}

void EmoteNegative(unsigned char* p, unsigned long n) {
    for (unsigned long i = 0; i + 4 <= n; i += 4) {
        p[i] = 255 - p[i];
        p[i + 1] = 255 - p[i + 1];
        p[i + 2] = 255 - p[i + 2];
    }
}

void EmoteNoise(unsigned char* p, unsigned long n) {
    EmoteGrey(p, n);
    for (unsigned long i = 0; i + 4 <= n; i += 4) {
        // One draw for each pixel: of the 16 values, 1 darkens, five (0 and 2 to 5) brighten and
        // ten leave the grey alone. A grey of 100 becomes 40, 120 or stays 100.
        int k = plat::rand() % 16;
        uint8_t v = p[i];
        if (k == 1) {
            v = ToByte(v * 0.4);
        } else if (k == 0 || (k >= 2 && k <= 5)) {
            v = ToByte(std::min(v * 1.2, 255.0));
        }
        p[i] = p[i + 1] = p[i + 2] = v;
    }
}

}  // namespace

// Null means no filter. A new kind has to be added here as well as in the two switches below, or
// FilterTexturePixels returns before reaching it.
bool IsColorFilter(const ColorFilterParams* filter) {
    if (filter == nullptr) {
        return false;
    }
    switch (filter->kind) {
        case FILTER_SEPIA:
        case FILTER_GREY:
        case FILTER_EDGE:
        case FILTER_COLOR_SCALE:
        case FILTER_NEGATIVE:
        case FILTER_NOISE:
            return true;
        default:
            return false;
    }
}

void FilterTexturePixels(uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                         const ColorFilterParams& f) {
    if (!IsColorFilter(&f)) {
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // The row number is made signed before the product, so a negative pitch steps backwards.
        // Bytes between the end of the pixels and the pitch are not touched.
        uint8_t* row = bits + static_cast<ptrdiff_t>(y) * pitch;
        if (f.kind == FILTER_EDGE) {
            // Against the original left neighbour: a flat row becomes flat, not striped.
            Texel left = width > 0 ? Read(row) : Texel{};
            // The first column has no left neighbour and keeps its colour: 10, 40, 90 becomes 10,
            // 30, 50.
            for (uint32_t x = 1; x < width; ++x) {
                Texel own = Read(row + x * 4);
                Write(row + x * 4,
                      {own.a, Diff(own.r, left.r), Diff(own.g, left.g), Diff(own.b, left.b)});
                // The value read before the Write, since the pixel in memory now holds a
                // difference.
                left = own;
            }
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            Texel t = Read(row + x * 4);
            switch (f.kind) {
                // Both kinds give plain grey here; the random brightness is applied in EmoteNoise
                // only.
                case FILTER_GREY:
                case FILTER_NOISE: {
                    uint8_t v = GreyOfTexel(t.r, t.g, t.b);
                    t.r = t.g = t.b = v;
                    break;
                }
                case FILTER_SEPIA: {
                    // White has the grey 254 here, so it becomes 228, 177, 101, one less in each
                    // colour than EmoteSepia gives.
                    uint8_t v = GreyOfTexel(t.r, t.g, t.b);
                    t.r = ToByte(v * 0.9);
                    t.g = ToByte(v * 0.7);
                    t.b = ToByte(v * 0.4);
                    break;
                }
                case FILTER_COLOR_SCALE:
                    t.r = Scaled(t.r, f.red);
                    t.g = Scaled(t.g, f.green);
                    t.b = Scaled(t.b, f.blue);
                    break;
                case FILTER_NEGATIVE:
                    t.r = 255 - t.r;
                    t.g = 255 - t.g;
                    t.b = 255 - t.b;
                    break;
                default:
                    break;
            }
            Write(row + x * 4, t);
        }
    }
}

// Null for a kind that is no filter, so the result needs a check before it is called.
plat::EmoteFilterCallback EmoteFilterFor(int32_t kind) {
    switch (kind) {
        case FILTER_GREY:
            return EmoteGrey;
        case FILTER_SEPIA:
            return EmoteSepia;
        case FILTER_EDGE:
            return EmoteEdge;
        case FILTER_COLOR_SCALE:
            return EmoteColorScale;
        case FILTER_NEGATIVE:
            return EmoteNegative;
        case FILTER_NOISE:
            return EmoteNoise;
        default:
            return nullptr;
    }
}

// Copies the parameters, so the caller's object need not live on; a later call replaces the gains
// for every picture filtered after it.
void SetEmoteFilterGains(const ColorFilterParams& filter) {
    g_EmoteFilterGains = filter;
}
