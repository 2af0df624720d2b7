// g_OtherEffect: the environment effects that play over the scene. An effect is a layer whose
// texture is a horizontal strip of equally wide frames, shown one frame at a time in an endless
// loop (rain, snow, flicker). Update steps the effects whose time has come, once per frame from
// the frame driver; StopAll ends every environment effect at once, the layer animations in the
// environment layer ranges included (the interpreter's environment stop, the state restore, the
// title and scene-replay screens).
//
// No scenario command makes an effect: Add is the only way in. Nodes come from a fixed pool, one
// per environment layer, and never own their layers.
#pragma once

#include <array>
#include <cstdint>

struct FrameStripEffect {
    int32_t frame = 0;  // 0 to frames - 1
    int32_t frames = 0;
    int32_t layer = 0;                 // its texture is the strip, its source size one frame
    int32_t frameWidth = 0;            // pixels between the left edges of neighbouring frames
    uint32_t nextTime = 0;             // ms of the millisecond clock
    uint32_t interval = 0;             // ms per frame
    FrameStripEffect* next = nullptr;  // not owned: the pool holds every node
};

// One node per layer of the three environment ranges.
inline constexpr int kFrameStripPoolSize = 180;

class RQOtherEffect {
public:
    RQOtherEffect() = default;
    virtual ~RQOtherEffect();
    RQOtherEffect(const RQOtherEffect&) = delete;
    RQOtherEffect& operator=(const RQOtherEffect&) = delete;

    // Empties the list; once at start-up.
    void Init();
    // Once per frame: every effect whose time has come shows its next frame.
    void Update();
    // Settles the running animations of the environment layer ranges at their targets (their
    // flags stay, so the next layer update ends them) and empties the list.
    void StopAll();
    // A new effect on layer 0-9999 starting at frame 0, its first step one interval from now;
    // the layer itself is not changed. False for a full pool, frames < 1 or frameWidth < 0.
    bool Add(int layer, int frames, int frameWidth, int interval);

    // Read-only views for tests.
    const FrameStripEffect* GetHead() const { return head_; }
    int GetCount() const;

private:
    std::array<FrameStripEffect, kFrameStripPoolSize> pool_{};
    std::array<bool, kFrameStripPoolSize> used_{};
    FrameStripEffect* head_ = nullptr;
};

extern RQOtherEffect g_OtherEffect;
