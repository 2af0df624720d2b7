#include "graphics/effect/rq_other_effect.h"

RQOtherEffect g_OtherEffect;

void RQOtherEffect::Init() {}     // PENDING
void RQOtherEffect::Update() {}   // PENDING
void RQOtherEffect::StopAll() {}  // PENDING
