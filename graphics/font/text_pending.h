// Services of the text path whose own issues have not landed: the click-wait cursor of the
// sprite animations, the capture texture and the voices of the system main. Each body in
// text_pending.cpp does nothing observable until the service that owns it replaces it.
#pragma once

// RQSysAnime::RequestDeferredStart ("CursorAnime", 1142, 647, 40, 40, slot 91, in front): starts
// once layer group 0 has no running animation.
void RequestClickCursor();
// RQSysMain::ReleaseCapture: the back-buffer capture behind the backlog list.
void ReleaseCaptureTexture();
// RQSysMain::PlayVoice (voice, no loop).
void PlayVoiceOnce(const char* voice);
