/*
 * Turns command operands into effect parameters and layer records, touching no shared state.
 * BuildEffect copies the operands, lets the effect setting or skip mode override the duration,
 * fills the fields of the one type in hand, and last replaces the types that KeepsType rejects by
 * a cut. The two record builders stand apart from it and share only CutDuration, so the caller can
 * use either without the other.
 */
#include "scenario/interpreter/sce_effect_builder.h"

#include "scenario/compiled_scenario.h"
#include "system/main/stage.h"

namespace {

constexpr uint32_t kSkipDuration = 10;

bool KeepsType(uint8_t type) {
    return type == kEffectTypeFade || type == kEffectTypeRotate || type == kEffectTypeShake;
}

}  // namespace

EffectBuild BuildEffect(const EffectOperands& operands, int effectSetting, int32_t playMode) {
    EffectBuild out;
    EffectParams& p = out.params;
    p.type = operands.type;
    p.duration = static_cast<uint32_t>(operands.duration);
    const bool instant = effectSetting == 2;
    const bool skipping = playMode == PLAYMODE_SKIP;
    // The effect setting wins over skip mode: with setting 2 while skipping, a duration of 500
    // becomes 0, not 10.
    if (instant) {
        p.duration = 0;
    } else if (skipping) {
        p.duration = kSkipDuration;
    }
    switch (operands.type) {
        case kEffectTypeFade:
            p.fill = operands.fill;
            out.storeFade = true;
            // Keeps the end state of the fade, so the from-alpha in fill[3] is left out: {10, 20,
            // 30, 0, 255} is stored as {10, 20, 30, 255}.
            out.fadeColor = {operands.fill[0], operands.fill[1], operands.fill[2],
                             operands.fill[4]};
            break;
        case kEffectTypeRotate:
            // An operand of 1500 gives 1.5 degrees per update.
            p.rotation = static_cast<float>(operands.rotation) / 1000.0f;
            break;
        case kEffectTypeShake: {
            p.shakeInterval = operands.interval;
            p.shakeX = static_cast<float>(operands.amplitudeX);
            p.shakeY = static_cast<float>(operands.amplitudeY);
            p.seeded = operands.seeded;
            const bool stopForm =
                p.duration == 1 && p.shakeInterval == 1 && p.shakeX == 1.0f && p.shakeY == 1.0f;
            out.saveEffect = operands.seeded == 0 || stopForm;
            break;
        }
        default:
            break;
    }
    if (!KeepsType(operands.type)) {
        if (instant) {
            p.type = EFFECT_CUT;
        } else if (skipping) {
            p.type = EFFECT_CUT;
            p.duration = kSkipDuration;
        }
    }
    return out;
}

namespace {

// A cut-in over 0 ms would divide its move by nothing; a short move reads as at once.
uint32_t CutDuration(int32_t ms) {
    return ms == 0 ? 16u : static_cast<uint32_t>(ms);
}

}  // namespace

LayerRecord BuildCutInRecord(int32_t layer, uint32_t width, uint32_t height, float x, float y,
                             float targetX, float targetY, int32_t ms, bool fade) {
    LayerRecord r{};
    r.layer = layer;
    r.width = width;
    r.height = height;
    r.x = x;
    r.y = y;
    r.targetX = targetX;
    r.targetY = targetY;
    r.duration = CutDuration(ms);
    r.animFlags = LANIM_MOVE;
    r.alpha = 1.0f;
    // The colour runs to 255 while alpha runs to 1, so a fade-in has to zero both alphas below to
    // start invisible.
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    if (fade) {
        r.animFlags |= LANIM_FADE_IN | LANIM_ALPHA;
        r.alpha = 0.0f;
        r.targetAlpha = 1.0f;
        r.color[3] = 0.0f;
    }
    return r;
}

LayerRecord BuildCutOutRecord(int32_t layer, float targetX, float targetY, int32_t ms, bool fade) {
    // Size, position and starting alpha keep the record's initial values; only the target and the
    // timing are given here.
    LayerRecord r{};
    r.layer = layer;
    r.targetX = targetX;
    r.targetY = targetY;
    r.duration = CutDuration(ms);
    r.animFlags = LANIM_MOVE;
    if (fade) {
        r.animFlags |= LANIM_FADE_OUT | LANIM_ALPHA;
        r.targetAlpha = 0.0f;
    }
    return r;
}
