/*
 * Works out animated values at a point in time. A Channel keeps its current value and a queue of
 * tweens whose front entry is the running one; Set fills the queue, and Advance runs it down with
 * Ease shaping the progress. TrackValue keeps no state and looks a time up in a sorted run of
 * keys.
 */
#include "platform/emote/emote_timeline.h"

#include <algorithm>
#include <cmath>

namespace plat::emote {

float Ease(float easing, float p) {
    // NaN is replaced first, as std::clamp would hand it back.
    float e = std::isnan(easing) ? 0.0f : std::clamp(easing, -8.0f, 8.0f);
    p = std::clamp(p, 0.0f, 1.0f);
    // At p = 0.5, easing 1 gives 1 - 0.5^2 = 0.75 and easing -1 gives 0.5^2 = 0.25.
    if (e > 0.0f) {
        return 1.0f - std::pow(1.0f - p, 1.0f + e);
    }
    if (e < 0.0f) {
        return std::pow(p, 1.0f - e);
    }
    return p;
}

void Channel::Set(float x, float y, float frames, float easing, bool stack) {
    if (!(frames > 0.0f)) {
        value_ = {x, y};
        count_ = 0;
        return;
    }
    Tween t;
    t.to = {x, y};
    t.frames = frames;
    t.easing = easing;
    if (!stack) {
        count_ = 0;
    }
    if (count_ == kQueueSize) {
        queue_[kQueueSize - 1] = t;
        return;
    }
    queue_[count_++] = t;
}

void Channel::PopFront() {
    std::move(queue_.begin() + 1, queue_.begin() + count_, queue_.begin());
    --count_;
}

void Channel::Advance(float frames) {
    while (frames > 0.0f && count_ > 0) {
        Tween& t = queue_[0];
        if (!t.started) {
            // Taken only now, because a queued tween starts wherever the one before it ended.
            t.from = value_;
            t.started = true;
        }
        const float remaining = t.frames - t.elapsed;
        if (frames >= remaining) {
            // Read before PopFront, which moves the next tween into the slot t refers to.
            value_ = t.to;
            frames -= remaining;
            PopFront();
            continue;
        }
        t.elapsed += frames;
        frames = 0.0f;
        const float k = Ease(t.easing, t.elapsed / t.frames);
        for (int i = 0; i < 2; ++i) {
            value_[i] = t.from[i] + (t.to[i] - t.from[i]) * k;
        }
    }
}

void Channel::Finish() {
    if (count_ > 0) {
        value_ = queue_[count_ - 1].to;
    }
    count_ = 0;
}

float TrackValue(const psb::Track& track, std::span<const psb::Key> keys, double time) {
    const psb::Key* k = keys.data() + track.firstKey;
    const uint32_t n = track.keyCount;
    const double last = k[n - 1].frame;
    if ((track.flags & psb::kTrackLoop) != 0 && last > 0.0) {
        time = std::fmod(time, last);
    }
    if (time <= k[0].frame) {
        return k[0].value;
    }
    // Finds the first key after time. Where later keys share a frame, the last of them wins at
    // that frame, which makes a jump.
    for (uint32_t i = 1; i < n; ++i) {
        if (time < k[i].frame) {
            const double span = k[i].frame - k[i - 1].frame;
            const double p = span > 0.0 ? (time - k[i - 1].frame) / span : 1.0;
            return static_cast<float>(k[i - 1].value + (k[i].value - k[i - 1].value) * p);
        }
    }
    return k[n - 1].value;
}

}  // namespace plat::emote
