// The system main's services whose own issues are still to come: sound and voice, the opening
// movie and movie requests, thumbnails, the display-mode switch and the voice lip sync. Each
// body does nothing observable until its issue fills it.
#include "system/main/rq_sys_main.h"

void RQSysMain::InitSound() {}                                                       // PENDING
void RQSysMain::LocateOpeningMovie() {}                                              // PENDING
void RQSysMain::ApplyDisplayMode(bool /*keepMovie*/) {}                              // PENDING
void RQSysMain::SetFullScreen(bool /*keepMovie*/) {}                                 // PENDING
void RQSysMain::SaveDeferredThumbnail() {}                                           // PENDING
void RQSysMain::CaptureBackBuffer() {}                                               // PENDING
void RQSysMain::ReleaseCapture() {}                                                  // PENDING
void RQSysMain::ServiceBgmStream() {}                                                // PENDING
void RQSysMain::UpdateBgm(int /*mode*/) {}                                           // PENDING
void RQSysMain::StopBgmAndAmbient() {}                                               // PENDING
void RQSysMain::PlayVoice(const char* /*voiceName*/, int /*loop*/) {}                // PENDING
void RQSysMain::StopVoice() {}                                                       // PENDING
void RQSysMain::RestoreSound() {}                                                    // PENDING
void RQSysMain::StopMovieNow() {}                                                    // PENDING
void RQSysMain::PlayMovie(const char* /*name*/, int /*loop*/, int /*layerMode*/) {}  // PENDING
void RQSysMain::SetMovieVolume(int /*volume*/) {}                                    // PENDING
void RQSysMain::UpdateLipSync() {}                                                   // PENDING
void RQSysMain::CloseLipSyncLayers() {}                                              // PENDING
void RQSysMain::SuspendMovie() {}                                                    // PENDING
void RQSysMain::ResumeMovie() {}                                                     // PENDING
int RQSysMain::GetMovieLayer() {                                                     // PENDING
    return -1;  // no movie layer
}

// The display-mode and sound calls of the settings and volume screens.
void RQSysMain::SetWindowed(bool /*keepMovie*/) {}                      // PENDING
void RQSysMain::PlayBgmByName(const char* /*name*/, int /*forget*/) {}  // PENDING
void RQSysMain::StopBgm(int /*forget*/) {}                              // PENDING
void RQSysMain::ClearQueuedBgm() {}                                     // PENDING
SoundHandle RQSysMain::GetBgmHandle() {                                 // PENDING
    return 0;                                                           // no music stream
}
void RQSysMain::LoopSample(const char* /*name*/, SoundHandle, int) {}        // PENDING
void RQSysMain::LoopSeSample(const char* /*name*/) {}                        // PENDING
void RQSysMain::StopChannel(SoundHandle /*handle*/) {}                       // PENDING
void RQSysMain::StopSystemSe() {}                                            // PENDING
void RQSysMain::SetSliderVolume(SoundHandle /*handle*/, int /*percent*/) {}  // PENDING
