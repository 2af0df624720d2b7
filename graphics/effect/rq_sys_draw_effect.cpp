#include "graphics/effect/rq_sys_draw_effect.h"

#include "graphics/layer/rq_2d_layer_control.h"

RQSysDrawEffect g_SysDrawEffect;

void RQSysDrawEffect::ResetPositions() {}                         // PENDING
void RQSysDrawEffect::CreateRenderTargets() {}                    // PENDING
void RQSysDrawEffect::ReleaseRenderTargets() {}                   // PENDING
void RQSysDrawEffect::RebindCharacterTarget(int /*position*/) {}  // PENDING
void RQSysDrawEffect::RenderCharacters() {}                       // PENDING

bool RQSysDrawEffect::IsSceneBusy() const {
    return g_2DLayerControl.IsGroupBusy(GROUP_OLD_SCENE) ||
           g_2DLayerControl.IsGroupBusy(GROUP_LEAVING) ||
           g_2DLayerControl.IsGroupBusy(GROUP_SCENE) ||
           g_2DLayerControl.IsGroupBusy(GROUP_SCENE_EXTRA);
}

void RQSysDrawEffect::SetBackground(std::string_view /*name*/, bool /*restoring*/) {}  // PENDING
void RQSysDrawEffect::MoveBackground(int /*layerOffset*/, float /*x*/, float /*y*/,
                                     bool /*immediate*/, int /*ms*/) {}  // PENDING
void RQSysDrawEffect::AxisMoveBackground(float /*targetX*/, float /*targetY*/, float /*accelX*/,
                                         float /*speedX*/, float /*limitX*/, float /*accelY*/,
                                         float /*speedY*/, float /*limitY*/) {}  // PENDING
void RQSysDrawEffect::SetCharacter(std::string_view /*name*/, int /*position*/,
                                   bool /*restoring*/) {}  // PENDING
void RQSysDrawEffect::SetCharacterPosition(int /*position*/, float /*x*/, float /*y*/) {
}  // PENDING
void RQSysDrawEffect::SetEmotePosition(int /*position*/, float /*x*/, float /*y*/) {}  // PENDING
void RQSysDrawEffect::MoveCharacter(int /*position*/, float /*x*/, float /*y*/, bool /*immediate*/,
                                    int /*ms*/, bool /*finishNow*/, float /*easing*/) {}  // PENDING
void RQSysDrawEffect::AxisMoveCharacter(int /*position*/, float /*targetX*/, float /*targetY*/,
                                        float /*accelX*/, float /*speedX*/, float /*limitX*/,
                                        float /*accelY*/, float /*speedY*/, float /*limitY*/) {
}  // PENDING
void RQSysDrawEffect::CutIn(const LayerRecord& /*record*/, std::string_view /*name*/) {}  // PENDING
void RQSysDrawEffect::CutOut(const LayerRecord& /*record*/) {}                            // PENDING
void RQSysDrawEffect::RunEffect(const EffectParams& /*params*/) {}                        // PENDING
void RQSysDrawEffect::SetEmoteScale(int /*position*/, int /*size*/, int /*ms*/) {}        // PENDING
void RQSysDrawEffect::ApplyEmotePattern(int /*position*/, int /*pattern*/, float /*ms*/,
                                        float /*easing*/) {}                          // PENDING
void RQSysDrawEffect::SetWaitPose(int /*position*/, std::string_view /*setName*/) {}  // PENDING
void RQSysDrawEffect::SetEmoteStack(int /*position*/, int /*on*/) {}                  // PENDING
void RQSysDrawEffect::StopEmote(int /*position*/) {}                                  // PENDING
void RQSysDrawEffect::ResetWaitPoseTimer(int /*position*/) {}                         // PENDING
