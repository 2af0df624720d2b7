// Replays a frame's commands in bands of rows on a pool of worker threads. Commands are cut
// into phases wherever one reads a surface that an earlier command of the phase writes (or the
// other way round); inside a phase every band replays every command in order.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/d3d/d3d_internal.h"
#include "platform/shutdown/service_ends.h"

namespace plat {

namespace {

// Eight rows: a 720-row screen makes 90 bands, enough for eight threads to finish together.
constexpr int kBandRows = 8;
constexpr int kMaxThreads = 16;

// About 50 microseconds of waiting awake.
constexpr int kSpins = 2000;

inline void Pause() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

class WorkerPool {
public:
    ~WorkerPool() { StopHelpers(); }

    // Joins every helper between runs; the next run starts new ones.
    void StopHelpers() {
        std::lock_guard<std::mutex> running(runLock_);
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        std::lock_guard<std::mutex> guard(lock_);
        threads_.clear();
        stop_ = false;
    }

    // Runs job(0 .. count-1) on `threads` threads (the caller is one of them). It returns once
    // every job has finished, not once every helper has woken: on a busy host a helper may
    // be kept off its CPU for a long while, and the jobs it did not take are done by others.
    // `callerFirst`, if given, is work of the caller's own that the jobs do not depend on: it
    // runs while the helpers start on the jobs.
    void Run(int threads, int count, const std::function<void(int)>& job,
             const std::function<void()>* callerFirst = nullptr) {
        threads = std::clamp(threads, 1, kMaxThreads);
        if (threads == 1 || count <= 1) {
            if (callerFirst != nullptr)
                (*callerFirst)();
            for (int i = 0; i < count; ++i)
                job(i);
            return;
        }
        // Two devices may flush at once; the pool serves one at a time.
        std::lock_guard<std::mutex> running(runLock_);
        // A helper that wakes late still holds the run it was woken for; it finds no job left
        // and never touches `job` again.
        auto run = std::make_shared<RunState>();
        run->job = &job;
        run->count = count;
        run->seats = threads - 1;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A helper that cannot be started leaves its share to the others: the run only
            // counts on the caller.
            try {
                while (static_cast<int>(threads_.size()) < threads - 1)
                    threads_.emplace_back([this] { Loop(); });
            } catch (const std::system_error&) {
            }
            current_ = run;
            ++generation_;
            published_.store(generation_, std::memory_order_release);
        }
        wake_.notify_all();
        if (callerFirst != nullptr)
            (*callerFirst)();
        Work(*run);
        // Helpers usually finish within microseconds of the caller: waiting for them awake
        // saves a sleep and a wake-up per phase.
        for (int spin = 0; spin < kSpins && run->done.load(std::memory_order_acquire) != count;
             ++spin) {
            Pause();
        }
        std::unique_lock<std::mutex> guard(lock_);
        done_.wait(guard, [&] { return run->done.load(std::memory_order_acquire) == count; });
        if (current_ == run)
            current_.reset();
    }

private:
    struct RunState {
        const std::function<void(int)>* job = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        std::atomic<int> seats{0};  // helpers that may still join
    };

    void Work(RunState& run) {
        for (;;) {
            const int i = run.next.fetch_add(1);
            if (i >= run.count)
                return;
            (*run.job)(i);
            if (run.done.fetch_add(1, std::memory_order_acq_rel) + 1 == run.count) {
                // Taking the lock orders this wake-up after the caller's check.
                std::lock_guard<std::mutex> guard(lock_);
                done_.notify_one();
            }
        }
    }

    void Loop() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            if (!stop_ && generation_ == seen) {
                // A frame's phases follow each other closely: the next often comes before a
                // sleeping thread would have woken.
                guard.unlock();
                for (int spin = 0;
                     spin < kSpins && published_.load(std::memory_order_acquire) == seen; ++spin)
                    Pause();
                guard.lock();
            }
            wake_.wait(guard, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            std::shared_ptr<RunState> run = current_;
            if (run == nullptr || run->seats.fetch_sub(1) <= 0)
                continue;  // finished already, or enough helpers for the threads asked
            guard.unlock();
            Work(*run);
            run.reset();
            guard.lock();
        }
    }

    std::mutex runLock_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    std::shared_ptr<RunState> current_;
    uint64_t generation_ = 0;
    std::atomic<uint64_t> published_{0};  // generation_, for the threads that wait awake
    bool stop_ = false;
};

WorkerPool& Pool() {
    // Never destroyed: engine globals built before its first use still call in while the
    // program's static objects are torn down.
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
}

bool Contains(const std::vector<const SurfaceImpl*>& set, const SurfaceImpl* s) {
    return s != nullptr && std::find(set.begin(), set.end(), s) != set.end();
}

// A frame names few surfaces but many commands: the sets stay small.
void Add(std::vector<const SurfaceImpl*>& set, const SurfaceImpl* s) {
    if (s != nullptr && !Contains(set, s))
        set.push_back(s);
}

// Bands by their estimated work, largest first, so that the heavy rows of a phase (a message
// window at the bottom, say) are not left to the end for one thread while the others idle.
// The order changes only who does a band, never what a band writes. The estimate reads only
// what recording wrote: the triangle set-ups come from the pool, and reading them here would
// cost the main thread a cache miss each while the helpers wait.
std::vector<int> BandOrder(const std::vector<Command>& commands, size_t begin, size_t end,
                           int bands) {
    std::vector<int64_t> cost(static_cast<size_t>(bands), 0);
    auto add = [&](const Box& box, int64_t weight) {
        if (box.Empty())
            return;
        const int first = std::max(box.y0, 0) / kBandRows;
        const int last = std::min((box.y1 - 1) / kBandRows, bands - 1);
        for (int band = first; band <= last; ++band) {
            const int y0 = std::max(box.y0, band * kBandRows);
            const int y1 = std::min(box.y1, (band + 1) * kBandRows);
            cost[static_cast<size_t>(band)] += int64_t{y1 - y0} * (box.x1 - box.x0) * weight;
        }
    };
    for (size_t i = begin; i < end; ++i) {
        const Command& c = commands[i];
        const Box clip = c.area.Intersect(c.target->Whole());
        if (c.kind == CommandKind::Clear) {
            add(clip, 1);
            continue;
        }
        const bool filtered = c.texture != nullptr && (c.state.magFilter == D3DTEXF_LINEAR ||
                                                       c.state.minFilter == D3DTEXF_LINEAR);
        add(c.touched.Intersect(clip), filtered ? 4 : 2);
    }
    std::vector<int> order(static_cast<size_t>(bands));
    for (int band = 0; band < bands; ++band)
        order[static_cast<size_t>(band)] = band;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return cost[static_cast<size_t>(a)] > cost[static_cast<size_t>(b)];
    });
    return order;
}

}  // namespace

void D3DSetWorkerThreads(int count) {
    std::lock_guard<std::mutex> guard(Controls().lock);
    Controls().threads = std::clamp(count, 0, kMaxThreads);
}

namespace {
std::atomic<int> g_simdWidth{0};
}

void D3DSetSimdWidth(int width) {
    g_simdWidth = width;
}
int D3DSimdWidth() {
    return g_simdWidth;
}

int D3DWorkerThreads() {
    int chosen = 0;
    {
        std::lock_guard<std::mutex> guard(Controls().lock);
        chosen = Controls().threads;
    }
    if (chosen > 0)
        return chosen;
    if (const char* env = std::getenv("VELMORA_D3D_THREADS")) {
        const int n = std::atoi(env);
        if (n > 0)
            return std::min(n, kMaxThreads);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(hw == 0 ? 1 : hw), 1, kMaxThreads);
}

void ReplayCommands(std::vector<Command>& commands, int threads) {
    // The phases and their band orders need only what recording wrote: the main thread works
    // them out while the helpers set the triangles up.
    struct Phase {
        size_t begin = 0;
        size_t end = 0;
        std::vector<int> order;
    };
    std::vector<Phase> phases;
    const std::function<void()> plan = [&commands, &phases] {
        size_t begin = 0;
        while (begin < commands.size()) {
            std::vector<const SurfaceImpl*> written;
            std::vector<const SurfaceImpl*> read;
            size_t end = begin;
            int rows = 0;
            for (; end < commands.size(); ++end) {
                const Command& c = commands[end];
                // A release gives back whole pages, which neighbouring bands share: it is a
                // phase of its own.
                if (c.release) {
                    if (end == begin) {
                        rows = static_cast<int>(c.target->height);
                        ++end;
                    }
                    break;
                }
                const bool hazard = Contains(written, c.texture) || Contains(read, c.target) ||
                                    Contains(read, c.depth);
                if (hazard && end > begin)
                    break;
                Add(written, c.target);
                Add(written, c.depth);
                Add(read, c.texture);
                rows = std::max(rows, static_cast<int>(c.target->height));
                if (c.depth != nullptr)
                    rows = std::max(rows, static_cast<int>(c.depth->height));
            }
            const int bands = (rows + kBandRows - 1) / kBandRows;
            phases.push_back(Phase{begin, end, BandOrder(commands, begin, end, bands)});
            begin = end;
        }
    };
    // Triangle set-up is independent per command; done by the pool, it leaves the main
    // thread's share of a frame small. Commands go in chunks: a job per command would cost
    // two contended atomic operations for a few hundred instructions of work.
    constexpr size_t kPrepareChunk = 16;
    const std::function<void(int)> prepare = [&commands](int index) {
        const size_t first = static_cast<size_t>(index) * kPrepareChunk;
        const size_t last = std::min(commands.size(), first + kPrepareChunk);
        for (size_t i = first; i < last; ++i)
            PrepareCommand(commands[i]);
    };
    Pool().Run(threads, static_cast<int>((commands.size() + kPrepareChunk - 1) / kPrepareChunk),
               prepare, &plan);
    for (const Phase& phase : phases) {
        const std::function<void(int)> job = [&commands, &phase](int index) {
            const int band = phase.order[static_cast<size_t>(index)];
            const int y0 = band * kBandRows;
            const int y1 = y0 + kBandRows;
            for (size_t i = phase.begin; i < phase.end; ++i) {
                const Command& c = commands[i];
                // Most of a frame's small draws miss most bands; a depth cover written out
                // first concerns every band.
                if (c.kind == CommandKind::Draw && !c.expandFirst && !c.setups.empty() &&
                    (c.drawnBounds.y1 <= y0 || c.drawnBounds.y0 >= y1 || c.drawnBounds.Empty())) {
                    continue;
                }
                ExecuteCommandRows(c, y0, y1);
            }
        };
        Pool().Run(threads, static_cast<int>(phase.order.size()), job);
    }
}

void EndRasterizerHelpers() {
    Pool().StopHelpers();
}

}  // namespace plat
