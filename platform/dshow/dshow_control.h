// Test seams of the movie graph: injected failures, live objects, the frames presented, the
// free-running clock of the benchmark, and the thread the frames are presented on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/dshow.h"

namespace plat {

enum class DShowCall {
    CreateGraph,
    CreateRenderer,
    QueryInterface,
    SetRenderingMode,
    AdviseSurfaceAllocator,
    SetD3DDevice,
    AddFilter,
    RenderFile,
    Run,
    SetPositions,
    FreeEventParams,
    Count
};
// The next call of that kind fails with `code` (once). A QueryInterface failure can be narrowed
// to one interface.
void DShowFailNext(DShowCall call, HRESULT code);
void DShowFailNextQuery(REFIID iid, HRESULT code);
void DShowClearFailures();

// Graphs and renderers alive.
int DShowLiveObjectCount();
// Graphs alive.
int DShowLiveGraphCount();

// Every frame presented since the last take: its stream time (100 ns) in order.
std::vector<REFERENCE_TIME> DShowTakePresentedTimes();
// Calls of the presenter's InitializeDevice since the last take.
int DShowTakeInitializeCount();

// Every frame is due at once and the movie runs as fast as it decodes (benchmarks).
void DShowSetFreeRunningClock(bool on);

// True on a graph's streaming thread.
bool DShowOnStreamingThread();

}  // namespace plat
