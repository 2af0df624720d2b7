// The two real-time sinks. SDL's audio callback is the mixer thread; without an audio device a
// thread of our own advances the buffers on the real clock.
#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/core/debug_out.h"
#include "platform/dsound/ds_mixer.h"

namespace plat::ds {
namespace {

class SdlSink final : public Sink {
public:
    explicit SdlSink(Core& core) : core_(core) {}

    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        // Recorded step by step, so the destructor undoes only what succeeded, even when the
        // device fails to open.
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = kOutRate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = kPeriodFrames;
        want.callback = &SdlSink::Callback;
        want.userdata = &core_;
        SDL_AudioSpec have{};
        // The final 0 allows no format changes: SDL converts if the hardware differs, so the
        // callback can count on 4 bytes a frame.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            return false;
        }
        // SDL opens devices paused; callbacks start here.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    ~SdlSink() override {
        if (device_ != 0) {
            // The callback locks the core's mutex, so destroying the sink with that mutex held
            // could deadlock. The device also has to close before its subsystem quits.
            SDL_CloseAudioDevice(device_);  // waits for a running callback
        }
        if (subsystem_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        Core& core = *static_cast<Core*>(user);
        std::lock_guard lock(core.mutex);
        core.MixLocked(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
    }

    Core& core_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
};

class NullSink final : public Sink {
public:
    explicit NullSink(Core& core) : core_(core), thread_([this] { Run(); }) {}

    ~NullSink() override {
        {
            std::lock_guard lock(stopMutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        uint64_t done = 0;
        std::unique_lock lock(stopMutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_; })) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
            // Counted from the start, not from the last wake-up, so rounding does not build up: 5
            // ms gives 220 frames and 10 ms gives 441, where two separate steps would give 440.
            const uint64_t due = static_cast<uint64_t>(elapsed.count()) * kOutRate / 1000000;
            if (due > done) {
                std::lock_guard mix(core_.mutex);
                // A null output moves the buffers on without producing samples.
                core_.MixLocked(nullptr, static_cast<uint32_t>(due - done));
                done = due;
            }
        }
    }

    Core& core_;
    std::mutex stopMutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last because Run starts during construction and uses the mutex, condition and flag
    // above, which must exist by then.
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Sink> MakeSdlSink(Core& core) {
    auto sink = std::make_unique<SdlSink>(core);
    // On failure the sink is destroyed on return, and the caller gets null.
    if (!sink->Open()) {
        return nullptr;
    }
    return sink;
}

std::unique_ptr<Sink> MakeNullSink(Core& core) {
    OutputDebugStringA("dsound: no audio device; sounds play silently on the real clock\n");
    return std::make_unique<NullSink>(core);
}

}  // namespace plat::ds
