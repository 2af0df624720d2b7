#include "graphics/font/text_pending.h"

void RequestClickCursor() {}                  // PENDING
void ReleaseCaptureTexture() {}               // PENDING
void PlayVoiceOnce(const char* /*voice*/) {}  // PENDING
