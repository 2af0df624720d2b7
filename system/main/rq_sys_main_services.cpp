// The immediate movie stop.
#include "system/main/rq_sys_main.h"

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "system/data/rq_sys_save.h"

// The movie stops at once, and the current record forgets it so that a restore does not restart
// it; the presenter takes 502 and 5298 out of use when it frees their texture.
void RQSysMain::StopMovieNow() {
    g_SysSave.GetCurrentRecord()->movieName[0] = '\0';
    g_DShow.Stop(0);
    g_2DLayerControl.RemoveLayer(LAYER_MOVIE_TOP);
}
