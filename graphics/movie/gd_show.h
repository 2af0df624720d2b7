// g_DShow: movie playback. The frame driver already polls it every frame; the bodies do nothing
// observable until the movie player is built.
#pragma once

#include "platform/core/win_types.h"
#include "platform/win/win_user.h"

class GDShow {
public:
    // Once per window; a second call keeps the first graph.
    plat::HRESULT Init(plat::HWND window);
    // 0 when the movie is open and playing.
    plat::HRESULT Open(const char* name, int loop);
    // 1 while a movie runs, else 0.
    int Poll();
    // keepPosition 1: the movie can resume from where it stood.
    void Stop(int keepPosition);
    // Hundredths of a decibel, -10000 to 0.
    bool SetVolume(int volume);
    bool IsLooping() const;
};

extern GDShow g_DShow;
