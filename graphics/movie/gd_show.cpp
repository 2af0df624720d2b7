#include "graphics/movie/gd_show.h"

GDShow g_DShow;

plat::HRESULT GDShow::Init(plat::HWND /*window*/) {  // PENDING
    return plat::S_OK;
}

plat::HRESULT GDShow::Open(const char* /*name*/, int /*loop*/) {  // PENDING
    return plat::E_FAIL;                                          // nothing plays
}

int GDShow::Poll() {  // PENDING
    return 0;         // no movie runs
}

void GDShow::Stop(int /*keepPosition*/) {}  // PENDING

bool GDShow::SetVolume(int /*volume*/) {  // PENDING
    return false;
}

bool GDShow::IsLooping() const {  // PENDING
    return false;
}
