/*
 * Fills one table of function pointers from five FFmpeg libraries opened at run time, so callers
 * reach FFmpeg through the table. OpenFfmpeg runs Load once, Load opens the libraries through
 * Library and has it look up each function by name, and the outcome is kept for the rest of the
 * process. One missing library or function makes the whole result null, so a partly filled table
 * is never handed out.
 */
#include "platform/dshow/ffmpeg_library.h"

#include <dlfcn.h>

#include <string>

#include "platform/core/debug_out.h"

namespace plat::dshow {
namespace {

// The sonames of the versions the headers describe: a library of another major version has
// other structure layouts, so it is not taken.
#define VELMORA_SONAME(stem, major) "lib" stem ".so." AV_STRINGIFY(major)
// AV_STRINGIFY expands its argument before quoting it, so a header major of 59 would give
// "libavutil.so.59".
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
        // RTLD_NOW resolves the library's undefined functions here, so a broken dependency fails
        // at opening and not at a call in mid-movie. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded later.
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            // dlerror may return null, which must not be added to a std::string.
            const char* why = ::dlerror();
            Say(std::string(soname) + " does not load (" + (why != nullptr ? why : "") + ")");
        }
    }
    bool Opened() const { return handle_ != nullptr; }

    // False, with the line said, when the library lacks the function.
    template <typename Function>
    bool Find(const char* name, Function& out) const {
        // Needs an open handle: dlsym can treat a null one as a search of the whole process. The
        // cast takes its type from the table's member, and nothing checks it against the library.
        out = reinterpret_cast<Function>(::dlsym(handle_, name));
        if (out == nullptr) {
            Say(std::string(soname_) + " has no " + name);
        }
        return out != nullptr;
    }

private:
    // Only the pointer is kept, so the name must outlive the object; Load passes string literals.
    const char* soname_;
    void* handle_ = nullptr;  // not owned: never closed
};

// All five are tried before the check, so each one that fails gets its own line. The Library
// objects end with this call, but their handles stay open and the found pointers stay valid.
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
// Each function found under its own name, into the table's member of that name.
#define FIND(library, function) library.Find(#function, f.function)
    // FIND(avutil, av_free) becomes avutil.Find("av_free", f.av_free). The chain stops at the
    // first missing function, leaving later members null. A member added to the table needs an
    // entry here too, or it stays null while Load still succeeds.
    return FIND(avutil, av_log_set_level) && FIND(avutil, av_log_set_callback) &&
           FIND(avutil, av_frame_alloc) && FIND(avutil, av_frame_free) &&
           FIND(avutil, av_frame_unref) && FIND(avutil, av_frame_clone) &&
           FIND(avutil, av_rescale) && FIND(avutil, av_rescale_q) && FIND(avutil, av_malloc) &&
           FIND(avutil, av_free) && FIND(avutil, av_freep) && FIND(avutil, av_strdup) &&
           FIND(avutil, av_channel_layout_check) && FIND(avutil, av_channel_layout_compare) &&
           FIND(avutil, av_channel_layout_copy) && FIND(avutil, av_channel_layout_default) &&
           FIND(avutil, av_channel_layout_uninit) && FIND(avutil, av_get_bytes_per_sample) &&
           FIND(avutil, av_sample_fmt_is_planar) && FIND(avcodec, avcodec_find_decoder) &&
           FIND(avcodec, avcodec_alloc_context3) && FIND(avcodec, avcodec_parameters_to_context) &&
           FIND(avcodec, avcodec_open2) && FIND(avcodec, avcodec_free_context) &&
           FIND(avcodec, avcodec_flush_buffers) && FIND(avcodec, avcodec_send_packet) &&
           FIND(avcodec, avcodec_receive_frame) && FIND(avcodec, av_packet_alloc) &&
           FIND(avcodec, av_packet_free) && FIND(avcodec, av_packet_clone) &&
           FIND(avcodec, av_packet_unref) && FIND(avformat, avio_alloc_context) &&
           FIND(avformat, avio_context_free) && FIND(avformat, avformat_alloc_context) &&
           FIND(avformat, avformat_open_input) && FIND(avformat, avformat_find_stream_info) &&
           FIND(avformat, avformat_close_input) && FIND(avformat, av_find_best_stream) &&
           FIND(avformat, av_seek_frame) && FIND(avformat, av_read_frame) &&
           FIND(swresample, swr_alloc_set_opts2) && FIND(swresample, swr_init) &&
           FIND(swresample, swr_free) && FIND(swresample, swr_convert) &&
           FIND(swresample, swr_get_out_samples) && FIND(swscale, sws_getCachedContext) &&
           FIND(swscale, sws_freeContext) && FIND(swscale, sws_scale);
#undef FIND
}

}  // namespace

const FfmpegLibrary* OpenFfmpeg() {
    // The static's initializer runs once, and other threads calling meanwhile wait for it. A null
    // result is kept as well, so libraries installed later are found only after a restart.
    static const FfmpegLibrary* const loaded = [] {
        static FfmpegLibrary library;
        return Load(library) ? &library : nullptr;
    }();
    return loaded;
}

}  // namespace plat::dshow
