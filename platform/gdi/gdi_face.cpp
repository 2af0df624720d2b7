// Face resolution over fontconfig, face loading over FreeType, CP932 conversion over iconv.
#include "platform/gdi/gdi_face.h"

#include "platform/shutdown/service_ends.h"

#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace plat::gdi {
namespace {

// "ＭＳ ゴシック" in CP932, the face the engine asks for by default.
constexpr std::string_view kDefaultFaceCp932 =
    "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr const char* kDefaultFamily = "IPAGothic";

// Owns one iconv descriptor. The descriptor carries conversion state between calls, so it is not
// copied and must not be used by two threads at once.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (handle_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(handle_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Whole input or nothing: any invalid, incomplete or unconvertible character fails.
    std::optional<std::string> Convert(std::string_view in) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            return std::nullopt;
        }
        // Clears whatever state a failed conversion before this one left behind.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        // Four bytes per input byte cover the widest growth here, a one-byte CP932 character
        // becoming UTF-32; an output that still did not fit would fail rather than be cut short.
        std::string out(in.size() * 4 + 8, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        if (iconv(handle_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) ||
            srcLeft != 0) {
            return std::nullopt;
        }
        if (iconv(handle_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            return std::nullopt;
        }
        out.resize(out.size() - dstLeft);
        return out;
    }

private:
    iconv_t handle_;
};

// One font file can hold several faces, so the index is part of the key.
struct FaceKey {
    std::string file;
    int index = 0;
    auto operator<=>(const FaceKey&) const = default;
};

// Everything the process keeps, torn down at exit so that LeakSanitizer stays quiet.
struct State {
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    // Owns each loaded face. The two maps below borrow from it, and the unique_ptr keeps a face's
    // address fixed while the map grows. They also remember null, so a name or character that
    // found nothing is not searched again.
    std::map<FaceKey, std::unique_ptr<Face>> faces;
    std::map<std::string, const Face*> byName;
    std::map<char32_t, const Face*> fallbacks;
    std::optional<std::vector<Family>> families;
    Converter toUtf32{"UTF-32LE", "CP932"};
    Converter utf8ToCp932{"CP932", "UTF-8"};
    Converter cp932ToUtf8{"UTF-8", "CP932"};

    State() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
        }
        fontconfigReady = FcInit() == FcTrue;
    }
    // The order matters: faces belong to the library, which frees them itself when it ends, so
    // closing them must come first.
    ~State() {
        for (auto& [key, face] : faces) {
            FT_Done_Face(face->face);
        }
        faces.clear();
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
        if (fontconfigReady) {
            FcFini();
        }
    }
};

// Built on first use and ended at exit, or earlier by the platform's shut-down; a use after
// that builds it again. Its end gives fontconfig's state back, which the leak checker expects.
std::mutex& StateLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<State>& StateHolder() {
    static std::unique_ptr<State> state;
    return state;
}

// The lock covers only the check and the build. The maps behind the reference are guarded by
// Lock(), which callers in gdi.cpp hold around their calls.
State& GetState() {
    std::lock_guard lock(StateLock());
    std::unique_ptr<State>& state = StateHolder();
    if (!state) {
        state = std::make_unique<State>();
    }
    return *state;
}

// Loads a scalable face once per file and index. A failure gives null and is not remembered here.
const Face* LoadFace(const std::string& file, int index) {
    State& s = GetState();
    FaceKey key{file, index};
    if (auto it = s.faces.find(key); it != s.faces.end()) {
        return it->second.get();
    }
    if (s.library == nullptr) {
        return nullptr;
    }
    FT_Face ftFace = nullptr;
    if (FT_New_Face(s.library, file.c_str(), index, &ftFace) != 0) {
        return nullptr;
    }
    if (!FT_IS_SCALABLE(ftFace)) {
        FT_Done_Face(ftFace);
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    face->face = ftFace;
    face->unitsPerEm = ftFace->units_per_EM > 0 ? ftFace->units_per_EM : 2048;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
    // The Windows ascent and descent define the cell that positive font heights ask for. Without
    // them FreeType's values serve, with the descender's sign turned: 880 and -120 become 880 and
    // 120. An ascent of at least 1 keeps the sum above zero, which Measure divides by.
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        face->winAscent = os2->usWinAscent;
        face->winDescent = os2->usWinDescent;
    } else {
        face->winAscent = std::max<int>(ftFace->ascender, 1);
        face->winDescent = std::max<int>(-ftFace->descender, 0);
    }
    face->averageWidth =
        (os2 != nullptr && os2->xAvgCharWidth > 0) ? os2->xAvgCharWidth : face->unitsPerEm / 2;
    const Face* result = face.get();
    s.faces.emplace(std::move(key), std::move(face));
    return result;
}

// The best installed file of a family that answers to the name; null when none answers to it.
const Face* MatchFamily(const std::string& utf8Name) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8Name.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return nullptr;
    }
    // fontconfig gives its nearest font even when the name is not installed, so the match counts
    // only if one of its own family names equals the one asked for.
    bool named = false;
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(utf8Name.c_str())) == 0) {
            named = true;
            break;
        }
    }
    const Face* face = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (named && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // The file name points into the match, so the face is loaded before the pattern is
        // destroyed.
        face = LoadFace(reinterpret_cast<const char*>(file), index);
    }
    FcPatternDestroy(match);
    return face;
}

// Lists each scalable family once, with its names and one to show: the first name marked Japanese,
// else the first of all.
std::vector<Family> QueryFamilies() {
    std::vector<Family> out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (set == nullptr) {
        return out;
    }
    for (int f = 0; f < set->nfont; ++f) {
        Family family;
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(set->fonts[f], FC_FAMILY, i, &name) == FcResultMatch;
             ++i) {
            family.names.emplace_back(reinterpret_cast<const char*>(name));
            FcChar8* lang = nullptr;
            if (family.displayName.empty() &&
                FcPatternGetString(set->fonts[f], FC_FAMILYLANG, i, &lang) == FcResultMatch &&
                std::string_view(reinterpret_cast<const char*>(lang)).starts_with("ja")) {
                family.displayName = family.names.back();
            }
        }
        if (family.names.empty()) {
            continue;
        }
        if (family.displayName.empty()) {
            family.displayName = family.names.front();
        }
        // fontconfig may list a family more than once, with differing name lists; entries with the
        // same first name count as one, and the first stays.
        bool seen = std::any_of(out.begin(), out.end(), [&](const Family& other) {
            return other.names.front() == family.names.front();
        });
        if (!seen) {
            out.push_back(std::move(family));
        }
    }
    FcFontSetDestroy(set);
    return out;
}

}  // namespace

std::recursive_mutex& Lock() {
    static std::recursive_mutex mutex;
    return mutex;
}

FT_Library Library() {
    return GetState().library;
}

// Accepts exactly one character: one UTF-32 unit is 4 bytes, so an empty input or two characters
// give nullopt. 0x82 0xA0 converts to the bytes 42 30 00 00, which join to U+3042.
std::optional<char32_t> DecodeCp932(std::string_view bytes) {
    auto wide = GetState().toUtf32.Convert(bytes);
    if (!wide || wide->size() != 4) {
        return std::nullopt;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(wide->data());
    return static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    return GetState().utf8ToCp932.Convert(utf8);
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
    return GetState().cp932ToUtf8.Convert(cp932);
}

// Queried once and kept, so fonts installed later stay unseen until the state is rebuilt. The
// caller gets a copy.
std::vector<Family> ListFamilies() {
    State& s = GetState();
    if (!s.families) {
        s.families = s.fontconfigReady ? QueryFamilies() : std::vector<Family>{};
    }
    return *s.families;
}

// Tries the name against the installed families, then falls back to the default family; null
// remains when that cannot be found or loaded either, or fontconfig did not start. The answer is
// stored under the exact bytes asked for.
const Face* ResolveFace(std::string_view cp932Name) {
    State& s = GetState();
    std::string key(cp932Name);
    if (auto it = s.byName.find(key); it != s.byName.end()) {
        return it->second;
    }
    const Face* face = nullptr;
    // The default name skips the search and goes straight to the default family, even where a font
    // of that name is installed.
    if (s.fontconfigReady && !cp932Name.empty() && cp932Name != kDefaultFaceCp932) {
        if (auto utf8 = Cp932ToUtf8(cp932Name)) {
            for (const Family& family : ListFamilies()) {
                bool answers = std::any_of(
                    family.names.begin(), family.names.end(), [&](const std::string& name) {
                        return FcStrCmpIgnoreCase(
                                   reinterpret_cast<const FcChar8*>(name.c_str()),
                                   reinterpret_cast<const FcChar8*>(utf8->c_str())) == 0;
                    });
                if (answers) {
                    // A request may use a Japanese name; the search goes on under the family's
                    // first name. If that yields no face, the default below takes over.
                    face = MatchFamily(family.names.front());
                    break;
                }
            }
        }
    }
    if (face == nullptr && s.fontconfigReady) {
        face = MatchFamily(kDefaultFamily);
    }
    s.byName.emplace(std::move(key), face);
    return face;
}

// Finds a face that can draw the character, taking fontconfig's order of preference for Japanese
// text. Null means no loadable font was found to have it.
const Face* FallbackFace(char32_t codePoint) {
    State& s = GetState();
    if (auto it = s.fallbacks.find(codePoint); it != s.fallbacks.end()) {
        return it->second;
    }
    const Face* found = nullptr;
    if (s.fontconfigReady) {
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* chars = FcCharSetCreate();
        FcCharSetAddChar(chars, codePoint);
        FcPatternAddCharSet(pattern, FC_CHARSET, chars);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        FcCharSetDestroy(chars);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The trim flag drops fonts that add no characters beyond those before them.
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        for (int i = 0; sorted != nullptr && i < sorted->nfont && found == nullptr; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, codePoint) ||
                FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
                continue;
            }
            FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
            const Face* face = LoadFace(reinterpret_cast<const char*>(file), index);
            // The font's own character map is asked as well, because RenderGlyph needs a nonzero
            // index from it.
            if (face != nullptr && FT_Get_Char_Index(face->face, codePoint) != 0) {
                found = face;
            }
        }
        if (sorted != nullptr) {
            FcFontSetDestroy(sorted);
        }
    }
    s.fallbacks.emplace(codePoint, found);
    return found;
}

}  // namespace plat::gdi

namespace plat {

// Frees the faces, the caches and the converters in one step; Face pointers obtained earlier end
// with them.
void EndFonts() {
    std::lock_guard lock(gdi::StateLock());
    gdi::StateHolder().reset();
}

}  // namespace plat
