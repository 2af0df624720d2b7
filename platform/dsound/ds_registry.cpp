/*
 * Keeps the process-wide state of the sound layer: the live cores in order of registration, the
 * requested sink, the follow-clock flag and the injected failures, all behind one mutex. Functions
 * that work on a core first copy its shared pointer under that mutex, release it, and only then
 * lock the core, so the two are not held together here and the core stays alive meanwhile. The
 * newest core is the one that renders and that movie inputs join.
 */
#include "platform/dsound/ds_registry.h"

#include <array>
#include <atomic>
#include <vector>

#include "platform/dsound/ds_movie_input.h"
#include "platform/shutdown/service_ends.h"

namespace plat::ds {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Core>> cores;
    DsSinkKind requested = DsSinkKind::Auto;
    bool follow = false;
    // Indexed by DsCall, whose values must therefore stay below 6. There is one slot for each
    // call, so a second DsFailNext replaces a failure not yet taken.
    std::array<std::optional<HRESULT>, 6> failures;
};

Registry& Reg() {
    // Never destroyed: engine globals built before its first use still call in while the
    // program's static objects are torn down.
    static Registry* const reg = new Registry;
    return *reg;
}

// Atomic, so counting needs no registry lock.
std::atomic<int> g_liveBuffers{0};

}  // namespace

void RegisterCore(const std::shared_ptr<Core>& core) {
    std::lock_guard lock(Reg().mutex);
    Reg().cores.push_back(core);
}

void UnregisterCore(const Core* core) {
    std::lock_guard lock(Reg().mutex);
    std::erase_if(Reg().cores, [&](const std::shared_ptr<Core>& c) { return c.get() == core; });
}

std::shared_ptr<Core> NewestCore() {
    std::lock_guard lock(Reg().mutex);
    return Reg().cores.empty() ? nullptr : Reg().cores.back();
}

DsSinkKind RequestedSink() {
    std::lock_guard lock(Reg().mutex);
    return Reg().requested;
}

bool FollowClockRequested() {
    std::lock_guard lock(Reg().mutex);
    return Reg().follow;
}

std::optional<HRESULT> TakeFailure(DsCall call) {
    std::lock_guard lock(Reg().mutex);
    auto& slot = Reg().failures[static_cast<size_t>(call)];
    std::optional<HRESULT> code = slot;
    // Cleared under the same lock as the read, so one injected failure reaches one caller only.
    slot.reset();
    return code;
}

void CountBuffer(int delta) {
    g_liveBuffers += delta;
}

}  // namespace plat::ds

namespace plat {

void DsRequestSink(DsSinkKind kind) {
    std::lock_guard lock(ds::Reg().mutex);
    ds::Reg().requested = kind;
}

DsSinkKind DsActiveSink() {
    auto core = ds::NewestCore();
    return core ? core->kind : DsSinkKind::Auto;
}

std::vector<int16_t> DsRender(uint32_t frames) {
    auto core = ds::NewestCore();
    if (!core || core->kind != DsSinkKind::Offline) {
        return {};
    }
    std::vector<std::shared_ptr<DsMovieInput>> inputs;
    {
        std::lock_guard lock(core->mutex);
        if (!core->follow) {
            for (const auto& weak : core->movieInputs) {
                if (auto input = weak.lock()) {
                    inputs.push_back(std::move(input));
                }
            }
        }
    }
    // Waits without the core's mutex, because a movie thread may need it in Write or Room before
    // it can supply the frames. Follow-clock mode leaves the list empty and does not wait.
    for (const auto& input : inputs) {
        input->WaitForFrames(frames);
    }
    // Lets go of the inputs before the mix, while the core's mutex is not held.
    inputs.clear();
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    std::lock_guard lock(core->mutex);
    core->MixLocked(out.data(), frames);
    return out;
}

void DsSetFollowClock(bool on) {
    std::vector<std::shared_ptr<ds::Core>> cores;
    {
        std::lock_guard lock(ds::Reg().mutex);
        ds::Reg().follow = on;
        cores = ds::Reg().cores;
    }
    for (auto& core : cores) {
        std::lock_guard lock(core->mutex);
        core->StartFollowLocked(on);
    }
}

void DsFailNext(DsCall call, HRESULT code) {
    std::lock_guard lock(ds::Reg().mutex);
    ds::Reg().failures[static_cast<size_t>(call)] = code;
}

void DsClearFailures() {
    std::lock_guard lock(ds::Reg().mutex);
    ds::Reg().failures = {};
}

uint32_t DsLiveBufferCount() {
    return static_cast<uint32_t>(ds::g_liveBuffers.load());
}

void EndMixers() {
    std::vector<std::shared_ptr<ds::Core>> cores;
    {
        std::lock_guard lock(ds::Reg().mutex);
        // Emptying the list under the lock makes NewestCore return null from here on, unless a new
        // core registers. The swapped-out references are dropped on return, after both kinds of
        // lock are released.
        cores.swap(ds::Reg().cores);
    }
    // A device still referenced keeps its core and sink, but mixes nothing from here on.
    for (const std::shared_ptr<ds::Core>& core : cores) {
        std::lock_guard lock(core->mutex);
        core->ShutdownLocked();
    }
}

}  // namespace plat
