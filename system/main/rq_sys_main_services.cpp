// The system main's services whose own issues are still to come: the opening movie and movie
// requests, thumbnails and the display-mode switch. Each body does nothing observable until its
// issue fills it.
#include "system/main/rq_sys_main.h"

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "system/data/rq_sys_save.h"

void RQSysMain::LocateOpeningMovie() {}                                              // PENDING
const char* RQSysMain::GetOpeningMoviePath() {                                       // PENDING
    return "";  // no opening-movie folder
}
void RQSysMain::ApplyDisplayMode(bool /*keepMovie*/) {}                              // PENDING
void RQSysMain::SetFullScreen(bool /*keepMovie*/) {}                                 // PENDING
void RQSysMain::SaveDeferredThumbnail() {}                                           // PENDING
void RQSysMain::CaptureBackBuffer() {}                                               // PENDING
void RQSysMain::ReleaseCapture() {}                                                  // PENDING
// The movie stops at once, and the current record forgets it so that a restore does not restart
// it; the presenter takes 502 and 5298 out of use when it frees their texture.
void RQSysMain::StopMovieNow() {
    g_SysSave.GetCurrentRecord()->movieName[0] = '\0';
    g_DShow.Stop(0);
    g_2DLayerControl.RemoveLayer(LAYER_MOVIE_TOP);
}
void RQSysMain::PlayMovie(const char* /*name*/, int /*loop*/, int /*layerMode*/) {}  // PENDING
void RQSysMain::SetMovieVolume(int /*volume*/) {}                                    // PENDING
void RQSysMain::SuspendMovie() {}                                                    // PENDING
void RQSysMain::ResumeMovie() {}                                                     // PENDING
int RQSysMain::GetMovieLayer() {                                                     // PENDING
    return -1;  // no movie layer
}
