// g_DShow: movie playback. The frame driver already polls it every frame; the body does nothing
// observable until the movie player is built.
#pragma once

class GDShow {
public:
    // 1 while a movie runs, else 0.
    int Poll();
    // Ends the running movie; keepPosition 1 remembers where it stood.
    void Stop(int keepPosition);
};

extern GDShow g_DShow;
