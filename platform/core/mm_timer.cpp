#include "platform/core/mm_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/shutdown/service_ends.h"

namespace plat {
namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

struct TimerEvent {
    UINT id = 0;
    UINT period = 0;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    bool manual = false;
    DWORD nextDeadline = 0;  // manual events, on the manual clock
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // A manual event's callback in progress on an advancing thread, which a kill waits out.
    bool running = false;
    std::thread::id runner;
    std::thread thread;
};

struct TimerTable {
    std::mutex mutex;
    std::map<UINT, std::shared_ptr<TimerEvent>> events;
    UINT nextId = 1;
};

TimerTable& Table() {
    // Never destroyed: engine globals built before its first use still call in while the
    // program's static objects are torn down.
    static TimerTable* const table = new TimerTable;
    return *table;
}

// Deadlines wrap with the 32-bit clock; compare by signed distance.
int32_t Until(DWORD deadline, DWORD now) {
    return static_cast<int32_t>(deadline - now);
}

void RunThread(std::shared_ptr<TimerEvent> ev) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto period = std::chrono::milliseconds(ev->period);
    uint64_t k = 1;
    std::unique_lock lock(ev->mutex);
    while (!ev->stop) {
        if (ev->wake.wait_until(lock, start + period * k, [&] { return ev->stop; })) {
            break;
        }
        lock.unlock();
        ev->callback(ev->id, 0, ev->user, 0, 0);
        // Ticks that passed while the thread was late (or the callback slow) are dropped.
        const uint64_t passed = static_cast<uint64_t>((Clock::now() - start) / period);
        k = passed + 1 > k + 1 ? passed + 1 : k + 1;
        lock.lock();
    }
}

}  // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (caps == nullptr || size != sizeof(TIMECAPS)) {
        return TIMERR_NOCANDO;
    }
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags) {
    if (flags != (TIME_PERIODIC | TIME_CALLBACK_FUNCTION) || callback == nullptr ||
        delayMs < kPeriodMin || delayMs > kPeriodMax) {
        return 0;
    }
    auto ev = std::make_shared<TimerEvent>();
    ev->period = delayMs;
    ev->callback = callback;
    ev->user = user;
    ev->manual = IsManualClockInstalled();
    TimerTable& t = Table();
    std::lock_guard lock(t.mutex);
    ev->id = t.nextId++;
    if (t.nextId == 0) {
        t.nextId = 1;
    }
    if (ev->manual) {
        ev->nextDeadline = timeGetTime() + delayMs;
    } else {
        try {
            ev->thread = std::thread(RunThread, ev);
        } catch (const std::system_error&) {
            return 0;  // no thread for the timer: the call fails as timeSetEvent does
        }
    }
    t.events.emplace(ev->id, ev);
    return ev->id;
}

MMRESULT timeKillEvent(UINT id) {
    std::shared_ptr<TimerEvent> ev;
    {
        TimerTable& t = Table();
        std::lock_guard lock(t.mutex);
        auto it = t.events.find(id);
        if (it == t.events.end()) {
            return MMSYSERR_INVALPARAM;
        }
        ev = it->second;
        t.events.erase(it);
    }
    {
        std::lock_guard lock(ev->mutex);
        ev->stop = true;
    }
    ev->wake.notify_all();
    if (ev->manual) {
        std::unique_lock lock(ev->mutex);
        ev->wake.wait(lock,
                      [&] { return !ev->running || ev->runner == std::this_thread::get_id(); });
    }
    if (ev->thread.joinable()) {
        if (ev->thread.get_id() == std::this_thread::get_id()) {
            // Killed from its own callback: the loop sees `stop` once the callback returns.
            ev->thread.detach();
        } else {
            ev->thread.join();
        }
    }
    return TIMERR_NOERROR;
}

void AdvanceManualClockAndTimers(DWORD deltaMs) {
    const DWORD target = timeGetTime() + deltaMs;
    TimerTable& t = Table();
    std::unique_lock lock(t.mutex);
    for (;;) {
        std::shared_ptr<TimerEvent> due;
        for (auto& [id, ev] : t.events) {
            if (!ev->manual || Until(ev->nextDeadline, target) > 0) {
                continue;
            }
            if (!due || Until(ev->nextDeadline, due->nextDeadline) < 0) {
                due = ev;
            }
        }
        if (!due) {
            break;
        }
        SetManualClock(due->nextDeadline);
        due->nextDeadline += due->period;
        {
            // Marked under the table lock, so a kill that follows sees it and waits.
            std::lock_guard running(due->mutex);
            due->running = true;
            due->runner = std::this_thread::get_id();
        }
        lock.unlock();
        due->callback(due->id, 0, due->user, 0, 0);
        {
            std::lock_guard running(due->mutex);
            due->running = false;
        }
        due->wake.notify_all();
        lock.lock();
    }
    SetManualClock(target);
}

void EndTimerEvents() {
    std::vector<UINT> ids;
    {
        TimerTable& t = Table();
        std::lock_guard lock(t.mutex);
        for (const auto& [id, ev] : t.events) {
            ids.push_back(id);
        }
    }
    // One by one through the kill, which waits for a running callback of its event.
    for (UINT id : ids) {
        timeKillEvent(id);
    }
}

}  // namespace plat
