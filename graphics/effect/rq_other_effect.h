// g_OtherEffect: the frame-strip effects that play over the scene. The entry point and the frame
// driver already call it; each body does nothing observable until the effect list is built.
#pragma once

class RQOtherEffect {
public:
    // Empties the list; once at start-up.
    void Init();
    // Once per frame.
    void Update();
    // Ends every running effect and empties the list.
    void StopAll();
};

extern RQOtherEffect g_OtherEffect;
