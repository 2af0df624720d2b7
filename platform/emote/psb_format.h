// The ".psb" character container, version 1 (FORMAT.md): its records as read from and written
// to a file. Parse is the one validator; the player, the pixel filter and psb_build all go
// through it, so a file one of them accepts is a file every one of them can use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plat::psb {

inline constexpr uint16_t kVersion = 1;
inline constexpr uint32_t kHeaderSize = 72;
inline constexpr uint32_t kPartSize = 64;
inline constexpr uint32_t kPictureSize = 24;
inline constexpr uint32_t kVariableSize = 80;
inline constexpr uint32_t kBindingSize = 28;
inline constexpr uint32_t kTrackSize = 16;
inline constexpr uint32_t kKeySize = 8;

inline constexpr uint32_t kPartNameSize = 32;
inline constexpr uint32_t kVariableNameSize = 64;
inline constexpr uint32_t kMaxPictureSide = 2048;

inline constexpr uint32_t kMaxParts = 256;
inline constexpr uint32_t kMaxPictures = 1024;
inline constexpr uint32_t kMaxVariables = 256;
inline constexpr uint32_t kMaxBindings = 4096;
inline constexpr uint32_t kMaxTracks = 256;
inline constexpr uint32_t kMaxKeys = 65536;
// All pictures of one character together: sixteen of the player's 1024 x 1024 quarter-target
// frames, or four pictures as large as its whole 2048 x 2048 target.
inline constexpr uint64_t kMaxPixelBytes = uint64_t{64} << 20;
// The largest file the format holds: the header, every table at its cap, each picture's
// alignment padding (at most 3 bytes) and the pixels. Readers refuse a larger file before
// reading it.
inline constexpr uint64_t kMaxFileBytes =
    kHeaderSize + uint64_t{kMaxParts} * kPartSize + uint64_t{kMaxPictures} * kPictureSize +
    uint64_t{kMaxVariables} * kVariableSize + uint64_t{kMaxBindings} * kBindingSize +
    uint64_t{kMaxTracks} * kTrackSize + uint64_t{kMaxKeys} * kKeySize + uint64_t{kMaxPictures} * 3 +
    kMaxPixelBytes;

// Every player answers this variable besides its own: it scales all the player's opacity.
inline constexpr const char* kLayerAlphaName = "layer_alpha";

enum class BindKind : uint32_t { X = 0, Y = 1, Alpha = 2, Frame = 3 };
inline constexpr uint32_t kTrackLoop = 1;

struct Part {
    std::string name;
    int32_t parent = -1;  // -1: the origin; else a lower part index
    float x = 0.0f;       // pivot offset from the parent's pivot
    float y = 0.0f;
    float opacity = 1.0f;
    uint32_t firstPicture = 0;
    uint32_t pictureCount = 0;  // 0: draws nothing
    uint32_t defaultFrame = 0;
};

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    float pivotX = 0.0f;  // texels from the top left
    float pivotY = 0.0f;
    // Parse fills these from the file; Write computes them and ignores what is here.
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
    // Rows of B, G, R, A, straight alpha, width x height x 4 bytes. Write reads them; Parse
    // leaves this empty (the data stays in the caller's bytes at dataOffset).
    std::vector<uint8_t> pixels;
};

struct Variable {
    std::string name;
    float defaultValue = 0.0f;
    float minValue = 0.0f;
    float maxValue = 0.0f;
};

struct Binding {
    uint32_t variable = 0;
    uint32_t part = 0;
    BindKind kind = BindKind::X;
    float in0 = 0.0f;
    float in1 = 1.0f;
    float out0 = 0.0f;
    float out1 = 0.0f;
};

struct Track {
    uint32_t variable = 0;
    uint32_t flags = 0;  // kTrackLoop
    uint32_t firstKey = 0;
    uint32_t keyCount = 0;
};

struct Key {
    float frame = 0.0f;
    float value = 0.0f;
};

struct Document {
    float centreX = 0.0f;  // the scale centre
    float centreY = 0.0f;
    std::vector<Part> parts;
    std::vector<Picture> pictures;
    std::vector<Variable> variables;
    std::vector<Binding> bindings;
    std::vector<Track> tracks;
    std::vector<Key> keys;
};

// Reads and checks a whole file. False, with a one-line reason in *error when given, for
// anything that breaks a rule of the format; out is then unspecified.
bool Parse(std::span<const uint8_t> bytes, Document& out, std::string* error = nullptr);

// The file's bytes for a document whose pictures carry their pixels. Deterministic: the same
// document always gives the same bytes. The result is not checked here; run Parse over it.
std::vector<uint8_t> Write(const Document& doc);

}  // namespace plat::psb
