/*
 * Carries movie sound from the thread that decodes it to the mixer through a ring of stereo
 * frames. Write copies frames in and advances written_, MixLocked adds them to the mix and
 * advances read_, and the difference is what is buffered. mutex_ guards that state, and changed_
 * wakes both a writer waiting for room and a render waiting for frames. The mixer calls in with
 * the core's mutex held, so the lock order is core first, then mutex_.
 */
#include "platform/dsound/ds_movie_input.h"

#include <algorithm>
#include <chrono>

#include "platform/dsound/ds_mixer.h"
#include "platform/dsound/ds_registry.h"

namespace plat {

std::shared_ptr<DsMovieInput> DsMovieInput::Open() {
    auto core = ds::NewestCore();
    if (!core) {
        return nullptr;
    }
    std::shared_ptr<DsMovieInput> input(new DsMovieInput());
    input->core_ = core;
    std::lock_guard lock(core->mutex);
    // Tested under the core's mutex, which EndMixers also holds while it shuts a core down.
    if (!core->alive) {
        return nullptr;
    }
    input->latency_ = core->latencyFrames;
    core->movieInputs.push_back(input);
    return input;
}

// The mixer forgets expired inputs itself: a destructor that took the core's mutex could run
// inside the mix, when the mixer held the last reference.
DsMovieInput::~DsMovieInput() = default;

bool DsMovieInput::Write(const int16_t* frames, uint32_t count) {
    while (count > 0) {
        std::unique_lock lock(mutex_);
        if (idle_) {
            return false;
        }
        const uint32_t room = kCapacityFrames - BufferedLocked();
        if (room == 0) {
            waitingForRoom_ = true;
            // Must be released before the core's mutex is taken: the mixer locks the two in the
            // opposite order, and holding both here could deadlock.
            lock.unlock();
            changed_.notify_all();
            // Follow-clock mode drains inputs only when someone asks the mixer: ask it here.
            if (auto core = core_.lock()) {
                std::lock_guard mix(core->mutex);
                core->FollowClockLocked();
            }
            lock.lock();
            changed_.wait_for(lock, std::chrono::milliseconds(2),
                              [this] { return idle_ || BufferedLocked() < kCapacityFrames; });
            waitingForRoom_ = false;
            continue;
        }
        const uint32_t n = std::min(room, count);
        for (uint32_t i = 0; i < n; ++i) {
            // The copy wraps at the ring's end: with written_ at 65530, ten frames fill slots
            // 65530 to 65535 and then 0 to 3.
            const size_t at = static_cast<size_t>((written_ + i) % kCapacityFrames) * 2;
            ring_[at] = frames[2 * i];
            ring_[at + 1] = frames[2 * i + 1];
        }
        written_ += n;
        frames += static_cast<size_t>(n) * 2;
        count -= n;
        lock.unlock();
        changed_.notify_all();
    }
    return true;
}

void DsMovieInput::SetIdle(bool idle) {
    {
        std::lock_guard lock(mutex_);
        idle_ = idle;
    }
    changed_.notify_all();
}

void DsMovieInput::Flush() {
    {
        std::lock_guard lock(mutex_);
        // Discards by moving the read count up to the write count; the idle and held-back marks
        // and the gain stay as they are.
        read_ = written_;
        played_ = 0;
        ended_ = false;
    }
    changed_.notify_all();
}

void DsMovieInput::MarkEnded() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void DsMovieInput::SetHeldBack(bool heldBack) {
    {
        std::lock_guard lock(mutex_);
        heldBack_ = heldBack;
    }
    changed_.notify_all();
}

void DsMovieInput::SetVolume(LONG volume) {
    std::lock_guard lock(mutex_);
    gain_ = ds::GainForAttenuation(-volume);
}

uint64_t DsMovieInput::PlayedFrames() const {
    std::lock_guard lock(mutex_);
    return played_;
}

bool DsMovieInput::Drained() const {
    std::lock_guard lock(mutex_);
    return ended_ && BufferedLocked() == 0;
}

bool DsMovieInput::WaitingForRoom() const {
    std::lock_guard lock(mutex_);
    return waitingForRoom_;
}

uint32_t DsMovieInput::Room() {
    {
        std::lock_guard lock(mutex_);
        // Less than half full is answered at once, without touching the core's mutex.
        if (BufferedLocked() < kCapacityFrames / 2) {
            return kCapacityFrames - BufferedLocked();
        }
    }
    if (auto core = core_.lock()) {
        std::lock_guard mix(core->mutex);
        core->FollowClockLocked();
    }
    std::lock_guard lock(mutex_);
    return kCapacityFrames - BufferedLocked();
}

void DsMovieInput::SetPlayedCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onPlayed_ = std::move(callback);
}

void DsMovieInput::MixLocked(int32_t* acc, uint32_t count) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        const uint32_t n = std::min(count, BufferedLocked());
        if (n == 0) {
            return;
        }
        if (acc != nullptr) {
            const int32_t gain = gain_;
            for (uint32_t i = 0; i < n; ++i) {
                const size_t at = static_cast<size_t>((read_ + i) % kCapacityFrames) * 2;
                // A gain of 65536 is unity, and the largest that fits: -32768 * 65536 is exactly
                // the lowest 32-bit value. Adding, not assigning, keeps what other inputs have
                // mixed.
                acc[2 * i] += (ring_[at] * gain) >> 16;
                acc[2 * i + 1] += (ring_[at + 1] * gain) >> 16;
            }
        }
        read_ += n;
        played_ += n;
        // Copied so that it can run after mutex_ is released and call back into the input; the
        // core's mutex is still held then.
        callback = onPlayed_;
    }
    changed_.notify_all();
    if (callback) {
        callback();
    }
}

void DsMovieInput::WaitForFrames(uint32_t count) {
    // The ring can never hold more than its capacity, so a larger request would wait out the whole
    // timeout.
    const uint32_t want = std::min(count, kCapacityFrames);
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10),
                      [&] { return BufferedLocked() >= want || ended_ || heldBack_ || idle_; });
}

}  // namespace plat
