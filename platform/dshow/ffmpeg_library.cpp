#include "platform/dshow/ffmpeg_library.h"

#include <dlfcn.h>

#include <string>

#include "platform/core/debug_out.h"

namespace plat::dshow {
namespace {

// The sonames of the versions the headers describe: a library of another major version has
// other structure layouts, so it is not taken.
#define VELMORA_SONAME(stem, major) "lib" stem ".so." AV_STRINGIFY(major)
constexpr const char* kAvutil = VELMORA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = VELMORA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = VELMORA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kSwresample = VELMORA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
constexpr const char* kSwscale = VELMORA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR);
#undef VELMORA_SONAME

void Say(const std::string& what) {
    OutputDebugStringA(("movie: " + what +
                        "; movies do not play until FFmpeg's libraries are installed "
                        "(scripts/setup)\n")
                           .c_str());
}

// One library, kept open to the end of the process: FFmpeg is not made to be unloaded.
class Library {
public:
    explicit Library(const char* soname) : soname_(soname) {
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = ::dlerror();
            Say(std::string(soname) + " does not load (" + (why != nullptr ? why : "") + ")");
        }
    }
    bool Opened() const { return handle_ != nullptr; }

    // False, with the line said, when the library lacks the function.
    template <typename Function>
    bool Find(const char* name, Function& out) const {
        out = reinterpret_cast<Function>(::dlsym(handle_, name));
        if (out == nullptr) {
            Say(std::string(soname_) + " has no " + name);
        }
        return out != nullptr;
    }

private:
    const char* soname_;
    void* handle_ = nullptr;  // not owned: never closed
};

bool Load(FfmpegLibrary& f) {
    const Library avutil(kAvutil);
    const Library swresample(kSwresample);
    const Library swscale(kSwscale);
    const Library avcodec(kAvcodec);
    const Library avformat(kAvformat);
    if (!avutil.Opened() || !swresample.Opened() || !swscale.Opened() || !avcodec.Opened() ||
        !avformat.Opened()) {
        return false;
    }
    return avutil.Find("av_log_set_level", f.av_log_set_level) &&
           avutil.Find("av_log_set_callback", f.av_log_set_callback) &&
           avutil.Find("av_frame_alloc", f.av_frame_alloc) &&
           avutil.Find("av_frame_free", f.av_frame_free) &&
           avutil.Find("av_frame_unref", f.av_frame_unref) &&
           avutil.Find("av_frame_clone", f.av_frame_clone) &&
           avutil.Find("av_rescale", f.av_rescale) && avutil.Find("av_rescale_q", f.av_rescale_q) &&
           avutil.Find("av_malloc", f.av_malloc) && avutil.Find("av_free", f.av_free) &&
           avutil.Find("av_freep", f.av_freep) && avutil.Find("av_strdup", f.av_strdup) &&
           avcodec.Find("avcodec_find_decoder", f.avcodec_find_decoder) &&
           avcodec.Find("avcodec_alloc_context3", f.avcodec_alloc_context3) &&
           avcodec.Find("avcodec_parameters_to_context", f.avcodec_parameters_to_context) &&
           avcodec.Find("avcodec_open2", f.avcodec_open2) &&
           avcodec.Find("avcodec_free_context", f.avcodec_free_context) &&
           avcodec.Find("avcodec_flush_buffers", f.avcodec_flush_buffers) &&
           avcodec.Find("avcodec_send_packet", f.avcodec_send_packet) &&
           avcodec.Find("avcodec_receive_frame", f.avcodec_receive_frame) &&
           avcodec.Find("av_packet_alloc", f.av_packet_alloc) &&
           avcodec.Find("av_packet_free", f.av_packet_free) &&
           avcodec.Find("av_packet_clone", f.av_packet_clone) &&
           avcodec.Find("av_packet_unref", f.av_packet_unref) &&
           avformat.Find("avio_alloc_context", f.avio_alloc_context) &&
           avformat.Find("avio_context_free", f.avio_context_free) &&
           avformat.Find("avformat_alloc_context", f.avformat_alloc_context) &&
           avformat.Find("avformat_open_input", f.avformat_open_input) &&
           avformat.Find("avformat_find_stream_info", f.avformat_find_stream_info) &&
           avformat.Find("avformat_close_input", f.avformat_close_input) &&
           avformat.Find("av_find_best_stream", f.av_find_best_stream) &&
           avformat.Find("av_seek_frame", f.av_seek_frame) &&
           avformat.Find("av_read_frame", f.av_read_frame) &&
           swresample.Find("swr_alloc_set_opts2", f.swr_alloc_set_opts2) &&
           swresample.Find("swr_init", f.swr_init) && swresample.Find("swr_free", f.swr_free) &&
           swresample.Find("swr_convert", f.swr_convert) &&
           swresample.Find("swr_get_out_samples", f.swr_get_out_samples) &&
           swscale.Find("sws_getCachedContext", f.sws_getCachedContext) &&
           swscale.Find("sws_freeContext", f.sws_freeContext) &&
           swscale.Find("sws_scale", f.sws_scale);
}

}  // namespace

const FfmpegLibrary* OpenFfmpeg() {
    static const FfmpegLibrary* const loaded = [] {
        static FfmpegLibrary library;
        return Load(library) ? &library : nullptr;
    }();
    return loaded;
}

}  // namespace plat::dshow
