/*
 * Holds the process-wide switches and counters behind the DirectShow layer, together with the
 * CoCreateInstance that builds its two classes. A failure armed through DShowFailNext or
 * DShowFailNextQuery waits in one registry until a matching call takes it, so it fires once.
 * Presented times and initialize calls gather in the same registry until they are taken, which
 * also resets them. One mutex guards the registry, while the live counts and the clock switch are
 * atomics and the streaming mark belongs to its thread, so those need no lock.
 */
#include <array>
#include <mutex>
#include <utility>

#include "platform/dshow/dshow_internal.h"

namespace plat::dshow {
namespace {

struct Registry {
    std::mutex mutex;
    std::array<std::optional<HRESULT>, static_cast<size_t>(DShowCall::Count)> failures;
    std::optional<std::pair<GUID, HRESULT>> queryFailure;
    std::vector<REFERENCE_TIME> presented;
    int initializeCalls = 0;
};

Registry& Reg() {
    // Built on first use, which the language makes safe when several threads arrive at once.
    static Registry reg;
    return reg;
}

std::atomic<int> g_objects{0};
std::atomic<int> g_graphs{0};
std::atomic<bool> g_freeRunning{false};
thread_local bool t_streaming = false;

}  // namespace

std::optional<HRESULT> TakeFailure(DShowCall call) {
    std::lock_guard lock(Reg().mutex);
    auto& slot = Reg().failures[static_cast<size_t>(call)];
    std::optional<HRESULT> code = slot;
    // Cleared under the same lock as the read, so two threads can't both take one armed failure.
    slot.reset();
    return code;
}

std::optional<HRESULT> TakeQueryFailure(REFIID iid) {
    std::lock_guard lock(Reg().mutex);
    // The slot for any interface goes first and leaves queryFailure armed. With both set, the
    // first query takes this slot and a later query for the stored iid takes the other.
    auto& any = Reg().failures[static_cast<size_t>(DShowCall::QueryInterface)];
    if (any) {
        std::optional<HRESULT> code = any;
        any.reset();
        return code;
    }
    if (Reg().queryFailure && Reg().queryFailure->first == iid) {
        const HRESULT code = Reg().queryFailure->second;
        Reg().queryFailure.reset();
        return code;
    }
    return std::nullopt;
}

void CountObject(int delta) {
    g_objects += delta;
}

void CountGraph(int delta) {
    g_graphs += delta;
}

void RecordPresented(REFERENCE_TIME start) {
    std::lock_guard lock(Reg().mutex);
    Reg().presented.push_back(start);
}

void RecordInitialize() {
    std::lock_guard lock(Reg().mutex);
    ++Reg().initializeCalls;
}

bool FreeRunning() {
    return g_freeRunning.load();
}

void MarkStreamingThread() {
    // Nothing here clears the mark, so it lasts as long as the thread does.
    t_streaming = true;
}

}  // namespace plat::dshow

namespace plat {

void DShowFailNext(DShowCall call, HRESULT code) {
    std::lock_guard lock(dshow::Reg().mutex);
    dshow::Reg().failures[static_cast<size_t>(call)] = code;
}

void DShowFailNextQuery(REFIID iid, HRESULT code) {
    std::lock_guard lock(dshow::Reg().mutex);
    // One interface can be armed at a time; a second call replaces the first, even for another
    // iid.
    dshow::Reg().queryFailure = std::make_pair(iid, code);
}

void DShowClearFailures() {
    std::lock_guard lock(dshow::Reg().mutex);
    dshow::Reg().failures = {};
    dshow::Reg().queryFailure.reset();
}

int DShowLiveObjectCount() {
    return dshow::g_objects.load();
}

int DShowLiveGraphCount() {
    return dshow::g_graphs.load();
}

std::vector<REFERENCE_TIME> DShowTakePresentedTimes() {
    std::lock_guard lock(dshow::Reg().mutex);
    return std::exchange(dshow::Reg().presented, {});
}

int DShowTakeInitializeCount() {
    std::lock_guard lock(dshow::Reg().mutex);
    return std::exchange(dshow::Reg().initializeCalls, 0);
}

void DShowSetFreeRunningClock(bool on) {
    dshow::g_freeRunning = on;
}

bool DShowOnStreamingThread() {
    return dshow::t_streaming;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    if ((context & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    if (clsid == CLSID_FilterGraph) {
        // Taken only after the arguments and class are accepted, so a refused call leaves the
        // armed failure in place.
        if (auto code = dshow::TakeFailure(DShowCall::CreateGraph)) {
            return *code;
        }
        return dshow::CreateFilterGraph(iid, out);
    }
    if (clsid == CLSID_VideoMixingRenderer9) {
        if (auto code = dshow::TakeFailure(DShowCall::CreateRenderer)) {
            return *code;
        }
        return dshow::CreateVideoRenderer(iid, out);
    }
    return REGDB_E_CLASSNOTREG;
}

}  // namespace plat
