// The player's timeline: channels that tween towards targets over frames, and tracks of keys
// that play on their own. Frames are 1/60 s.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/emote/psb_format.h"

namespace plat::emote {

// Easing e in -8..8 (NaN counts as 0) at progress p in 0..1: linear at 0; e > 0 eases out,
// e < 0 eases in.
float Ease(float easing, float p);

// One animated value of up to two components (the position has two).
class Channel {
public:
    static constexpr int kQueueSize = 8;

    explicit Channel(float x = 0.0f, float y = 0.0f) : value_{x, y} {}

    // frames <= 0 or NaN sets the value at once and drops every tween. Otherwise, stacking,
    // the tween waits behind the running and queued ones (a full queue's last one is replaced);
    // not stacking, it replaces them all and starts from the current value.
    void Set(float x, float y, float frames, float easing, bool stack);
    // Spends `frames` on the tweens in turn, carrying what one leaves into the next.
    void Advance(float frames);
    // Jumps to the last target and empties the queue.
    void Finish();

    float X() const { return value_[0]; }
    float Y() const { return value_[1]; }
    int QueueLength() const { return count_; }

private:
    struct Tween {
        std::array<float, 2> from{};
        std::array<float, 2> to{};
        float frames = 0.0f;
        float elapsed = 0.0f;
        float easing = 0.0f;
        bool started = false;
    };
    void PopFront();

    std::array<float, 2> value_;
    std::array<Tween, kQueueSize> queue_{};
    int count_ = 0;
};

// A track's value at its own time: linear between keys, holding the end values; a looping
// track's time wraps at its last key's frame.
float TrackValue(const psb::Track& track, std::span<const psb::Key> keys, double time);

}  // namespace plat::emote
