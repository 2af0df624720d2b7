// PNG output with every setting fixed, so the bytes depend on the pixels alone.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "demo/art/art.h"

namespace art {

namespace {

// Owns both libpng handles, so each return in Encode frees them. The destroy call accepts null
// handles, which covers a failed create.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

bool Encode(const Picture& picture, std::FILE* file) {
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (w.png == nullptr) {
        return false;
    }
    w.info = png_create_info_struct(w.png);
    if (w.info == nullptr) {
        return false;
    }
    // libpng reports an error by jumping back here with a nonzero value. Nothing with a destructor
    // is created below this line, because the jump would skip it.
    if (setjmp(png_jmpbuf(w.png)) != 0) {
        return false;
    }
    png_init_io(w.png, file);
    png_set_compression_level(w.png, 6);
    png_set_compression_strategy(w.png, 0);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(w.png, w.info);
    for (int row = 0; row < picture.height; ++row) {
        // The size_t cast comes first so the offset is not computed in int. At width 320, row 2
        // starts at byte 2560.
        png_write_row(w.png, picture.rgba.data() + static_cast<size_t>(row) * picture.width * 4);
    }
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

// Writes to a temporary name and renames it only once complete, so a failed write leaves an
// existing picture at the path as it was.
bool WritePng(const Picture& picture, const std::string& path, std::string& error) {
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) {
        // A failure here is not reported by itself; it surfaces when the file cannot be opened.
        std::filesystem::create_directories(target.parent_path(), ec);
    }
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": cannot create the picture";
        return false;
    }
    const bool encoded = Encode(picture, file);
    // Closing flushes buffered data, so a full disk may show up only now. It runs even after a
    // failed encode.
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !closed) {
        std::remove(temporary.c_str());
        error = path + ": writing the picture failed";
        return false;
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::remove(temporary.c_str());
        error = path + ": cannot put the picture in place";
        return false;
    }
    return true;
}

}  // namespace art
