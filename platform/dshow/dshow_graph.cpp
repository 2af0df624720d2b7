// The filter graph: one object behind the graph builder, media control, media events, media
// seeking and basic audio. RenderFile opens the movie and initialises the presenter; Run starts
// a decoding thread, which fills a bounded picture queue and the mixer's movie input, and a
// streaming thread, which presents each picture once the pacing clock reaches its time.
//
// The pacing clock is the movie's audio clock while it has sound and a mixer plays it (the
// frames the mixer took, less what the sink holds), else the millisecond clock counted from Run
// and from each seek. Under a manual clock the graph's threads never sleep on that clock: the
// main thread's state, event and position queries have the streaming thread present what is
// due at that moment, so the frames shown depend on the clock's reading alone.
#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/program.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/dsound/ds_movie_input.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace plat::dshow {
namespace {

constexpr size_t kQueuePictures = 16;
constexpr size_t kQueueBytes = 64u << 20;
constexpr uint32_t kSoundRoomFrames = 8192;
// A damaged movie can stamp its pictures hours on or stop giving any: it ends as a finished one
// does once the clock passes its stated length by this much, or goes this long (stream time)
// with nothing new to show or to hear.
constexpr REFERENCE_TIME kOverrun = 5 * kUnitsPerSecond;
constexpr REFERENCE_TIME kStall = 5 * kUnitsPerSecond;
// Under a manual clock the main thread waits for the streaming thread, and that one for the
// reader; in real time, so a reader stuck in a damaged stream cannot stop the program's frames.
constexpr auto kSettleWait = std::chrono::seconds(5);
constexpr auto kReaderWait = std::chrono::seconds(3);

struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Shared with the mixer's callback, which can outlive the graph by a moment.
struct Sync {
    std::mutex mutex;
    std::condition_variable changed;
};

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaSeeking,
                          public IBasicAudio {
public:
    FilterGraph() {
        CountObject(1);
        CountGraph(1);
    }
    ~FilterGraph() override;

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** out) override;

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;

    HRESULT Run() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;

    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    HRESULT GetCurrentPosition(LONGLONG* position) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override;

    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;

private:
    using Lock = std::unique_lock<std::mutex>;

    bool Manual() const { return IsManualClockInstalled() && !FreeRunning(); }
    REFERENCE_TIME NowLocked();
    bool EndDueLocked(REFERENCE_TIME now);
    void StartThreadsLocked();
    void JoinThreads(Lock& lock);
    void SettleLocked(Lock& lock);
    void ReadLoop();
    void StreamLoop();
    void StreamManual(Lock& lock);
    void Present(VideoFrame& frame);
    void PostCompleteLocked();

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
    std::mutex& mutex_ = sync_->mutex;
    std::condition_variable& changed_ = sync_->changed;

    std::vector<IBaseFilter*> filters_;
    RendererLink* renderer_ = nullptr;
    IVMRSurfaceAllocator9* allocator_ = nullptr;  // held while a file is rendered
    IVMRImagePresenter9* presenter_ = nullptr;
    DWORD_PTR userId_ = 0;
    std::unique_ptr<MovieSource> source_;
    std::shared_ptr<DsMovieInput> input_;
    std::unique_ptr<FrameConverter> converter_;
    LONG volume_ = 0;

    // Guarded by mutex_.
    bool running_ = false;
    bool stop_ = false;
    std::atomic<bool> abort_{false};  // read by FFmpeg's interrupt callback
    std::thread reader_;
    std::thread streamer_;
    std::deque<VideoFrame> queue_;
    size_t queueBytes_ = 0;
    bool readerDone_ = false;
    bool readerBlocked_ = false;
    REFERENCE_TIME endTime_ = 0;
    REFERENCE_TIME limit_ = 0;     // stream time by which the movie has ended, whatever it holds
    REFERENCE_TIME progress_ = 0;  // the end of the last picture shown or sound written
    bool completePosted_ = false;
    std::deque<Event> events_;
    REFERENCE_TIME position_ = 0;  // stream time at the last stop or seek
    REFERENCE_TIME base_ = 0;      // stream time the running clock counts from
    DWORD baseWall_ = 0;
    bool audioClock_ = false;
    uint64_t playedAtBase_ = 0;
    uint64_t requestSeq_ = 0;
    uint64_t doneSeq_ = 0;
    REFERENCE_TIME requestTime_ = 0;
};

FilterGraph::~FilterGraph() {
    Stop();
    if (allocator_ != nullptr) {
        allocator_->TerminateDevice(userId_);
    }
    input_.reset();
    queue_.clear();
    queueBytes_ = 0;
    source_.reset();
    converter_.reset();
    if (presenter_ != nullptr) {
        presenter_->Release();
    }
    if (allocator_ != nullptr) {
        allocator_->Release();
    }
    for (IBaseFilter* filter : filters_) {
        filter->Release();
    }
    CountGraph(-1);
    CountObject(-1);
    // The pictures were decoded in the decoding thread's heap, which only a trim empties: a
    // movie that ends inside a scene would hold their pages until the next screen switch.
    ReturnFreeHeapPages();
}

HRESULT FilterGraph::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (auto code = TakeQueryFailure(iid)) {
        return *code;
    }
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder) {
        *out = static_cast<IGraphBuilder*>(this);
    } else if (iid == IID_IMediaControl) {
        *out = static_cast<IMediaControl*>(this);
    } else if (iid == IID_IMediaEventEx) {
        *out = static_cast<IMediaEventEx*>(this);
    } else if (iid == IID_IMediaSeeking) {
        *out = static_cast<IMediaSeeking*>(this);
    } else if (iid == IID_IBasicAudio) {
        *out = static_cast<IBasicAudio*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR /*name*/) {
    if (auto code = TakeFailure(DShowCall::AddFilter)) {
        return *code;
    }
    if (filter == nullptr) {
        return E_POINTER;
    }
    RendererLink* link = AsRenderer(filter);
    if (link == nullptr) {
        return E_INVALIDARG;
    }
    filter->AddRef();
    filters_.push_back(filter);
    if (renderer_ == nullptr) {
        renderer_ = link;
    }
    return S_OK;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR playList) {
    if (auto code = TakeFailure(DShowCall::RenderFile)) {
        return *code;
    }
    if (file == nullptr) {
        return E_POINTER;
    }
    if (playList != nullptr) {
        return E_INVALIDARG;
    }
    if (source_) {
        return VFW_E_WRONG_STATE;
    }
    if (renderer_ == nullptr || !renderer_->Renderless() || renderer_->Allocator() == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    char name[MAX_PATH * 2] = {};
    if (WideCharToMultiByte(CP_ACP, 0, file, -1, name, sizeof name, nullptr, nullptr) == 0) {
        return E_INVALIDARG;
    }
    auto source = std::make_unique<MovieSource>();
    HRESULT hr = source->Open(name, &abort_);
    if (FAILED(hr)) {
        return hr;
    }
    VMR9AllocationInfo info;
    info.dwFlags = VMR9AllocFlag_OffscreenSurface;
    info.dwWidth = static_cast<DWORD>(source->Width());
    info.dwHeight = static_cast<DWORD>(source->Height());
    info.Format = D3DFMT_YUY2;
    info.Pool = D3DPOOL_DEFAULT;
    info.MinBuffers = 1;
    info.szAspectRatio = SIZE{source->Width(), source->Height()};
    info.szNativeSize = info.szAspectRatio;
    DWORD count = 1;
    IVMRSurfaceAllocator9* allocator = renderer_->Allocator();
    IVMRImagePresenter9* presenter = renderer_->Presenter();
    userId_ = renderer_->UserId();
    RecordInitialize();
    hr = allocator->InitializeDevice(userId_, &info, &count);
    if (FAILED(hr)) {
        allocator->TerminateDevice(userId_);
        return hr;
    }
    allocator->AddRef();
    presenter->AddRef();
    allocator_ = allocator;
    presenter_ = presenter;
    converter_ = std::make_unique<FrameConverter>(source->Width(), source->Height());
    if (source->HasAudio()) {
        input_ = DsMovieInput::Open();
        if (input_) {
            input_->SetVolume(volume_);
            input_->SetIdle(true);
            std::weak_ptr<Sync> sync = sync_;
            input_->SetPlayedCallback([sync] {
                if (auto s = sync.lock()) {
                    std::lock_guard lock(s->mutex);
                    s->changed.notify_all();
                }
            });
        }
    }
    std::lock_guard lock(mutex_);
    const REFERENCE_TIME stated = source->StatedLength();
    limit_ = stated > 0 ? stated + kOverrun : std::numeric_limits<REFERENCE_TIME>::max() / 4;
    source_ = std::move(source);
    position_ = 0;
    return S_OK;
}

REFERENCE_TIME FilterGraph::NowLocked() {
    if (!running_) {
        return position_;
    }
    if (FreeRunning()) {
        return std::numeric_limits<REFERENCE_TIME>::max() / 4;
    }
    if (audioClock_) {
        if (!input_->Drained()) {
            const uint64_t played = input_->PlayedFrames() - playedAtBase_;
            const uint64_t heard =
                played > input_->OutputLatencyFrames() ? played - input_->OutputLatencyFrames() : 0;
            return base_ + static_cast<REFERENCE_TIME>(heard) * kUnitsPerSecond / kAudioRate;
        }
        // The sound has ended: the millisecond clock runs on from where it stopped.
        const uint64_t played = input_->PlayedFrames() - playedAtBase_;
        base_ += static_cast<REFERENCE_TIME>(played) * kUnitsPerSecond / kAudioRate;
        baseWall_ = timeGetTime();
        audioClock_ = false;
    }
    return base_ + static_cast<REFERENCE_TIME>(static_cast<DWORD>(timeGetTime() - baseWall_)) *
                       (kUnitsPerSecond / 1000);
}

bool FilterGraph::EndDueLocked(REFERENCE_TIME now) {
    if (completePosted_) {
        return false;
    }
    if (!FreeRunning() && (now >= limit_ || now - progress_ >= kStall)) {
        return true;
    }
    if (!readerDone_ || !queue_.empty()) {
        return false;
    }
    if (input_ && !Manual() && !input_->Drained()) {
        return false;
    }
    return FreeRunning() || now >= endTime_;
}

void FilterGraph::PostCompleteLocked() {
    completePosted_ = true;
    events_.push_back(Event{EC_COMPLETE, 0, 0});
}

void FilterGraph::StartThreadsLocked() {
    stop_ = false;
    abort_ = false;
    base_ = position_;
    baseWall_ = timeGetTime();
    progress_ = position_;
    running_ = true;
    if (input_) {
        input_->SetIdle(false);
        playedAtBase_ = input_->PlayedFrames();
    }
    audioClock_ = input_ && !Manual() && !FreeRunning() && !readerDone_;
    reader_ = std::thread([this] { ReadLoop(); });
    streamer_ = std::thread([this] { StreamLoop(); });
}

void FilterGraph::JoinThreads(Lock& lock) {
    if (!reader_.joinable() && !streamer_.joinable()) {
        return;
    }
    stop_ = true;
    abort_ = true;
    changed_.notify_all();
    lock.unlock();
    if (input_) {
        input_->SetIdle(true);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (streamer_.joinable()) {
        streamer_.join();
    }
    lock.lock();
    stop_ = false;
    abort_ = false;
}

HRESULT FilterGraph::Run() {
    if (auto code = TakeFailure(DShowCall::Run)) {
        return *code;
    }
    Lock lock(mutex_);
    if (running_) {
        return S_OK;
    }
    if (!source_) {
        return VFW_E_WRONG_STATE;
    }
    lock.unlock();
    const HRESULT hr = presenter_->StartPresenting(userId_);
    if (FAILED(hr)) {
        return hr;
    }
    lock.lock();
    StartThreadsLocked();
    return S_OK;
}

HRESULT FilterGraph::Stop() {
    Lock lock(mutex_);
    if (!running_) {
        return S_OK;
    }
    const REFERENCE_TIME now = NowLocked();
    position_ = readerDone_ ? std::min(now, std::max(endTime_, position_)) : now;
    JoinThreads(lock);
    running_ = false;
    lock.unlock();
    presenter_->StopPresenting(userId_);
    return S_OK;
}

// Manual clock: the streaming thread presents what is due now before the main thread looks.
void FilterGraph::SettleLocked(Lock& lock) {
    if (!running_ || !Manual() || !streamer_.joinable()) {
        return;
    }
    requestTime_ = NowLocked();
    const uint64_t seq = ++requestSeq_;
    changed_.notify_all();
    changed_.wait_for(lock, kSettleWait, [&] { return doneSeq_ >= seq || stop_; });
}

HRESULT FilterGraph::GetState(LONG /*timeoutMs*/, OAFilterState* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    SettleLocked(lock);
    *state = running_ ? State_Running : State_Stopped;
    return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) {
        return E_POINTER;
    }
    if (timeoutMs != 0) {
        return E_INVALIDARG;
    }
    Lock lock(mutex_);
    SettleLocked(lock);
    if (running_ && !Manual() && EndDueLocked(NowLocked())) {
        PostCompleteLocked();
    }
    if (events_.empty()) {
        return E_ABORT;
    }
    const Event e = events_.front();
    events_.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG /*code*/, LONG_PTR /*param1*/, LONG_PTR /*param2*/) {
    if (auto code = TakeFailure(DShowCall::FreeEventParams)) {
        return *code;
    }
    return S_OK;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* position) {
    if (position == nullptr) {
        return E_POINTER;
    }
    Lock lock(mutex_);
    SettleLocked(lock);
    REFERENCE_TIME now = NowLocked();
    if (readerDone_) {
        now = std::min(now, std::max(endTime_, position_));
    }
    *position = std::max<REFERENCE_TIME>(now, 0);
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* /*stop*/,
                                  DWORD stopFlags) {
    if (auto code = TakeFailure(DShowCall::SetPositions)) {
        return *code;
    }
    if (current == nullptr) {
        return E_POINTER;
    }
    if (currentFlags != AM_SEEKING_AbsolutePositioning || stopFlags != AM_SEEKING_NoPositioning ||
        *current < 0) {
        return E_INVALIDARG;
    }
    Lock lock(mutex_);
    if (!source_) {
        return VFW_E_WRONG_STATE;
    }
    const bool wasRunning = running_;
    JoinThreads(lock);
    running_ = false;
    const HRESULT hr = source_->Seek(*current);
    queue_.clear();
    queueBytes_ = 0;
    readerDone_ = false;
    readerBlocked_ = false;
    completePosted_ = false;
    position_ = *current;
    if (input_) {
        input_->Flush();
    }
    if (wasRunning) {
        StartThreadsLocked();
    }
    return hr;
}

HRESULT FilterGraph::put_Volume(LONG volume) {
    if (volume < -10000 || volume > 0) {
        return E_INVALIDARG;
    }
    volume_ = volume;
    if (input_) {
        input_->SetVolume(volume);
    }
    return S_OK;
}

HRESULT FilterGraph::get_Volume(LONG* volume) {
    if (volume == nullptr) {
        return E_POINTER;
    }
    *volume = volume_;
    return S_OK;
}

size_t PictureBytes(const VideoFrame& f) {
    size_t bytes = 0;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && f.frame->buf[i] != nullptr; ++i) {
        bytes += f.frame->buf[i]->size;
    }
    return bytes;
}

void FilterGraph::ReadLoop() {
    std::vector<int16_t> sound;
    for (;;) {
        bool videoRoom = false;
        {
            Lock lock(mutex_);
            if (stop_) {
                return;
            }
            videoRoom = queue_.size() < kQueuePictures && queueBytes_ < kQueueBytes;
        }
        // A decoded run of sound always fits once this much room is free.
        const bool audioRoom = !input_ || input_->Room() >= kSoundRoomFrames;
        VideoFrame picture;
        sound.clear();
        const MovieSource::Got got = source_->Next(picture, sound, videoRoom, audioRoom);
        Lock lock(mutex_);
        if (stop_) {
            return;
        }
        if (got == MovieSource::Got::Video) {
            queueBytes_ += PictureBytes(picture);
            queue_.push_back(std::move(picture));
            changed_.notify_all();
        } else if (got == MovieSource::Got::Audio) {
            if (input_) {
                lock.unlock();
                if (!input_->Write(sound.data(), static_cast<uint32_t>(sound.size() / 2))) {
                    return;  // made idle: a stop or a seek
                }
                const REFERENCE_TIME heard = source_->AudioEnd();
                lock.lock();
                progress_ = std::max(progress_, heard);
            }
        } else if (got == MovieSource::Got::Blocked) {
            if (!videoRoom && queue_.size() < kQueuePictures && queueBytes_ < kQueueBytes) {
                continue;  // the streaming thread made room meanwhile
            }
            // Both sides are full: wait for the streaming thread or the mixer to make room. The
            // wait lets the lock go even when pictures have room and only the sound is full (the
            // end of a file whose sound runs on), so the reader never spins holding it.
            readerBlocked_ = true;
            if (input_) {
                input_->SetHeldBack(true);
            }
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::milliseconds(5), [&] {
                return stop_ || (!videoRoom && queue_.size() < kQueuePictures);
            });
            readerBlocked_ = false;
            if (input_) {
                input_->SetHeldBack(false);
            }
        } else {
            readerDone_ = true;
            endTime_ = std::max(source_->VideoEnd(), source_->AudioEnd());
            if (input_) {
                input_->MarkEnded();
            }
            changed_.notify_all();
            return;
        }
    }
}

void FilterGraph::Present(VideoFrame& picture) {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(allocator_->GetSurface(userId_, 0, 0, &surface)) || surface == nullptr) {
        return;
    }
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
        converter_->Convert(*picture.frame, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
        surface->UnlockRect();
    }
    VMR9PresentationInfo info;
    info.lpSurf = surface;
    info.rtStart = picture.start;
    info.rtEnd = picture.end;
    presenter_->PresentImage(userId_, &info);
    surface->Release();
    RecordPresented(picture.start);
}

void FilterGraph::StreamLoop() {
    MarkStreamingThread();
    Lock lock(mutex_);
    if (Manual()) {
        StreamManual(lock);
        return;
    }
    while (!stop_) {
        const REFERENCE_TIME now = NowLocked();
        if (queue_.empty()) {
            if (EndDueLocked(now)) {
                PostCompleteLocked();
            }
            changed_.wait_for(lock, std::chrono::milliseconds(readerDone_ ? 5 : 20));
            continue;
        }
        if (queue_.front().start > now) {
            if (EndDueLocked(now)) {
                PostCompleteLocked();
            }
            const REFERENCE_TIME wait = (queue_.front().start - now) / (kUnitsPerSecond / 1000);
            changed_.wait_for(lock, std::chrono::milliseconds(std::clamp<REFERENCE_TIME>(
                                        wait, 1, audioClock_ ? 10 : 50)));
            continue;
        }
        VideoFrame picture = std::move(queue_.front());
        queue_.pop_front();
        queueBytes_ -= PictureBytes(picture);
        changed_.notify_all();
        lock.unlock();
        Present(picture);
        picture.frame.reset();
        lock.lock();
        progress_ = std::max(progress_, picture.end);
    }
}

void FilterGraph::StreamManual(Lock& lock) {
    while (!stop_) {
        changed_.wait(lock, [&] { return stop_ || doneSeq_ < requestSeq_; });
        if (stop_) {
            break;
        }
        const uint64_t seq = requestSeq_;
        const REFERENCE_TIME t = requestTime_;
        const auto giveUp = std::chrono::steady_clock::now() + kReaderWait;
        while (!stop_) {
            if (!queue_.empty() && queue_.front().start <= t) {
                VideoFrame picture = std::move(queue_.front());
                queue_.pop_front();
                queueBytes_ -= PictureBytes(picture);
                readerBlocked_ = false;  // there is room now: the reader tries again
                changed_.notify_all();
                lock.unlock();
                Present(picture);
                picture.frame.reset();
                lock.lock();
                progress_ = std::max(progress_, picture.end);
                continue;
            }
            // Read ahead to the next picture, the end, or a reader held by a full sound input
            // (blocked between reads, or inside a write that waits for the mixer).
            if (queue_.empty() && !readerDone_ && !readerBlocked_ &&
                !(input_ && input_->WaitingForRoom()) &&
                std::chrono::steady_clock::now() < giveUp) {
                changed_.wait_for(lock, std::chrono::milliseconds(2));
                continue;
            }
            break;
        }
        if (EndDueLocked(t)) {
            PostCompleteLocked();
        }
        doneSeq_ = seq;
        changed_.notify_all();
    }
    doneSeq_ = requestSeq_;
    changed_.notify_all();
}

}  // namespace

HRESULT CreateFilterGraph(REFIID iid, void** out) {
    auto* graph = new FilterGraph();
    const HRESULT hr = graph->QueryInterface(iid, out);
    graph->Release();
    return hr;
}

}  // namespace plat::dshow
