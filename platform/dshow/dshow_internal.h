// Private to platform/dshow: the objects behind CoCreateInstance, the movie source over FFmpeg
// and the registry of failures and counts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_control.h"

struct AVFrame;
struct SwsContext;

namespace plat::dshow {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
constexpr uint32_t kAudioRate = 44100;

// ---- Registry ---------------------------------------------------------------------------------

std::optional<HRESULT> TakeFailure(DShowCall call);
std::optional<HRESULT> TakeQueryFailure(REFIID iid);
void CountObject(int delta);
void CountGraph(int delta);
void RecordPresented(REFERENCE_TIME start);
void RecordInitialize();
bool FreeRunning();
void MarkStreamingThread();

// ---- Objects ----------------------------------------------------------------------------------

HRESULT CreateFilterGraph(REFIID iid, void** out);
HRESULT CreateVideoRenderer(REFIID iid, void** out);

// The renderer as the graph sees it: the presenter it was advised, and the device.
class RendererLink {
public:
    virtual ~RendererLink() = default;
    virtual IVMRSurfaceAllocator9* Allocator() = 0;
    virtual IVMRImagePresenter9* Presenter() = 0;
    virtual DWORD_PTR UserId() = 0;
    virtual bool Renderless() = 0;
};
// The renderer behind a filter the graph was given, or null for any other filter.
RendererLink* AsRenderer(IBaseFilter* filter);

// ---- Movie source -----------------------------------------------------------------------------

struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct VideoFrame {
    FramePtr frame;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
};

class MovieSource {
public:
    MovieSource();
    ~MovieSource();
    MovieSource(const MovieSource&) = delete;
    MovieSource& operator=(const MovieSource&) = delete;

    // Opens the file (a CP932 Windows path) and builds the decoders; `stop` aborts reads.
    HRESULT Open(const char* name, const std::atomic<bool>* stop);
    int Width() const;
    int Height() const;
    bool HasAudio() const;

    enum class Got { Video, Audio, End, Blocked };
    // Decodes until a picture, a run of sound (44.1 kHz stereo, appended to `audio`) or the end
    // of the stream; a read or decode error that ends the stream counts as its end. A side
    // without room gets nothing: its packets are kept while the other side is read, so badly
    // interleaved files play; Blocked when neither side can move.
    Got Next(VideoFrame& video, std::vector<int16_t>& audio, bool videoRoom, bool audioRoom);
    // Moves to the keyframe at or before t (stream time); Next then drops pictures and sound
    // before t.
    HRESULT Seek(REFERENCE_TIME t);
    // The length the file states for itself, 0 when it states none; a damaged file may state
    // one its streams do not keep to.
    REFERENCE_TIME StatedLength() const;
    // The end of the last picture and of the sound decoded so far.
    REFERENCE_TIME VideoEnd() const;
    REFERENCE_TIME AudioEnd() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Copies a decoded picture into BGRA rows at the fixed size; one per streaming thread.
class FrameConverter {
public:
    FrameConverter(int width, int height) : width_(width), height_(height) {}
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
    bool Convert(const AVFrame& frame, uint8_t* bits, int pitch);

private:
    int width_;
    int height_;
    SwsContext* sws_ = nullptr;
};

}  // namespace plat::dshow
