// Private to platform/gdi: the FreeType library, resolved faces and CP932 conversion, behind one
// process-wide lock that every GDI call takes.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gdi {

// The design metrics that the size rules use, read from the OS/2 table when the face has one.
struct Face {
    FT_Face face = nullptr;
    int unitsPerEm = 2048;
    int winAscent = 1802;
    int winDescent = 401;
    int averageWidth = 1024;
};

// Every entry point holds this while it touches faces or handles.
std::recursive_mutex& Lock();

// The face a LOGFONT name stands for (CP932 bytes, at most 31), or null when not even IPAGothic is
// installed. Results are cached for the life of the process.
const Face* ResolveFace(std::string_view cp932Name);

// A face that has the code point, for glyphs the chosen face lacks; null when none has it.
const Face* FallbackFace(char32_t codePoint);

// CP932 bytes to one code point; nothing when the bytes are not one valid character.
std::optional<char32_t> DecodeCp932(std::string_view bytes);
// UTF-8 to CP932; nothing when a character has no CP932 form.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

// One installed scalable family, with every name it answers to (UTF-8) and the one to show.
struct Family {
    std::vector<std::string> names;
    std::string displayName;  // the Japanese name when there is one
};
std::vector<Family> ListFamilies();

FT_Library Library();

}  // namespace plat::gdi
