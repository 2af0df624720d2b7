// The system main's services whose own issues are still to come: the opening movie and movie
// requests, thumbnails and the display-mode switch. Each body does nothing observable until its
// issue fills it.
#include "system/main/rq_sys_main.h"

void RQSysMain::LocateOpeningMovie() {}                                              // PENDING
void RQSysMain::ApplyDisplayMode(bool /*keepMovie*/) {}                              // PENDING
void RQSysMain::SetFullScreen(bool /*keepMovie*/) {}                                 // PENDING
void RQSysMain::SaveDeferredThumbnail() {}                                           // PENDING
void RQSysMain::CaptureBackBuffer() {}                                               // PENDING
void RQSysMain::ReleaseCapture() {}                                                  // PENDING
void RQSysMain::StopMovieNow() {}                                                    // PENDING
void RQSysMain::PlayMovie(const char* /*name*/, int /*loop*/, int /*layerMode*/) {}  // PENDING
void RQSysMain::SetMovieVolume(int /*volume*/) {}                                    // PENDING
void RQSysMain::SuspendMovie() {}                                                    // PENDING
void RQSysMain::ResumeMovie() {}                                                     // PENDING
int RQSysMain::GetMovieLayer() {                                                     // PENDING
    return -1;  // no movie layer
}

// Movie requests, the opening-movie folder and the window switch.
void RQSysMain::RequestMoviePlay(const char*, int, int) {}  // PENDING
void RQSysMain::RequestMovieStop() {}                       // PENDING
std::string RQSysMain::GetOpeningMoviePath() {              // PENDING
    return {};
}
void RQSysMain::SetWindowed(bool /*keepMovie*/) {}  // PENDING
