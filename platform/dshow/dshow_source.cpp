// The movie file through FFmpeg. The file is opened with our own file calls and handed to
// FFmpeg as a custom I/O context, so no name ever reaches it; nested opens are refused, reads
// abort once a stop is asked, and only the MPEG (program stream and elementary video), AVI and
// ASF demuxers may probe it. Each decoder runs on one thread. FFmpeg itself is loaded by the
// first open.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/core/debug_out.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/dshow/ffmpeg_library.h"
#include "platform/fs/file_api.h"

namespace plat::dshow {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr int kMaxSide = 4096;
constexpr AVRational kUnits{1, static_cast<int>(kUnitsPerSecond)};

void LogToDebugOut(void* /*context*/, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) {
        return;
    }
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    OutputDebugStringA("movie: ");
    OutputDebugStringA(line);
}

void InstallLog(const FfmpegLibrary* ff) {
    static std::once_flag once;
    std::call_once(once, [ff] {
        ff->av_log_set_level(AV_LOG_ERROR);
        ff->av_log_set_callback(LogToDebugOut);
    });
}

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    DWORD got = 0;
    if (!ReadFile(opaque, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        return AVERROR(EIO);
    }
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    SetLastError(0);
    if ((whence & AVSEEK_SIZE) != 0) {
        DWORD high = 0;
        const DWORD low = GetFileSize(opaque, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != 0) {
            return AVERROR(EIO);
        }
        return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    }
    DWORD method = FILE_BEGIN;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            method = FILE_BEGIN;
            break;
        case SEEK_CUR:
            method = FILE_CURRENT;
            break;
        case SEEK_END:
            method = FILE_END;
            break;
        default:
            return AVERROR(EINVAL);
    }
    LONG high = static_cast<LONG>(offset >> 32);
    const DWORD low = SetFilePointer(opaque, static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
        return AVERROR(EIO);
    }
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

int Interrupted(void* opaque) {
    const auto* stop = static_cast<const std::atomic<bool>*>(opaque);
    return stop != nullptr && stop->load() ? 1 : 0;
}

AVCodecContext* OpenDecoder(const FfmpegLibrary* ff, const AVStream* stream) {
    const AVCodec* codec = ff->avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        return nullptr;
    }
    AVCodecContext* ctx = ff->avcodec_alloc_context3(codec);
    if (ctx == nullptr) {
        return nullptr;
    }
    ctx->thread_count = 1;
    ctx->pkt_timebase = stream->time_base;
    if (ff->avcodec_parameters_to_context(ctx, stream->codecpar) < 0 ||
        ff->avcodec_open2(ctx, codec, nullptr) < 0) {
        ff->avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

// A frame exists only once a source has loaded FFmpeg.
void FrameDeleter::operator()(AVFrame* frame) const {
    OpenFfmpeg()->av_frame_free(&frame);
}

struct MovieSource::State {
    const FfmpegLibrary* ff = nullptr;  // set by the open once the libraries are loaded
    HANDLE file = INVALID_HANDLE_VALUE;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwrContext* swr = nullptr;
    // What the resampler was set up for; a frame of other parameters sets it up again.
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    int width = 0;
    int height = 0;
    REFERENCE_TIME origin = 0;    // stream time 0: the first picture's time stamp
    REFERENCE_TIME duration = 0;  // of one picture
    // Position state, reset by a seek.
    REFERENCE_TIME dropBefore = 0;
    REFERENCE_TIME lastStart = 0;
    bool haveLast = false;
    REFERENCE_TIME videoEnd = 0;
    bool needKeyframe = false;
    bool readEnded = false;
    bool flushed = false;  // used by the probe only
    bool videoFlushed = false;
    bool audioFlushed = false;
    bool videoDrained = false;
    bool audioDrained = false;
    // Packets read for a stream whose output is full, so the other one never starves.
    std::deque<AVPacket*> pendingVideo;
    std::deque<AVPacket*> pendingAudio;
    size_t pendingBytes = 0;
    bool audioSynced = false;
    int64_t audioCursor = 0;  // output frames from stream time 0
    std::vector<int16_t> convert;

    ~State() {
        if (ff == nullptr) {
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
            }
            return;
        }
        DropPending();
        ff->av_frame_free(&frame);
        ff->av_packet_free(&packet);
        ff->swr_free(&swr);
        ff->av_channel_layout_uninit(&swrLayout);
        ff->avcodec_free_context(&video);
        ff->avcodec_free_context(&audio);
        ff->avformat_close_input(&format);
        if (io != nullptr) {
            ff->av_freep(&io->buffer);
            ff->avio_context_free(&io);
        }
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }

    REFERENCE_TIME StreamTime(int64_t ts, AVRational base) const {
        return ff->av_rescale_q(ts, base, kUnits) - origin;
    }

    void ResetPosition(REFERENCE_TIME t) {
        if (video != nullptr) {
            ff->avcodec_flush_buffers(video);
        }
        if (audio != nullptr) {
            ff->avcodec_flush_buffers(audio);
        }
        if (swr != nullptr) {
            ff->swr_init(swr);  // drops what the resampler held back
        }
        io->error = 0;
        io->eof_reached = 0;
        dropBefore = t;
        lastStart = 0;
        haveLast = false;
        videoEnd = t;
        needKeyframe = true;
        readEnded = false;
        flushed = false;
        videoFlushed = false;
        audioFlushed = false;
        videoDrained = false;
        audioDrained = false;
        DropPending();
        audioSynced = false;
        audioCursor = ff->av_rescale(t, kAudioRate, kUnitsPerSecond);
    }

    // A byte seek to 0 for the start; otherwise the keyframe search of the demuxer.
    bool RawSeek(REFERENCE_TIME from) {
        int ret = 0;
        if (from <= 0) {
            ret = ff->av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
        } else {
            const AVStream* s = format->streams[videoIndex];
            const int64_t ts = ff->av_rescale_q(from + origin, kUnits, s->time_base);
            ret = ff->av_seek_frame(format, videoIndex, ts, AVSEEK_FLAG_BACKWARD);
        }
        return ret >= 0;
    }

    void DropPending() {
        for (AVPacket*& p : pendingVideo) {
            ff->av_packet_free(&p);
        }
        for (AVPacket*& p : pendingAudio) {
            ff->av_packet_free(&p);
        }
        pendingVideo.clear();
        pendingAudio.clear();
        pendingBytes = 0;
    }

    // Feeds one decoder from its pending packets, or its end once reading has ended; false when
    // it has nothing to give.
    bool FeedPending(AVCodecContext* ctx, std::deque<AVPacket*>& pending, bool& ended) {
        if (!pending.empty()) {
            AVPacket* p = pending.front();
            pending.pop_front();
            pendingBytes -= static_cast<size_t>(p->size);
            ff->avcodec_send_packet(ctx, p);
            ff->av_packet_free(&p);
            return true;
        }
        if (readEnded && !ended) {
            ended = true;
            ff->avcodec_send_packet(ctx, nullptr);
            return true;
        }
        return false;
    }

    // Reads one packet: to its decoder when that side has room and nothing pending, else kept.
    // False once reading has ended (the end, a damaged file or an abort alike).
    bool ReadOne(bool videoRoom, bool audioRoom) {
        if (readEnded) {
            return false;
        }
        if (ff->av_read_frame(format, packet) < 0) {
            readEnded = true;
            return false;
        }
        const bool isVideo = packet->stream_index == videoIndex;
        const bool isAudio = audio != nullptr && packet->stream_index == audioIndex;
        if (isVideo || isAudio) {
            auto& pending = isVideo ? pendingVideo : pendingAudio;
            const bool room = isVideo ? videoRoom : audioRoom;
            if (room && pending.empty()) {
                ff->avcodec_send_packet(isVideo ? video : audio, packet);
            } else if (AVPacket* kept = ff->av_packet_clone(packet)) {
                pendingBytes += static_cast<size_t>(kept->size);
                pending.push_back(kept);
            }
        }
        ff->av_packet_unref(packet);
        return true;
    }

    // A decoded picture with its times, or false when the decoder wants input.
    bool TakePicture(VideoFrame& out) {
        int ret = 0;
        while ((ret = ff->avcodec_receive_frame(video, frame)) == 0) {
            if (needKeyframe && !frame->key_frame && frame->pict_type != AV_PICTURE_TYPE_I) {
                ff->av_frame_unref(frame);
                continue;
            }
            needKeyframe = false;
            const bool stamped = frame->best_effort_timestamp != AV_NOPTS_VALUE;
            REFERENCE_TIME start = stamped ? StreamTime(frame->best_effort_timestamp,
                                                        format->streams[videoIndex]->time_base)
                                           : dropBefore;
            if (haveLast && (!stamped || start <= lastStart)) {
                start = lastStart + duration;  // a missing or backward time stamp
            }
            haveLast = true;
            lastStart = start;
            const REFERENCE_TIME end = start + duration;
            videoEnd = std::max(videoEnd, end);
            if (end <= dropBefore) {
                ff->av_frame_unref(frame);
                continue;
            }
            out.frame.reset(ff->av_frame_clone(frame));
            out.start = start;
            out.end = end;
            ff->av_frame_unref(frame);
            return out.frame != nullptr;
        }
        // Once its end was sent, a decoder that gives nothing more has nothing more, whatever it
        // answers: a damaged stream can leave it in error rather than at its end.
        videoDrained = videoDrained || ret == AVERROR_EOF || videoFlushed;
        return false;
    }

    void Append(std::vector<int16_t>& out, const int16_t* samples, int64_t frames,
                int64_t startFrame) {
        if (!audioSynced) {
            audioSynced = true;
            if (startFrame > audioCursor) {
                // Sound that starts after the picture: silence until it does (at most 5 s).
                const int64_t gap = std::min<int64_t>(startFrame - audioCursor, 5 * kAudioRate);
                out.insert(out.end(), static_cast<size_t>(gap) * 2, 0);
                audioCursor += gap;
            } else if (startFrame < audioCursor) {
                const int64_t skip = std::min(audioCursor - startFrame, frames);
                samples += skip * 2;
                frames -= skip;
                if (frames == 0) {
                    audioSynced = false;
                    return;
                }
            }
        }
        out.insert(out.end(), samples, samples + frames * 2);
        audioCursor += frames;
    }

    // The frame's channel layout when its sound can be converted: samples and rate above 0, a
    // known sample format, a valid layout (an unspecified order gets the default one of its
    // count) and every plane present and as long as its sample count says. False to drop it.
    bool UsableSound(const AVFrame& f, AVChannelLayout& layout) const {
        if (f.nb_samples <= 0 || f.sample_rate <= 0 || f.extended_data == nullptr || f.format < 0 ||
            f.format >= AV_SAMPLE_FMT_NB) {
            return false;
        }
        const auto format = static_cast<AVSampleFormat>(f.format);
        const int channels = f.ch_layout.nb_channels;
        if (channels < 1 || channels > 64) {
            return false;
        }
        const int bytes = ff->av_get_bytes_per_sample(format);
        if (bytes <= 0) {
            return false;
        }
        const bool planar = ff->av_sample_fmt_is_planar(format) != 0;
        const int64_t plane = int64_t{f.nb_samples} * bytes * (planar ? 1 : channels);
        if (f.linesize[0] < plane) {
            return false;
        }
        for (int c = 0; c < (planar ? channels : 1); ++c) {
            if (f.extended_data[c] == nullptr) {
                return false;
            }
        }
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            ff->av_channel_layout_default(&layout, channels);
        } else if (ff->av_channel_layout_copy(&layout, &f.ch_layout) < 0) {
            return false;
        }
        if (ff->av_channel_layout_check(&layout) == 0 || layout.nb_channels != channels) {
            ff->av_channel_layout_uninit(&layout);
            return false;
        }
        return true;
    }

    // The resampler set up for the frame's parameters unless it already is; false when it
    // cannot be (the frame is then dropped).
    bool FollowSound(const AVFrame& f, AVChannelLayout& layout) {
        if (swr != nullptr && f.format == swrFormat && f.sample_rate == swrRate &&
            ff->av_channel_layout_compare(&layout, &swrLayout) == 0) {
            ff->av_channel_layout_uninit(&layout);
            return true;
        }
        ff->swr_free(&swr);
        ff->av_channel_layout_uninit(&swrLayout);
        swrFormat = -1;
        swrRate = 0;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (ff->swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kAudioRate, &layout,
                                    static_cast<AVSampleFormat>(f.format), f.sample_rate, 0,
                                    nullptr) < 0 ||
            ff->swr_init(swr) < 0) {
            ff->swr_free(&swr);
            ff->av_channel_layout_uninit(&layout);
            return false;
        }
        swrLayout = layout;  // the resampler keeps the layout's own copy; this one is ours now
        layout = AVChannelLayout{};
        swrFormat = f.format;
        swrRate = f.sample_rate;
        return true;
    }

    // Converted sound appended to out, or false when the decoder wants input.
    bool TakeSound(std::vector<int16_t>& out) {
        bool any = false;
        int ret = 0;
        while ((ret = ff->avcodec_receive_frame(audio, frame)) == 0) {
            AVChannelLayout layout{};
            if (!UsableSound(*frame, layout) || !FollowSound(*frame, layout)) {
                ff->av_frame_unref(frame);
                continue;
            }
            const int room = ff->swr_get_out_samples(swr, frame->nb_samples);
            if (room < 0) {
                ff->av_frame_unref(frame);
                continue;
            }
            convert.resize(static_cast<size_t>(room) * 2 + 64);
            uint8_t* dst = reinterpret_cast<uint8_t*>(convert.data());
            const int made = ff->swr_convert(swr, &dst, static_cast<int>(convert.size() / 2),
                                             const_cast<const uint8_t**>(frame->extended_data),
                                             frame->nb_samples);
            int64_t startFrame = audioCursor;
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                const REFERENCE_TIME t = StreamTime(frame->best_effort_timestamp,
                                                    format->streams[audioIndex]->time_base);
                startFrame = ff->av_rescale(t, kAudioRate, kUnitsPerSecond);
            }
            ff->av_frame_unref(frame);
            if (made > 0) {
                const size_t before = out.size();
                Append(out, convert.data(), made, startFrame);
                any = any || out.size() > before;
            }
        }
        audioDrained = audioDrained || ret == AVERROR_EOF || audioFlushed;
        return any;
    }

    // The first picture's stream time from the current position, with sound packets skipped.
    std::optional<REFERENCE_TIME> ProbeFirstPicture() {
        for (int packets = 0; packets < 4096; ++packets) {
            while (ff->avcodec_receive_frame(video, frame) == 0) {
                if (!frame->key_frame && frame->pict_type != AV_PICTURE_TYPE_I) {
                    ff->av_frame_unref(frame);
                    continue;
                }
                const int64_t ts = frame->best_effort_timestamp;
                ff->av_frame_unref(frame);
                if (ts == AV_NOPTS_VALUE) {
                    return std::nullopt;
                }
                return ff->av_rescale_q(ts, format->streams[videoIndex]->time_base, kUnits);
            }
            const int ret = ff->av_read_frame(format, packet);
            if (ret < 0) {
                if (flushed) {
                    return std::nullopt;
                }
                flushed = true;
                ff->avcodec_send_packet(video, nullptr);
                continue;
            }
            if (packet->stream_index == videoIndex) {
                ff->avcodec_send_packet(video, packet);
            }
            ff->av_packet_unref(packet);
        }
        return std::nullopt;
    }
};

MovieSource::MovieSource() : s_(std::make_unique<State>()) {}
MovieSource::~MovieSource() = default;

int MovieSource::Width() const {
    return s_->width;
}
int MovieSource::Height() const {
    return s_->height;
}
bool MovieSource::HasAudio() const {
    return s_->audio != nullptr;
}
REFERENCE_TIME MovieSource::StatedLength() const {
    const AVFormatContext* f = s_->format;
    if (s_->ff == nullptr || f == nullptr || f->duration <= 0 || f->duration == AV_NOPTS_VALUE) {
        return 0;
    }
    return s_->ff->av_rescale_q(f->duration, AVRational{1, AV_TIME_BASE}, kUnits);
}

REFERENCE_TIME MovieSource::VideoEnd() const {
    return s_->videoEnd;
}
REFERENCE_TIME MovieSource::AudioEnd() const {
    const FfmpegLibrary* ff = s_->ff;
    if (ff == nullptr) {
        return 0;
    }
    return ff->av_rescale(s_->audioCursor, kUnitsPerSecond, kAudioRate);
}

HRESULT MovieSource::Open(const char* name, const std::atomic<bool>* stop) {
    State& s = *s_;
    s.file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.file == INVALID_HANDLE_VALUE) {
        return VFW_E_NOT_FOUND;
    }
    const FfmpegLibrary* ff = OpenFfmpeg();
    if (ff == nullptr) {
        return VFW_E_CANNOT_RENDER;
    }
    s.ff = ff;
    InstallLog(ff);
    auto* buffer = static_cast<unsigned char*>(ff->av_malloc(kIoBufferBytes));
    s.io = buffer != nullptr ? ff->avio_alloc_context(buffer, kIoBufferBytes, 0, s.file, ReadPacket,
                                                      nullptr, SeekFile)
                             : nullptr;
    s.format = ff->avformat_alloc_context();
    s.packet = ff->av_packet_alloc();
    s.frame = ff->av_frame_alloc();
    if (s.io == nullptr) {
        ff->av_free(buffer);
    }
    if (s.io == nullptr || s.format == nullptr || s.packet == nullptr || s.frame == nullptr) {
        return E_OUTOFMEMORY;
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->format_whitelist = ff->av_strdup("mpeg,mpegvideo,avi,asf");
    s.format->io_open = RefuseNestedOpen;
    s.format->interrupt_callback.callback = Interrupted;
    s.format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(stop);
    if (ff->avformat_open_input(&s.format, nullptr, nullptr, nullptr) < 0) {
        return VFW_E_UNSUPPORTED_STREAM;  // the context was freed; the I/O context is ours
    }
    if (ff->avformat_find_stream_info(s.format, nullptr) < 0) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    s.videoIndex = ff->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.videoIndex >= 0) {
        const AVCodecParameters* p = s.format->streams[s.videoIndex]->codecpar;
        if (p->width >= 1 && p->width <= kMaxSide && p->height >= 1 && p->height <= kMaxSide) {
            s.video = OpenDecoder(ff, s.format->streams[s.videoIndex]);
            s.width = p->width;
            s.height = p->height;
        }
    }
    if (s.video == nullptr) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    s.audioIndex =
        ff->av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, s.videoIndex, nullptr, 0);
    if (s.audioIndex >= 0) {
        s.audio = OpenDecoder(ff, s.format->streams[s.audioIndex]);  // absent when it does not open
    }
    if (s.audio == nullptr) {
        s.audioIndex = -1;
    }
    const AVStream* vs = s.format->streams[s.videoIndex];
    AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = AVRational{25, 1};
    }
    s.duration = std::max<REFERENCE_TIME>(ff->av_rescale_q(1, av_inv_q(rate), kUnits), 1);
    // A movie whose first picture does not decode is refused here rather than played black.
    s.origin = 0;
    const std::optional<REFERENCE_TIME> first = s.ProbeFirstPicture();
    if (!first) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    s.origin = *first;
    if (!s.RawSeek(0)) {
        return VFW_E_UNSUPPORTED_STREAM;
    }
    s.ResetPosition(0);
    return S_OK;
}

MovieSource::Got MovieSource::Next(VideoFrame& video, std::vector<int16_t>& audio, bool videoRoom,
                                   bool audioRoom) {
    State& s = *s_;
    constexpr size_t kPendingBytes = 64u << 20;
    for (;;) {
        if (videoRoom) {
            if (s.TakePicture(video)) {
                return Got::Video;
            }
            if (s.FeedPending(s.video, s.pendingVideo, s.videoFlushed)) {
                continue;
            }
        }
        if (s.audio != nullptr && audioRoom) {
            if (s.TakeSound(audio)) {
                return Got::Audio;
            }
            if (s.FeedPending(s.audio, s.pendingAudio, s.audioFlushed)) {
                continue;
            }
        }
        if (!s.readEnded) {
            if ((!videoRoom && !audioRoom) || s.pendingBytes > kPendingBytes) {
                return Got::Blocked;
            }
            s.ReadOne(videoRoom, audioRoom);
            continue;
        }
        // Reading has ended: the rest is what the decoders and the resampler still hold.
        if (s.audio != nullptr && audioRoom && s.audioDrained && s.swr != nullptr &&
            s.audioSynced) {
            s.convert.resize(4096 * 2);
            uint8_t* dst = reinterpret_cast<uint8_t*>(s.convert.data());
            const int made = s.ff->swr_convert(s.swr, &dst, 4096, nullptr, 0);
            if (made > 0) {
                s.Append(audio, s.convert.data(), made, s.audioCursor);
                return Got::Audio;
            }
        }
        const bool videoDone = s.videoDrained;
        const bool audioDone = s.audio == nullptr || s.audioDrained;
        if (videoDone && audioDone) {
            return Got::End;
        }
        return Got::Blocked;
    }
}

HRESULT MovieSource::Seek(REFERENCE_TIME t) {
    State& s = *s_;
    t = std::max<REFERENCE_TIME>(t, 0);
    // The demuxer's search can land after the keyframe that holds t: step back until the first
    // keyframe found lies at or before t, else start from the beginning.
    const REFERENCE_TIME backs[] = {kUnitsPerSecond / 2, 2 * kUnitsPerSecond, 6 * kUnitsPerSecond};
    for (REFERENCE_TIME back : backs) {
        const REFERENCE_TIME from = t - back;
        if (from <= 0) {
            break;
        }
        if (!s.RawSeek(from)) {
            continue;
        }
        s.ResetPosition(t);
        const std::optional<REFERENCE_TIME> first = s.ProbeFirstPicture();
        if (first && *first - s.origin <= t && s.RawSeek(from)) {
            s.ResetPosition(t);
            return S_OK;
        }
    }
    if (!s.RawSeek(0)) {
        return E_FAIL;
    }
    s.ResetPosition(t);
    return S_OK;
}

FrameConverter::~FrameConverter() {
    if (sws_ != nullptr) {
        OpenFfmpeg()->sws_freeContext(sws_);
    }
}

// A frame to convert exists only once a source has loaded FFmpeg.
bool FrameConverter::Convert(const AVFrame& frame, uint8_t* bits, int pitch) {
    const FfmpegLibrary* ff = OpenFfmpeg();
    if (frame.width < 1 || frame.width > kMaxSide || frame.height < 1 || frame.height > kMaxSide ||
        frame.data[0] == nullptr) {
        return false;  // nothing a damaged stream's picture could be scaled from
    }
    sws_ = ff->sws_getCachedContext(
        sws_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width_, height_,
        AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) {
        return false;
    }
    uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
    int dstPitch[4] = {pitch, 0, 0, 0};
    return ff->sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, dst, dstPitch) > 0;
}

}  // namespace plat::dshow
