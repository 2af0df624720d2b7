// The movie's sound as one more input of the mixer: a ring of 44.1 kHz 16-bit stereo frames that
// the movie thread fills and the mixer drains like a playing buffer (same volume law, no pan).
// Joined to the newest live device, the program's one device; without one there is no input and
// the movie plays silently on its own clock.
//
// The offline sink's Render first waits until every input holds the frames to mix, has ended, is
// held back (its movie's picture queue is full) or is idle, so its output never depends on thread
// timing; in follow-clock mode inputs advance with the buffers and what they lack is silence.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/win_types.h"

namespace plat {

namespace ds {
class Core;
}

class DsMovieInput {
public:
    static constexpr uint32_t kCapacityFrames = 65536;  // about 1.5 s

    // Null without a live device.
    static std::shared_ptr<DsMovieInput> Open();
    ~DsMovieInput();
    DsMovieInput(const DsMovieInput&) = delete;
    DsMovieInput& operator=(const DsMovieInput&) = delete;

    // Movie thread: appends interleaved stereo frames, waiting for room. False when the input
    // was made idle while waiting; the rest is then dropped.
    bool Write(const int16_t* frames, uint32_t count);
    // Idle inputs refuse to wait on either side: set while the movie is stopped or seeking.
    void SetIdle(bool idle);
    // Drops what is buffered and the ended mark, and counts played frames from 0 again.
    void Flush();
    void MarkEnded();
    void SetHeldBack(bool heldBack);
    // Hundredths of a decibel, -10000 (exact silence) to 0.
    void SetVolume(LONG volume);

    // Frames the mixer has taken from the ring since the last flush (silence not counted).
    uint64_t PlayedFrames() const;
    bool Drained() const;
    bool WaitingForRoom() const;
    // Frames that can be written without waiting; in follow-clock mode the mixer is first
    // brought up to the clock, since nothing else may ask it.
    uint32_t Room();
    // Frames the sink holds between the mixer and the loudspeaker.
    uint32_t OutputLatencyFrames() const { return latency_; }
    // Called by the mixer after it took frames, without the input's lock held.
    void SetPlayedCallback(std::function<void()> callback);

    // Mixer side, with the core's mutex held: mixes (or, with acc null, skips) up to count frames.
    void MixLocked(int32_t* acc, uint32_t count);
    // Offline Render: waits until count frames are buffered, or the input ended, is held back
    // (its movie's reader can move neither picture nor sound) or idle. Bounded, so a movie thread
    // that died cannot hang the sink.
    void WaitForFrames(uint32_t count);

private:
    DsMovieInput() = default;
    uint32_t BufferedLocked() const { return static_cast<uint32_t>(written_ - read_); }

    std::weak_ptr<ds::Core> core_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int16_t> ring_ = std::vector<int16_t>(kCapacityFrames * 2);
    uint64_t written_ = 0;  // frames, ever increasing; the ring index is the count mod capacity
    uint64_t read_ = 0;
    uint64_t played_ = 0;
    bool ended_ = false;
    bool idle_ = false;
    bool heldBack_ = false;
    bool waitingForRoom_ = false;
    int32_t gain_ = 65536;
    uint32_t latency_ = 0;
    std::function<void()> onPlayed_;
};

}  // namespace plat
