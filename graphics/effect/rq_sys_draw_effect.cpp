#include "graphics/effect/rq_sys_draw_effect.h"

RQSysDrawEffect g_SysDrawEffect;

int RQSysDrawEffect::GetSlot(int position) const {
    static constexpr int kSlots[] = {0, 4, 2, 3, 1, 5};
    return position >= 0 && position < 6 ? kSlots[position] : -1;
}

void RQSysDrawEffect::ResetPositions() {}                         // PENDING
void RQSysDrawEffect::CreateRenderTargets() {}                    // PENDING
void RQSysDrawEffect::ReleaseRenderTargets() {}                   // PENDING
void RQSysDrawEffect::RebindCharacterTarget(int /*position*/) {}  // PENDING
void RQSysDrawEffect::RenderCharacters() {}                       // PENDING
