#include "graphics/movie/gd_show.h"

GDShow g_DShow;

int GDShow::Poll() {  // PENDING
    return 0;         // no movie runs
}

void GDShow::Stop(int /*keepPosition*/) {}  // PENDING
