// Screen transitions: each takes the previous scene (group 101) away and shows the new one
// (group 100) through layer operations only, then runs by itself in the layer update.
#include <array>
#include <cmath>

#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/effect/scene_common.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "system/data/rq_sys_save.h"

using namespace scene;

namespace {

// A cut still goes through the group fade, with this fixed length in place of the requested
// duration.
constexpr uint32_t kCutMs = 10;
// Every transition but the rotate-out uses this for the new scene, so it is fully up after 10 ms
// and what can be seen is the old scene leaving.
constexpr uint32_t kSceneFadeInMs = 10;
constexpr uint32_t kScreenW = 1280;
constexpr uint32_t kScreenH = 720;

uint32_t Random() {
    return static_cast<uint32_t>(plat::rand());
}

// Commits one textureless rectangle in the mask group. The delay is passed relative to now, and
// the layer control turns it into an absolute start time at the commit. Until then the mask is not
// visible.
void CommitMask(int32_t number, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t delay) {
    LayerRecord r;
    r.layer = number;
    r.group = GROUP_MASK;
    r.x = static_cast<float>(x);
    r.y = static_cast<float>(y);
    r.width = w;
    r.height = h;
    r.alpha = 1.0f;
    r.targetAlpha = 1.0f;
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.animFlags = LANIM_DELAYED;
    r.delay = delay;
    g_2DLayerControl.SetLayer(r);
}

// A strip that widens from its top-left corner once its delay is over.
void CommitStrip(int32_t number, uint32_t x, uint32_t w, uint32_t delay, uint32_t d, float zoom) {
    // The zoom runs from 1 to the target over d, so width times zoom decides what a strip covers:
    // 10 x 4 = 40 is exactly the spacing of the strips, while 9 x 8 = 72 reaches over the next one
    // as well.
    LayerRecord r;
    r.layer = number;
    r.group = GROUP_MASK;
    r.x = static_cast<float>(x);
    r.width = w;
    r.height = kScreenH;
    r.alpha = 1.0f;
    r.targetAlpha = 1.0f;
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.animFlags = LANIM_DELAYED | LANIM_SCALE | LANIM_SCALE_UP;
    r.delay = delay;
    r.duration = d;
    r.zoom = 1.0f;
    r.zoomTarget = zoom;
    g_2DLayerControl.SetLayer(r);
}

// The place of each tile of the 16 x 16 grid in a clockwise spiral from the top-left tile,
// ring by ring inward.
std::array<std::array<uint32_t, 16>, 16> SpiralOrder() {
    // The first ring numbers the top row 0-15, the right column 16-30, the bottom row 31-45 and
    // the left column 46-59, so the second ring starts with 60 at tile (1, 1). The last place,
    // 255, falls on row 8, column 7.
    std::array<std::array<uint32_t, 16>, 16> place{};
    int top = 0;
    int bottom = 15;
    int left = 0;
    int right = 15;
    uint32_t p = 0;
    while (top <= bottom && left <= right) {
        for (int k = left; k <= right; ++k) {
            place[top][k] = p++;
        }
        for (int r = top + 1; r <= bottom; ++r) {
            place[r][right] = p++;
        }
        // Without this test a ring of a single row would be numbered twice. The innermost ring of
        // a 16 x 16 grid is 2 x 2, so it matters only if the size becomes odd. The test for the
        // left column does the same for a single column.
        if (top < bottom) {
            for (int k = right - 1; k >= left; --k) {
                place[bottom][k] = p++;
            }
        }
        if (left < right) {
            // Stops short of the top row, whose corner already has its place from the first loop.
            for (int r = bottom - 1; r > top; --r) {
                place[r][left] = p++;
            }
        }
        ++top;
        --bottom;
        ++left;
        --right;
    }
    return place;
}

// Returns T, after which what is left of the old scene goes.
uint32_t CommitMasks(int32_t type, uint32_t d) {
    // Each case divides d into equal steps before multiplying, so delays are whole multiples of a
    // truncated step. When d is smaller than the number of steps, the step is 0 and all masks of
    // that case start together.
    switch (type) {
        case EFFECT_TILES_RANDOM_8:
            for (uint32_t r = 0; r < 8; ++r) {
                for (uint32_t k = 0; k < 8; ++k) {
                    // 8 x 8 tiles of 160 x 90 fill the screen. With d = 6400 the step is 100 and
                    // the delays run from 0 to 6300, which is before T. Tiles may draw the same
                    // step.
                    CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + k + 8 * r), 160 * k, 90 * r,
                               160, 90, (d / 64) * (Random() % 64));
                }
            }
            return d;
        case EFFECT_TILES_RANDOM_16:
        case EFFECT_TILES_ROWS:
        case EFFECT_TILES_SPIRAL: {
            const auto spiral = SpiralOrder();
            for (uint32_t r = 0; r < 16; ++r) {
                for (uint32_t k = 0; k < 16; ++k) {
                    // Row order is the default place, and the other two types replace it below.
                    uint32_t place = 16 * r + k;
                    if (type == EFFECT_TILES_RANDOM_16) {
                        // Drawn independently for each tile, so places can repeat and some steps
                        // may open no tile.
                        place = Random() % 256;
                    } else if (type == EFFECT_TILES_SPIRAL) {
                        place = spiral[r][k];
                    }
                    // The layer number follows the grid position and only the delay follows the
                    // place. With d = 2560 the step is 10, so the last place starts at 2550.
                    CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + 16 * r + k), 80 * k, 45 * r,
                               80, 45, (d / 256) * place);
                }
            }
            return d;
        }
        case EFFECT_STRIPES_BOTH:
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t b = 2 * k;
                // Even layers walk right from x = 0 and odd ones left from x = 1240, each skipping
                // a column. The two sets interleave: the left one ends at 1200 and the right one
                // at 40, which together fill all 32 columns.
                CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + b), 40 * b, 0, 40, kScreenH,
                           (d >> 4) * k);
                CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + 1 + b), 1240 - 40 * b, 0, 40,
                           kScreenH, (d >> 4) * k);
            }
            return d;
        case EFFECT_STRIPES_LEFT:
            for (uint32_t b = 0; b < 32; ++b) {
                CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + b), 40 * b, 0, 40, kScreenH,
                           (d >> 5) * b);
            }
            // Rounded down to whole steps, so T comes one step after the last stripe: 1000 gives a
            // step of 31, a last start at 961 and T = 992.
            return (d >> 5) * 32;
        case EFFECT_BANDS:
            for (uint32_t k = 0; k < 12; ++k) {
                const uint32_t b = 2 * k;
                // The same interleaving as the vertical stripes, with 24 bands of 30 lines: down
                // from 0 to 660 and up from 690 to 30.
                CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + b), 0, 30 * b, kScreenW, 30,
                           (d / 12) * k);
                CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + 1 + b), 0, 690 - 30 * b,
                           kScreenW, 30, (d / 12) * k);
            }
            return d;
        case EFFECT_BOXES:
            for (uint32_t b = 0; b < 40; ++b) {
                // Boxes share the screen centre and grow by 32 x 18. The first is at (624, 351)
                // and the fortieth is the whole screen at (0, 0). The subtraction is unsigned, so
                // one more box would wrap around.
                CommitMask(static_cast<int32_t>(LAYER_MASK_FIRST + b), 640 - 16 * (b + 1),
                           360 - 9 * (b + 1), 32 * (b + 1), 18 * (b + 1), (d / 40) * b);
            }
            return d;
        case EFFECT_STRIPS_4:
            for (uint32_t b = 0; b < 32; ++b) {
                CommitStrip(static_cast<int32_t>(LAYER_MASK_FIRST + b), 40 * b, 10, 1, d, 4.0f);
            }
            return d;
        // Any type that IsMask accepts and that has no case above ends up here.
        default:  // EFFECT_STRIPS_8
            for (uint32_t b = 0; b < 32; ++b) {
                // The starts are spread over about half of d: with 1024 the step is 16, the last
                // strip starts at 496 and T is 1024.
                CommitStrip(static_cast<int32_t>(LAYER_MASK_FIRST + b), 40 * b, 9, (d >> 6) * b, d,
                            8.0f);
            }
            return (d >> 6) * 64;
    }
}

bool IsMask(int32_t type) {
    // The last test is a range over the enum, so a new type numbered inside it is treated as a
    // mask.
    return type == EFFECT_TILES_RANDOM_8 || type == EFFECT_TILES_RANDOM_16 ||
           type == EFFECT_TILES_ROWS || type == EFFECT_TILES_SPIRAL ||
           (type >= EFFECT_STRIPES_BOTH && type <= EFFECT_STRIPS_8);
}

void ColorFade(const EffectParams& p) {
    // fill holds red, green, blue, then the alpha at the start and the alpha at the end, each
    // 0-255.
    const uint8_t from = p.fill[3];
    const uint8_t to = p.fill[4];
    LayerRecord r;
    r.layer = LAYER_COLOR_FILL;
    // As part of the old scene's group, the fill leaves with the next transition that fades that
    // group out.
    r.group = GROUP_OLD_SCENE;
    r.visible = 1;
    r.width = kScreenW;
    r.height = kScreenH;
    r.color = {static_cast<float>(p.fill[0]), static_cast<float>(p.fill[1]),
               static_cast<float>(p.fill[2]), static_cast<float>(from)};
    r.alpha = static_cast<float>(from) / 255.0f;
    r.targetAlpha = static_cast<float>(to) / 255.0f;
    // With no time to run, the fill is committed in its end state. The alpha is kept twice, as 0-1
    // and in color[3] as 0-255, and both have to change.
    if (p.duration == 0) {
        r.alpha = r.targetAlpha;
        r.color[3] = static_cast<float>(to);
    } else {
        r.startTime = plat::timeGetTime();
        r.duration = p.duration;
        // Equal alphas set no flag, so the fill simply stays at that value.
        if (to > from) {
            r.animFlags = LANIM_FADE_IN | LANIM_ALPHA;
        } else if (to < from) {
            r.animFlags = LANIM_FADE_OUT | LANIM_ALPHA;
        }
    }
    g_2DLayerControl.SetLayer(r);
}

}  // namespace

void RQSysDrawEffect::RunEffect(const EffectParams& params) {
    SaveRecord& rec = *g_SysSave.GetCurrentRecord();
    const int32_t type = params.type;
    const uint32_t d = params.duration;

    if (type == EFFECT_SHAKE) {
        LayerRecord* background = g_2DLayerControl.GetLayer(LAYER_BACKGROUND);
        // Without a background picture nothing shakes, the characters included.
        if (background->texture == nullptr) {
            return;
        }
        // Read once, so every layer gets the same seed and the scene shakes as one.
        const uint32_t seed = params.seeded == 1 ? plat::timeGetTime() : 0;
        const float amplitudeX = Bounded(params.shakeX, kShakeLimit);
        const float amplitudeY = Bounded(params.shakeY, kShakeLimit);
        const auto shake = [&](LayerRecord& r) {
            // A scroll in progress ends where it was going, and the shake rests there.
            SettleLayer(r);
            r.animFlags = LANIM_SHAKE | LANIM_SHAKE_X | LANIM_SHAKE_Y | LANIM_DELAYED;
            r.color = {255.0f, 255.0f, 255.0f, 255.0f};
            r.startTime = 0;
            r.duration = d;
            r.delay = 0;
            r.shakeAmplitudeX = amplitudeX;
            r.shakeAmplitudeY = amplitudeY;
            // The base is taken after the layer has settled, otherwise the shake would rest at a
            // point in the middle of a scroll.
            r.shakeBaseX = r.x;
            r.shakeBaseY = r.y;
            // For a shake the duration counts ticks of 16 ms, not milliseconds.
            r.shakeDuration = static_cast<float>(d);
            r.shakeElapsed = 0.0f;
            r.shakeCount = 0;
            r.shakeInterval = params.shakeInterval;
            r.shakeSeed = static_cast<int32_t>(seed);
            g_2DLayerControl.SetLayer(r);
        };
        shake(*background);
        for (int position = 0; position < kPositionCount; ++position) {
            LayerRecord* character = g_2DLayerControl.GetLayer(CharacterLayer(GetSlot(position)));
            if (character->texture != nullptr) {
                shake(*character);
            }
        }
        return;
    }

    if (type == EFFECT_COLOR_FADE) {
        // With a duration of 0 the fill stays on screen at its end alpha, so the saved alpha is
        // kept.
        if (params.fill[4] < params.fill[3] && d > 0) {
            rec.fadeColor[3] = 0;  // the fill is gone at the end
        }
        ColorFade(params);
        return;
    }

    // Every other type takes the old scene away, and with it a fill that was shown.
    if (g_2DLayerControl.GetLayer(LAYER_COLOR_FILL)->inUse != 0) {
        rec.fadeColor[3] = 0;
    }
    if (type >= EFFECT_SLIDE_OUT_DOWN && type <= EFFECT_SLIDE_OUT_LEFT) {
        constexpr std::array<std::array<float, 2>, 4> kSlide{
            {{0.0f, 768.0f}, {0.0f, -770.0f}, {1280.0f, 0.0f}, {-1280.0f, 0.0f}}};
        // The offset from the first slide type is the index, so the enum must keep the order down,
        // up, right, left. Each distance is at least the screen's size in that direction.
        const auto& by = kSlide[type - EFFECT_SLIDE_OUT_DOWN];
        g_2DLayerControl.MoveGroup(GROUP_OLD_SCENE, d, by[0], by[1]);
        g_2DLayerControl.FadeOutGroup(GROUP_OLD_SCENE, d, true);
        g_2DLayerControl.FadeInGroup(GROUP_SCENE, kSceneFadeInMs);
    } else if (type == EFFECT_ROTATE_OUT) {
        // A rotation that is not finite becomes 0, and the scene then only fades.
        g_2DLayerControl.RotateGroup(GROUP_OLD_SCENE, d,
                                     std::isfinite(params.rotation) ? params.rotation : 0.0f);
        g_2DLayerControl.FadeOutGroup(GROUP_OLD_SCENE, d, true);
        g_2DLayerControl.FadeInGroup(GROUP_SCENE, d);
    } else if (IsMask(type)) {
        const uint32_t t = CommitMasks(type, d);
        // The old scene stays whole under the masks until T and is then faded out and freed.
        g_2DLayerControl.FadeOutGroupDelayed(GROUP_OLD_SCENE, t, true);
        g_2DLayerControl.FadeInGroup(GROUP_SCENE, kSceneFadeInMs);
    } else {
        // Also takes types that no branch above knows, which then run as a crossfade over d.
        g_2DLayerControl.FadeOutGroup(GROUP_OLD_SCENE, type == EFFECT_CUT ? kCutMs : d, true);
        g_2DLayerControl.FadeInGroup(GROUP_SCENE, kSceneFadeInMs);
    }
}
