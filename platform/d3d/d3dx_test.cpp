// D3DX: PNG decoding of every colour type, saves and their round trips, damaged files, and
// the matrix and quaternion helpers.
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/d3d/d3dx9.h"
#include "platform/d3d/testing/d3d_test_support.h"

namespace plat {
namespace {

// Builds small PNGs with libpng itself, loads them through the D3DX functions and compares the
// texels with known values. A PngCase holds a picture's raw rows next to its expected texels;
// Encode turns it into file bytes, and Texels reads back what a texture holds. The fixture adds a
// temporary folder to D3DTest for the tests that go through files. The matrix and quaternion test
// uses no fixture and stands alone.
struct PngCase {
    const char* name;
    uint32_t width, height;
    int colourType;
    int bitDepth;
    bool interlace;
    std::vector<uint8_t> raw;  // packed rows as libpng takes them
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;
    std::vector<uint32_t> expected;  // A8R8G8B8
};

void Append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Returns an empty vector when libpng fails, which callers can assert on. The height must not be
// 0, as it divides the size of raw to get the row length.
std::vector<uint8_t> Encode(const PngCase& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trns.empty())
        png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
    png_write_info(png, info);
    // Derived from the data, so it fits any depth and channel count: 3 x 5 in RGB gives 45 / 5 = 9
    // bytes a row.
    const size_t stride = s.raw.size() / s.height;
    std::vector<png_bytep> rows(s.height);
    for (uint32_t y = 0; y < s.height; ++y)
        rows[y] = const_cast<png_bytep>(s.raw.data() + y * stride);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

class D3DX : public D3DTest {
protected:
    void SetUp() override {
        D3DTest::SetUp();
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and
        // folder is copied from it afterwards.
        char pattern[] = "/tmp/velmora-d3dx-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        D3DTest::TearDown();
    }

    std::vector<uint32_t> Texels(IDirect3DTexture9* tex) {
        IDirect3DSurface9* s = nullptr;
        tex->GetSurfaceLevel(0, &s);
        auto px = Read(s);
        s->Release();
        return px;
    }

    std::string folder;
};

TEST_F(D3DX, DecodesEveryColourTypeToA8R8G8B8) {
    // Raw bytes are in R, G, B, A order and expected values are 0xAARRGGBB: 10, 20, 30, 40 becomes
    // 0x280A141E. In the 1-bit case 0xA0 is binary 10100000, whose first three bits give white,
    // black, white. The two tRNS bytes give the first two palette entries alphas of 0 and 128, and
    // the third stays at 0xFF. The 16-bit case keeps the high bytes 0x12, 0x56, 0x9A and 0xFE.
    const PngCase cases[] = {
        {"rgba8",
         2,
         1,
         PNG_COLOR_TYPE_RGB_ALPHA,
         8,
         false,
         {10, 20, 30, 40, 250, 251, 252, 0},
         {},
         {},
         {0x280A141E, 0x00FAFBFC}},
        {"rgb8",
         2,
         1,
         PNG_COLOR_TYPE_RGB,
         8,
         false,
         {1, 2, 3, 200, 100, 50},
         {},
         {},
         {0xFF010203, 0xFFC86432}},
        {"grey",
         3,
         1,
         PNG_COLOR_TYPE_GRAY,
         8,
         false,
         {0, 128, 255},
         {},
         {},
         {0xFF000000, 0xFF808080, 0xFFFFFFFF}},
        {"grey 1-bit",
         3,
         1,
         PNG_COLOR_TYPE_GRAY,
         1,
         false,
         {0xA0},
         {},
         {},
         {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
        {"grey alpha",
         1,
         2,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         false,
         {77, 0, 200, 255},
         {},
         {},
         {0x004D4D4D, 0xFFC8C8C8}},
        {"palette trns",
         3,
         1,
         PNG_COLOR_TYPE_PALETTE,
         8,
         false,
         {0, 1, 2},
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
         {0, 128},
         {0x00FF0000, 0x8000FF00, 0xFF0000FF}},
        {"rgba16",
         1,
         1,
         PNG_COLOR_TYPE_RGB_ALPHA,
         16,
         false,
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFE, 0xDC},
         {},
         {},
         {0xFE12569A}},
        {"1x1", 1, 1, PNG_COLOR_TYPE_RGB, 8, false, {9, 8, 7}, {}, {}, {0xFF090807}},
    };
    for (const PngCase& picture : cases) {
        SCOPED_TRACE(picture.name);
        const auto file = Encode(picture);
        ASSERT_FALSE(file.empty());
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(),
                                                    static_cast<UINT>(file.size()), &tex),
                  D3D_OK);
        D3DSURFACE_DESC desc;
        tex->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Width, picture.width);
        EXPECT_EQ(desc.Height, picture.height);
        EXPECT_EQ(tex->GetLevelCount(), 1u);
        EXPECT_EQ(Texels(tex), picture.expected);
        tex->Release();
    }
}

TEST_F(D3DX, InterlacedAndOddSizesDecodeLikeTheirPlainForm) {
    // Neither size is a multiple of Adam7's 8 x 8 block, so some passes are cut off; with a width
    // of 3 the second pass, which starts at column 4, is empty.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{3, 5}, {9, 7}}) {
        PngCase plain{"plain", w, h, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}, {}};
        for (uint32_t i = 0; i < w * h * 3; ++i)
            plain.raw.push_back(static_cast<uint8_t>(i * 37 + 11));
        PngCase interlaced = plain;
        interlaced.interlace = true;
        std::vector<uint32_t> results[2];
        int k = 0;
        for (const PngCase* picture : {&plain, &interlaced}) {
            const auto file = Encode(*picture);
            IDirect3DTexture9* tex = nullptr;
            ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(),
                                                        static_cast<UINT>(file.size()), &tex),
                      D3D_OK);
            results[k++] = Texels(tex);
            tex->Release();
        }
        EXPECT_EQ(results[0], results[1]);
        // Equal results could still be equally wrong, so the last pixel is also compared with its
        // source bytes: for 3 x 5 these are bytes 42, 43 and 44.
        EXPECT_EQ(results[0][w * h - 1], 0xFF000000u | (plain.raw[w * h * 3 - 3] << 16) |
                                             (plain.raw[w * h * 3 - 2] << 8) |
                                             plain.raw[w * h * 3 - 1]);
    }
}

TEST_F(D3DX, FilesKeepTheirNaturalSize) {
    // Every raw byte is 90, or 0x5A, so each texel should load as 0xFF5A5A5A. Neither side is a
    // power of two, so rounding up would show in the size.
    PngCase picture{
        "300x200", 300, 200, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(300 * 200 * 3, 90),
        {},        {},  {}};
    const auto bytes = Encode(picture);
    const std::string path = folder + "/Pic.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    for (UINT size : {D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2, 0u}) {
        IDirect3DTexture9* tex = nullptr;
        D3DXIMAGE_INFO info;
        // Looked up without regard to case, as on the game's own file system.
        const std::string windowsPath = folder + "/PIC.PNG";
        ASSERT_EQ(D3DXCreateTextureFromFileExA(device, windowsPath.c_str(), size, size, 1, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, &info, nullptr, &tex),
                  D3D_OK);
        D3DSURFACE_DESC desc;
        tex->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 300u);
        EXPECT_EQ(desc.Height, 200u);
        EXPECT_EQ(info.Width, 300u);
        EXPECT_EQ(Texels(tex)[0], 0xFF5A5A5Au);
        tex->Release();
    }
    IDirect3DTexture9* tex = nullptr;
    const std::string missing = folder + "/none.png";
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileExA(
        device, missing.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex)));
    EXPECT_EQ(tex, nullptr);
}

TEST_F(D3DX, DamagedFilesFailCleanly) {
    PngCase picture{
        "small", 4,  3, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, std::vector<uint8_t>(4 * 3 * 4, 0x5C),
        {},      {}, {}};
    const auto good = Encode(picture);
    IDirect3DTexture9* tex = nullptr;
    // Every proper prefix, from no bytes to all but the last one. The late cuts lose only the tail
    // of the end chunk, after all rows have decoded, and must fail too.
    for (size_t length = 0; length < good.size(); ++length) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, cut.data(),
                                                    static_cast<UINT>(cut.size()), &tex),
                  D3DXERR_INVALIDDATA)
            << length;
        EXPECT_EQ(tex, nullptr);
    }
    // Inverts one byte at a time. The flip hits the signature, a chunk's length or type, its data
    // or its CRC, and each of these has to be noticed.
    for (size_t at = 0; at < good.size(); ++at) {
        std::vector<uint8_t> flipped = good;
        flipped[at] ^= 0xFF;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, flipped.data(),
                                                    static_cast<UINT>(flipped.size()), &tex),
                  D3DXERR_INVALIDDATA)
            << at;
    }
    // Headers claiming huge pictures are refused from the header alone.
    for (uint32_t side : {100000u, 4097u}) {
        std::vector<uint8_t> huge = good;
        for (int i = 0; i < 4; ++i) {
            // IHDR's width is at offset 16 and its height at 20, after 8 signature bytes, 4 of
            // length and 4 of type. Both are big-endian: 4097, one over the limit, is stored as 0,
            // 0, 16, 1.
            huge[16 + i] = static_cast<uint8_t>(side >> (24 - 8 * i));
            huge[20 + i] = static_cast<uint8_t>(side >> (24 - 8 * i));
        }
        // The CRC covers the 4 type bytes and 13 data bytes, 17 from offset 12, and is stored at
        // 29. It is renewed so that the size is what gets refused, not a wrong checksum.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, huge.data() + 12, 17));
        for (int i = 0; i < 4; ++i)
            huge[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, huge.data(),
                                                    static_cast<UINT>(huge.size()), &tex),
                  D3DXERR_INVALIDDATA);
    }
    const char bmp[] = "BM not a png at all";
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, bmp, sizeof(bmp), &tex),
              D3DXERR_INVALIDDATA);
}

TEST_F(D3DX, SavesRoundTrip) {
    std::vector<uint32_t> texels(5 * 4);
    // Neighbouring texels differ in all four channels, so shifted rows or lost alpha show. Texel 1
    // is 0x0C0F1215.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<uint32_t>(i * 0x0B0D0F11u + 0x01020304u);
    struct Case {
        D3DFORMAT format;
        bool rect;
    };
    for (const Case c : {Case{D3DFMT_A8R8G8B8, false}, Case{D3DFMT_X8R8G8B8, false},
                         Case{D3DFMT_A8R8G8B8, true}}) {
        SCOPED_TRACE(c.format * 10 + c.rect);
        IDirect3DTexture9* tex = MakeTexture(5, 4, texels, c.format);
        const std::string path = folder + "/save.png";
        // Right and bottom are exclusive, so this saves columns 1 to 3 and rows 1 to 2, a 3 x 2
        // picture.
        RECT r{1, 1, 4, 3};
        if (c.rect) {
            IDirect3DSurface9* s = nullptr;
            tex->GetSurfaceLevel(0, &s);
            ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, s, nullptr, &r), D3D_OK);
            s->Release();
        } else {
            ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_PNG, tex, nullptr), D3D_OK);
        }
        IDirect3DTexture9* back = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                               0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, &back),
                  D3D_OK);
        const auto got = Texels(back);
        const int w = c.rect ? 3 : 5;
        const int h = c.rect ? 2 : 4;
        ASSERT_EQ(got.size(), static_cast<size_t>(w * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Shifts by the rectangle's corner: its first texel is source texel 1 * 5 + 1 = 6.
                uint32_t want = texels[(y + (c.rect ? 1 : 0)) * 5 + x + (c.rect ? 1 : 0)];
                // An X8R8G8B8 surface should be saved without alpha, and the loader then fills in
                // 0xFF.
                if (c.format == D3DFMT_X8R8G8B8)
                    want |= 0xFF000000u;
                EXPECT_EQ(got[y * w + x], want);
            }
        }
        back->Release();
        tex->Release();
    }
}

TEST_F(D3DX, FailedSaveKeepsThePreviousFile) {
    IDirect3DTexture9* small = MakeTexture(1, 1, {0xFF010203});
    // Scrambled values compress badly, so the encoded picture is far above the 1024 bytes allowed
    // below; a flat one could fit and the save would succeed.
    std::vector<uint32_t> noise(256 * 256);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint32_t>(i * 2654435761u);
    IDirect3DTexture9* big = MakeTexture(256, 256, noise);
    const std::string path = folder + "/thumb.png";
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_PNG, small, nullptr), D3D_OK);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> before((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // A full disk, as far as this process can tell.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error instead.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    tight.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &tight);
    const HRESULT hr = D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_PNG, big, nullptr);
    // Restored before the checks, because the limit applies to whatever files this process writes,
    // including a test log.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_TRUE(FAILED(hr));
    std::ifstream again(path, std::ios::binary);
    const std::vector<char> after((std::istreambuf_iterator<char>(again)),
                                  std::istreambuf_iterator<char>());
    EXPECT_EQ(before, after);
    small->Release();
    big->Release();
}

TEST(D3DXMath, CameraAndRotationHelpers) {
    D3DXMATRIX view;
    const D3DXVECTOR3 eye{-0.5f, 0.5f, -360.0f};
    const D3DXVECTOR3 at{-0.5f, 0.5f, 0.0f};
    // Up points down the y axis, so the camera's x axis is (-1, 0, 0) and its y axis (0, -1, 0).
    const D3DXVECTOR3 up{0.0f, -1.0f, 0.0f};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // Turns the x axis back, while the translation in _41 stays at -0.5.
    view._11 = -view._11;
    const float expected[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, -0.5f, 0.5f, 360, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(view.m[i / 4][i % 4], expected[i], 1e-5f) << i;

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(identity._11, 1.0f);
    EXPECT_EQ(identity._12, 0.0f);
    EXPECT_EQ(identity._44, 1.0f);

    const float theta = 0.7f;
    D3DXQUATERNION roll;
    D3DXQuaternionRotationYawPitchRoll(&roll, 0, 0, theta);
    EXPECT_NEAR(roll.x, 0, 1e-6f);
    EXPECT_NEAR(roll.y, 0, 1e-6f);
    // With yaw and pitch 0 only z and w remain, built from half the angle: sin 0.35 is about 0.343
    // and cos 0.35 about 0.939.
    EXPECT_NEAR(roll.z, std::sin(theta / 2), 1e-6f);
    EXPECT_NEAR(roll.w, std::cos(theta / 2), 1e-6f);
    const D3DXQUATERNION vertex{30.0f, -12.0f, 0.0f, 1.0f};
    D3DXQUATERNION turned;
    // The vertex is multiplied once, with its w of 1, instead of going through the usual two-sided
    // product, so x and y turn by half of theta. The result is about 32.30 and -0.99.
    D3DXQuaternionMultiply(&turned, &vertex, &roll);
    EXPECT_NEAR(turned.x, 30 * std::cos(theta / 2) + 12 * std::sin(theta / 2), 1e-4f);
    EXPECT_NEAR(turned.y, 30 * std::sin(theta / 2) - 12 * std::cos(theta / 2), 1e-4f);
}

}  // namespace
}  // namespace plat
