// g_TextureControl keeps every Direct3D texture of the program in one table of 100
// reference-counted slots, shared by name: pictures under "cg\" (scrambled ".gax" first, else
// ".png"), glyph textures, render targets and system-memory copies for the animated characters,
// and plain textures such as thumbnails. It applies the scenario's colour filters to the pictures
// it loads and draws strings' glyphs into glyph textures.
// Callers: every drawing service, the layer table (releases), the animated characters, the
// thumbnails and the developer texture list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/d3d/d3d9.h"
#include "platform/gdi/gdi.h"

enum ColorFilterKind : int32_t {
    FILTER_SEPIA = 3,
    FILTER_GREY = 4,
    FILTER_EDGE = 5,
    FILTER_COLOR_SCALE = 7,
    FILTER_NEGATIVE = 8,
    FILTER_NOISE = 9,
};

// The colour filter a texture or an animated character is loaded with. Stored in the save record
// at this layout (56 bytes); any kind outside ColorFilterKind means no filter.
struct ColorFilterParams {
    int32_t kind = 0;  // ColorFilterKind
    std::array<uint8_t, 4> reserved4{};
    double red = 0.0;  // gains of FILTER_COLOR_SCALE
    double green = 0.0;
    double blue = 0.0;
    std::array<uint8_t, 24> reserved32{};
};
static_assert(sizeof(ColorFilterParams) == 56);
static_assert(offsetof(ColorFilterParams, kind) == 0);
static_assert(offsetof(ColorFilterParams, red) == 8);
static_assert(offsetof(ColorFilterParams, green) == 16);
static_assert(offsetof(ColorFilterParams, blue) == 24);

// True for the kinds that change pixels.
bool IsColorFilter(const ColorFilterParams* filter);

// One slot of the table. A slot is free when it has no texture and a zero reserved word.
struct TextureSlot {
    plat::IDirect3DTexture9* texture = nullptr;
    std::string name;  // empty: nameless, never matched by a name
    int32_t refCount = 0;
    uint32_t reserved = 0;
    // The filter the texture was loaded with: a name hit must ask for the same one, so a
    // texture is filtered once and one caller's filter is never forced on another.
    int32_t filterKind = 0;
    std::array<double, 3> filterGains{};
};

// One character of RenderGlyphs' output (28 bytes).
struct GlyphPlacement {
    int32_t x = 0;  // the glyph's cell in the texture
    int32_t y = 0;
    int32_t width = 0;         // horizontal space the glyph takes
    int32_t height = 0;        // the font height
    int32_t originX = 0;       // left bearing
    float widthFactor = 0.0f;  // 0.5 single-byte, 1.0 double-byte
    uint8_t noLineStart = 0;   // "。", "、", "」" and "）"
};
static_assert(sizeof(GlyphPlacement) == 28);

inline constexpr const char* kRenderTexName = "RENDER_TEX";
inline constexpr const char* kFontTexName = "FONT_TEX";
inline constexpr int kTextureSlotCount = 100;
// The largest picture file read: a PNG of the largest texture the device makes (4096 a side,
// 32-bit) stored without compression (a filter byte a row), with room to spare for its chunks
// and deflate block headers, inside a scrambled file's 20-byte header. A larger one is refused
// unread.
inline constexpr uint32_t kMaxTextureSide = 4096;
inline constexpr uint32_t kMaxPictureFileBytes =
    (1 + kMaxTextureSide * 4) * kMaxTextureSide + (1u << 20) + 20;
inline constexpr int kGlyphTextureWidth = 512;

class RQTextureControl {
public:
    RQTextureControl() = default;
    virtual ~RQTextureControl();
    RQTextureControl(const RQTextureControl&) = delete;
    RQTextureControl& operator=(const RQTextureControl&) = delete;

    // A picture under "cg\" by name (".gax" first, else ".png"), shared with earlier loads of the
    // same name and filter. Null for an empty, refused or missing name, a damaged file or a
    // full table; showMissing puts up the missing-picture warning.
    plat::IDirect3DTexture9* LoadTexture(plat::IDirect3DDevice9* device, const char* name,
                                         bool showMissing, const ColorFilterParams* filter);
    bool ImageExists(const char* name);

    // Null when the device refuses or the table is full (the slot is then left free).
    plat::IDirect3DTexture9* CreateTexture(plat::IDirect3DDevice9* device, uint32_t width,
                                           uint32_t height, const char* name);
    plat::IDirect3DTexture9* CreateRenderTargetTexture(plat::IDirect3DDevice9* device,
                                                       uint32_t width, uint32_t height);
    plat::IDirect3DTexture9* CreateSystemTexture(plat::IDirect3DDevice9* device, uint32_t width,
                                                 uint32_t height, const char* name);

    // Drops one reference; "RENDER_TEX" textures are left alone (they belong to the animated
    // characters, which free them with ReleaseTextureForced).
    void ReleaseTexture(plat::IDirect3DTexture9* texture);
    void ReleaseTextureForced(plat::IDirect3DTexture9* texture);
    void ReleaseAll();

    // In place, over every level of the texture. Nothing without a filter or for another kind.
    void ApplyColorFilter(plat::IDirect3DTexture9* texture, const ColorFilterParams* filter);

    // Draws the Shift-JIS text's glyphs into a 512-pixel-wide A8R8G8B8 texture, one placement
    // per character, wrapping lines at 512 pixels. Stops at the NUL, at the end of placements,
    // and clips to the texture. Returns the number of placements written.
    int RenderGlyphs(plat::IDirect3DTexture9* texture, const char* text,
                     std::span<GlyphPlacement> placements, int32_t fontWidth, int32_t fontHeight,
                     const char* faceName);
    // The advance of "「" at font height 30, measured by the last rendering at that height.
    int32_t GetBracketWidth() const { return bracketWidth_; }

    void SetDebugDialog(plat::HWND window) { debugDialog_ = window; }
    void RefreshDebugList();

    // Read-only views for the developer list and tests.
    const TextureSlot& GetSlot(int index) const { return slots_[index]; }
    int UsedSlotCount() const;

private:
    bool FindFreeSlot();
    int32_t FirstFreeSlot() const;
    void DumpFullTable();
    void Store(plat::IDirect3DTexture9* texture, const char* name, const ColorFilterParams* filter);
    int FindSlot(plat::IDirect3DTexture9* texture) const;
    void Release(plat::IDirect3DTexture9* texture, bool forced);
    plat::IDirect3DTexture9* LoadPicture(plat::IDirect3DDevice9* device, const std::string& base);

    std::array<TextureSlot, kTextureSlotCount> slots_{};
    int32_t freeIndex_ = 0;
    int32_t bracketWidth_ = 0;
    plat::LOGFONTA lastFont_{};
    plat::HWND debugDialog_ = nullptr;
};

extern RQTextureControl g_TextureControl;
