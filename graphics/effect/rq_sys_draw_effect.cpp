#include "graphics/effect/rq_sys_draw_effect.h"

RQSysDrawEffect g_SysDrawEffect;

void RQSysDrawEffect::ResetPositions() {}                         // PENDING
void RQSysDrawEffect::CreateRenderTargets() {}                    // PENDING
void RQSysDrawEffect::ReleaseRenderTargets() {}                   // PENDING
void RQSysDrawEffect::RebindCharacterTarget(int /*position*/) {}  // PENDING
void RQSysDrawEffect::RenderCharacters() {}                       // PENDING
void RQSysDrawEffect::ClearScene() {}                             // PENDING
