#include "graphics/effect/rq_sys_draw_effect.h"

RQSysDrawEffect g_SysDrawEffect;

void RQSysDrawEffect::ResetPositions() {}                                          // PENDING
void RQSysDrawEffect::CreateRenderTargets() {}                                     // PENDING
void RQSysDrawEffect::ReleaseRenderTargets() {}                                    // PENDING
void RQSysDrawEffect::RebindCharacterTarget(int /*position*/) {}                   // PENDING
void RQSysDrawEffect::RenderCharacters() {}                                        // PENDING
void RQSysDrawEffect::ClearScene() {}                                              // PENDING
void RQSysDrawEffect::MoveBackground(int, float, float, bool, int) {}              // PENDING
void RQSysDrawEffect::SetCharacter(std::string_view, int, bool) {}                 // PENDING
void RQSysDrawEffect::MoveCharacter(int, float, float, bool, int, bool, float) {}  // PENDING
void RQSysDrawEffect::SetCharacterPosition(int, float, float) {}                   // PENDING
void RQSysDrawEffect::SetEmotePosition(int, float, float) {}                       // PENDING
void RQSysDrawEffect::RunEffect(const EffectParams&) {}                            // PENDING
void RQSysDrawEffect::SetEmoteScale(int, int, int) {}                              // PENDING
void RQSysDrawEffect::ApplyEmotePattern(int, int, float, float) {}                 // PENDING
void RQSysDrawEffect::SetEmoteStack(int, int) {}                                   // PENDING
