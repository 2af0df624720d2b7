// D3DX textures from PNG and PNG saves, on libpng. Decoding checks the header's size against
// the texture limit before anything is allocated, and every libpng error ends in a code.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3dx9.h"
#include "platform/fs/file_api.h"
#include "platform/fs/path.h"

namespace plat {

namespace {

// Turns PNG bytes into A8R8G8B8 textures and surfaces back into PNG files. Loading goes through
// PngReader: Open parses the header, MakeTexture creates a texture of that size, and ReadRows
// decodes into its pixels, so the source bytes must stay alive until then. Saving copies the
// texels under the device lock, encodes the copy in memory and hands the finished bytes to
// SaveWholeFile. libpng errors leave by longjmp, so each step function sets a return point before
// its other libpng calls.
constexpr uint32_t kMaxSide = 4096;
constexpr DWORD kMaxFileBytes = 256u << 20;

// A borrowed view of the compressed bytes. pos never exceeds size, so size - pos cannot wrap.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// libpng expects exactly count bytes or an error. png_error does not return, so a short source
// never reaches the copy.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->size - reader->pos < count)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->pos, count);
    reader->pos += count;
}

void QuietWarning(png_structp, png_const_charp) {}

// libpng requires an error handler that does not return. The jump lands at the latest setjmp on
// this png, which then yields 1 and makes the step return false.
void FailError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// A PNG read up to its pixel rows, with the transforms to A8R8G8B8 set.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;
};

// Owns the libpng read structures.
struct ReadHandle {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Copes with a half-built handle: info is passed only if it was created, and libpng ignores a
    // null png.
    ~ReadHandle() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Each step sets its own return point for libpng's errors; what must survive a longjmp lives in
// the caller's objects.
bool ReadHeaderSteps(ReadHandle& handle, MemoryReader& reader, PngHeader& out) {
    png_structp png = handle.png;
    png_infop info = handle.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &reader, ReadFromMemory);
    // Every chunk's CRC already checks the stored bytes; the compressed stream's own sum would
    // check them again in a pass over the whole decoded picture.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    // A width or height above 4096 makes png_read_info itself fail, before any row memory exists.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // Taken from the file's own colour type, before the transforms below. A palette picture with a
    // tRNS chunk counts as having alpha.
    out.hasAlpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    // Keeps the high byte of each sample: 0x1234 becomes 0x12.
    if (depth == 16)
        png_set_strip_16(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    // Three-channel rows get a fourth, opaque byte: 1, 2, 3 ends as 0xFF010203.
    if (!out.hasAlpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);  // memory order B, G, R, A is A8R8G8B8 on a little-endian machine
    png_set_interlace_handling(png);
    // Must follow the transform calls above, since it works out the output row layout that
    // png_get_rowbytes reports.
    png_read_update_info(png, info);
    // ReadRowsSteps spaces its row pointers width texels apart, so a row must be exactly width * 4
    // bytes, 1200 for a width of 300; a longer one would run into the next.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        return false;
    out.width = width;
    out.height = height;
    return true;
}

// The rows, packed, into pixels (width x height).
bool ReadRowsSteps(ReadHandle& handle, const PngHeader& header, uint32_t* pixels,
                   std::vector<png_bytep>& rows) {
    png_structp png = handle.png;
    // The return point set in ReadHeaderSteps died with that call, so this one replaces it.
    if (setjmp(png_jmpbuf(png)))
        return false;
    rows.resize(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) {
        rows[y] = reinterpret_cast<png_bytep>(pixels + static_cast<size_t>(y) * header.width);
    }
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(png, nullptr);
    return true;
}

// A PNG being decoded: the header first, so the texture can be made at its size, then the rows
// straight into the texture.
class PngReader {
public:
    // False when the bytes are no PNG this decoder takes.
    bool Open(const uint8_t* data, size_t size) {
        if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0)
            return false;
        handle_.png =
            png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailError, QuietWarning);
        if (handle_.png == nullptr)
            return false;
        handle_.info = png_create_info_struct(handle_.png);
        if (handle_.info == nullptr)
            return false;
        // libpng keeps a pointer to reader_, and ReadRows continues from the position the header
        // left, so it is a member and not a local.
        reader_ = MemoryReader{data, size, 0};
        return ReadHeaderSteps(handle_, reader_, header_);
    }
    const PngHeader& Header() const { return header_; }
    // Only after Open has returned true, and once: the compressed stream is read forwards.
    bool ReadRows(uint32_t* pixels) { return ReadRowsSteps(handle_, header_, pixels, rows_); }

private:
    ReadHandle handle_;
    MemoryReader reader_{nullptr, 0, 0};
    PngHeader header_;
    std::vector<png_bytep> rows_;
};

// The texture at the PNG's size, its rows decoded into it. The texture is new and known to no
// one else until returned, so the decode needs no device lock.
HRESULT MakeTexture(IDirect3DDevice9* device, PngReader& png, D3DPOOL pool,
                    IDirect3DTexture9** texture) {
    const PngHeader& header = png.Header();
    IDirect3DTexture9* created = nullptr;
    HRESULT hr = device->CreateTexture(header.width, header.height, 1, 0, D3DFMT_A8R8G8B8, pool,
                                       &created, nullptr);
    if (FAILED(hr))
        return hr;
    // Filled directly: a DEFAULT-pool texture cannot be locked but may still be loaded.
    auto* impl = static_cast<TextureImpl*>(created);
    SurfaceImpl* level = impl->Level0();
    level->backed = level->Whole();  // a new texture: nothing is pending on it
    // The rows may fail after a good header. The new texture is then released, and the caller's
    // pointer stays null as both callers set it.
    if (!png.ReadRows(level->pixels.get())) {
        created->Release();
        return D3DXERR_INVALIDDATA;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(impl->device->Lock());
        level->MarkWritten(level->Whole());
    }
    *texture = created;
    return D3D_OK;
}

bool ReadWholeFile(LPCSTR file, std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(h, &high);
    // The size comes in two halves, so high must be 0: a file of 4 GiB plus 10 bytes would
    // otherwise pass as 10 bytes.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxFileBytes;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        // An empty file counts as read and is refused later by Open; a short read counts as a
        // failure.
        ok = size == 0 || (ReadFile(h, bytes.data(), size, &read, nullptr) && read == size);
    }
    CloseHandle(h);
    return ok;
}

struct Encoded {
    std::vector<uint8_t> bytes;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<Encoded*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + count);
}

void FlushNothing(png_structp) {}

struct WriteHandle {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteHandle() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

bool EncodeSteps(WriteHandle& handle, Encoded& out, std::vector<png_bytep>& rows, uint32_t width,
                 bool alpha) {
    png_structp png = handle.png;
    png_infop info = handle.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
    // Thumbnails are written while the player waits: speed over size.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width, static_cast<png_uint_32>(rows.size()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // These transforms change the rows, not the stored header, and come after png_write_info,
    // which sets the colour type that png_set_filler looks at. Without alpha, the filler call
    // drops the fourth byte of each texel.
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

HRESULT SavePng(LPCSTR file, SurfaceImpl* surface, const Box& box) {
    if (file == nullptr || surface == nullptr || surface->IsDepth())
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> copy;
    {
        // The lock covers only the copy. Encoding and writing the file work on that copy, so the
        // device is free meanwhile.
        std::lock_guard<std::recursive_mutex> guard(surface->device->Lock());
        if (!surface->ReadsAsMemory(box))
            surface->device->Back(*surface, box);
        surface->device->Flush();
        // x1 and y1 are exclusive: the box 1, 1, 4, 3 gives 3 x 2, or 6 texels.
        copy.resize(static_cast<size_t>(box.x1 - box.x0) * (box.y1 - box.y0));
        for (int y = box.y0; y < box.y1; ++y) {
            // Source rows lie surface->width texels apart, copied rows only the box's width. With
            // that box in a surface 5 wide, the first row starts at texel 1 * 5 + 1 = 6.
            std::memcpy(copy.data() + static_cast<size_t>(y - box.y0) * (box.x1 - box.x0),
                        surface->pixels.get() + static_cast<size_t>(y) * surface->width + box.x0,
                        static_cast<size_t>(box.x1 - box.x0) * sizeof(uint32_t));
        }
    }
    const uint32_t width = static_cast<uint32_t>(box.x1 - box.x0);
    std::vector<png_bytep> rows(static_cast<size_t>(box.y1 - box.y0));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = reinterpret_cast<png_bytep>(copy.data() + y * width);
    // The whole PNG is built in memory first, so a failed encode never touches the file.
    Encoded encoded;
    WriteHandle handle;
    handle.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailError, QuietWarning);
    if (handle.png == nullptr)
        return E_OUTOFMEMORY;
    handle.info = png_create_info_struct(handle.png);
    if (handle.info == nullptr)
        return E_OUTOFMEMORY;
    if (!EncodeSteps(handle, encoded, rows, width, surface->HasAlpha()))
        return E_FAIL;
    if (SaveWholeFile(file, encoded.bytes.data(), static_cast<DWORD>(encoded.bytes.size())) !=
        SaveResult::Ok) {
        return E_FAIL;
    }
    return D3D_OK;
}

// Nothing here scales pictures, so a requested side passes only as a default, as 0 or as the exact
// size: for 300, 300 passes and 512 does not.
bool NaturalSize(UINT requested, uint32_t natural) {
    return requested == D3DX_DEFAULT || requested == D3DX_DEFAULT_NONPOW2 || requested == 0 ||
           requested == natural;
}

}  // namespace

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size,
                                          IDirect3DTexture9** texture) {
    if (device == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    PngReader png;
    if (!png.Open(static_cast<const uint8_t*>(data), size))
        return D3DXERR_INVALIDDATA;
    return MakeTexture(device, png, D3DPOOL_MANAGED, texture);
}

// The two filter arguments and the palette are ignored, while a usage, colour key or format that
// does not match what is made here is refused.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD, DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY*, IDirect3DTexture9** texture) {
    if (device == nullptr || texture == nullptr || file == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (usage != 0 || colorKey != 0 || (format != D3DFMT_UNKNOWN && format != D3DFMT_A8R8G8B8)) {
        return InvalidCall("D3DXCreateTextureFromFileExA options");
    }
    // All three accepted values give one level, because MakeTexture creates just that.
    if (mipLevels != 0 && mipLevels != 1 && mipLevels != D3DX_DEFAULT)
        return InvalidCall("mip levels");
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, bytes))
        return D3DERR_NOTAVAILABLE;
    PngReader png;
    if (!png.Open(bytes.data(), bytes.size()))
        return D3DXERR_INVALIDDATA;
    const PngHeader& header = png.Header();
    if (!NaturalSize(width, header.width) || !NaturalSize(height, header.height))
        return InvalidCall("resizing");
    const HRESULT hr = MakeTexture(device, png, pool, texture);
    if (SUCCEEDED(hr) && info != nullptr) {
        *info = D3DXIMAGE_INFO{};
        info->Width = header.width;
        info->Height = header.height;
        // Describes the file, not the texture, which is A8R8G8B8 in both cases.
        info->Format = header.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        info->ImageFileFormat = D3DXIFF_PNG;
    }
    return hr;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    // Direct3D's CreateTexture takes 0 as the request for a full mip chain.
    if (mipLevels == D3DX_DEFAULT)
        mipLevels = 0;
    if (format == D3DFMT_UNKNOWN)
        format = D3DFMT_A8R8G8B8;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXSaveTextureToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DBaseTexture9* texture, const PALETTEENTRY*) {
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    if (format != D3DXIFF_PNG)
        return InvalidCall("image format");
    SurfaceImpl* level = static_cast<TextureImpl*>(texture)->Level0();
    return SavePng(file, level, level->Whole());
}

HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY*, const RECT* rect) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    if (format != D3DXIFF_PNG)
        return InvalidCall("image format");
    auto* impl = static_cast<SurfaceImpl*>(surface);
    Box box = impl->Whole();
    if (rect != nullptr) {
        box = Box{rect->left, rect->top, rect->right, rect->bottom};
        // SavePng copies with plain pointer arithmetic, so a rectangle outside the surface has to
        // be stopped here. Right and bottom may equal the width and height.
        if (box.Empty() || box.x0 < 0 || box.y0 < 0 || box.x1 > static_cast<int>(impl->width) ||
            box.y1 > static_cast<int>(impl->height)) {
            return D3DERR_INVALIDCALL;
        }
    }
    return SavePng(file, impl, box);
}

}  // namespace plat
