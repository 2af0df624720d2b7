// The fixed-metrics test face: a TrueType font of three glyphs (none, a full cell, a half cell),
// every Unicode code point mapped to one of them by a many-to-one character map.
#include "platform/gdi/testing/gdi_test_face.h"

#include <fontconfig/fontconfig.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gdi/gdi_face.h"

namespace plat {
namespace {

// Design units: the cell is one em, all of it above the baseline, so that every size puts the
// cell on whole pixels.
constexpr int kEm = 1000;
constexpr int kAscent = 1000;
constexpr int kDescent = 0;
constexpr int kHalf = kEm / 2;

class Bytes {
public:
    void U8(uint32_t v) { data_.push_back(static_cast<char>(v & 0xFF)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Zeros(size_t n) { data_.append(n, '\0'); }
    void Pad4() {
        while (data_.size() % 4 != 0) {
            U8(0);
        }
    }
    const std::string& Data() const { return data_; }
    size_t Size() const { return data_.size(); }

private:
    std::string data_;
};

uint32_t Checksum(const std::string& table) {
    uint32_t sum = 0;
    for (size_t i = 0; i < table.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            word = word << 8 | (i + k < table.size() ? static_cast<uint8_t>(table[i + k]) : 0);
        }
        sum += word;
    }
    return sum;
}

// A rectangle from x 0 to width over the whole cell, as one clockwise contour.
void RectGlyph(Bytes& b, int width) {
    b.U16(1);  // contours
    b.U16(0);
    b.U16(static_cast<uint16_t>(-kDescent));
    b.U16(static_cast<uint32_t>(width));
    b.U16(kAscent);
    b.U16(3);  // last point of the contour
    b.U16(0);  // no instructions
    for (int i = 0; i < 4; ++i) {
        b.U8(0x01);  // on the curve, 16-bit deltas
    }
    const int xs[4] = {0, 0, width, width};
    const int ys[4] = {-kDescent, kAscent, kAscent, -kDescent};
    int last = 0;
    for (int x : xs) {
        b.U16(static_cast<uint16_t>(x - last));
        last = x;
    }
    last = 0;
    for (int y : ys) {
        b.U16(static_cast<uint16_t>(y - last));
        last = y;
    }
}

std::string Utf16Be(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string BuildFixedTestFont() {
    std::map<std::string, std::string> tables;

    Bytes glyf;
    std::vector<uint32_t> loca{0};
    loca.push_back(static_cast<uint32_t>(glyf.Size()));  // glyph 0 has no outline
    RectGlyph(glyf, kEm);
    glyf.Pad4();
    loca.push_back(static_cast<uint32_t>(glyf.Size()));
    RectGlyph(glyf, kHalf);
    glyf.Pad4();
    loca.push_back(static_cast<uint32_t>(glyf.Size()));
    tables["glyf"] = glyf.Data();

    Bytes locaTable;
    for (size_t i = 1; i < loca.size(); ++i) {
        locaTable.U32(loca[i]);
    }
    Bytes withStart;
    withStart.U32(0);
    tables["loca"] = withStart.Data() + locaTable.Data();

    Bytes head;
    head.U32(0x00010000);
    head.U32(0x00010000);
    head.U32(0);  // checksum adjustment, not checked by the readers
    head.U32(0x5F0F3CF5);
    head.U16(0x000B);
    head.U16(kEm);
    head.Zeros(16);  // created, modified
    head.U16(0);
    head.U16(static_cast<uint16_t>(-kDescent));
    head.U16(kEm);
    head.U16(kAscent);
    head.U16(0);
    head.U16(8);
    head.U16(2);
    head.U16(1);  // long offsets in loca
    head.U16(0);
    tables["head"] = head.Data();

    Bytes hhea;
    hhea.U32(0x00010000);
    hhea.U16(kAscent);
    hhea.U16(static_cast<uint16_t>(-kDescent));
    hhea.U16(0);
    hhea.U16(kEm);
    hhea.U16(0);
    hhea.U16(0);
    hhea.U16(kEm);
    hhea.U16(1);
    hhea.U16(0);
    hhea.Zeros(10);
    hhea.U16(0);
    hhea.U16(3);  // metrics for all three glyphs
    tables["hhea"] = hhea.Data();

    Bytes hmtx;
    for (int advance : {kHalf, kEm, kHalf}) {
        hmtx.U16(static_cast<uint32_t>(advance));
        hmtx.U16(0);
    }
    tables["hmtx"] = hmtx.Data();

    Bytes maxp;
    maxp.U32(0x00010000);
    maxp.U16(3);
    maxp.U16(4);
    maxp.U16(1);
    maxp.U16(0);
    maxp.U16(0);
    maxp.U16(2);
    maxp.Zeros(16);
    tables["maxp"] = maxp.Data();

    // Format 13: each range of code points shows one glyph. The single-byte characters of
    // Shift-JIS (ASCII and the half-width katakana) take the half cell.
    struct Range {
        uint32_t first, last, glyph;
    };
    const Range ranges[] = {
        {0x0000, 0x007F, 2}, {0x0080, 0xFF60, 1}, {0xFF61, 0xFF9F, 2}, {0xFFA0, 0xFFFF, 1}};
    Bytes sub;
    sub.U16(13);
    sub.U16(0);
    sub.U32(16 + 12 * 4);
    sub.U32(0);
    sub.U32(4);
    for (const Range& r : ranges) {
        sub.U32(r.first);
        sub.U32(r.last);
        sub.U32(r.glyph);
    }
    Bytes cmap;
    cmap.U16(0);
    cmap.U16(1);
    cmap.U16(3);
    cmap.U16(10);
    cmap.U32(12);
    tables["cmap"] = cmap.Data() + sub.Data();

    Bytes os2;
    os2.U16(4);
    os2.U16(kHalf);  // average width: a font width of w asks for ems of 2w
    os2.U16(400);
    os2.U16(5);
    os2.U16(0);
    os2.Zeros(20);
    os2.U16(0);
    os2.Zeros(10);
    os2.Zeros(16);
    os2.U32(0x4E4F4E45);  // vendor "NONE"
    os2.U16(0x0040);
    os2.U16(0x0020);
    os2.U16(0xFFFF);
    os2.U16(kAscent);
    os2.U16(static_cast<uint16_t>(-kDescent));
    os2.U16(0);
    os2.U16(kAscent);
    os2.U16(kDescent);
    os2.U32(0x00020001);  // Latin 1 and Japanese code pages
    os2.U32(0);
    os2.U16(0);
    os2.U16(kAscent);
    os2.U16(0);
    os2.U16(0x20);
    os2.U16(1);
    tables["OS/2"] = os2.Data();

    const std::string family = Utf16Be(kFixedTestFace);
    const std::string style = Utf16Be("Regular");
    struct NameRecord {
        uint16_t id;
        const std::string* text;
    };
    const NameRecord names[] = {{1, &family}, {2, &style}, {4, &family}, {6, &family}};
    Bytes name;
    name.U16(0);
    name.U16(4);
    name.U16(6 + 12 * 4);
    std::string storage;
    for (const NameRecord& n : names) {
        name.U16(3);
        name.U16(1);
        name.U16(0x0409);
        name.U16(n.id);
        name.U16(static_cast<uint32_t>(n.text->size()));
        name.U16(static_cast<uint32_t>(storage.size()));
        storage += *n.text;
    }
    tables["name"] = name.Data() + storage;

    Bytes post;
    post.U32(0x00030000);
    post.Zeros(28);
    tables["post"] = post.Data();

    // The directory, tables sorted by tag as std::map already keeps them.
    const uint16_t count = static_cast<uint16_t>(tables.size());
    uint16_t power = 1;
    uint16_t selector = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    Bytes font;
    font.U32(0x00010000);
    font.U16(count);
    font.U16(power * 16u);
    font.U16(selector);
    font.U16(count * 16u - power * 16u);
    size_t offset = 12 + 16 * static_cast<size_t>(count);
    std::string body;
    for (const auto& [tag, data] : tables) {
        for (char c : tag) {
            font.U8(static_cast<uint8_t>(c));
        }
        font.U32(Checksum(data));
        font.U32(static_cast<uint32_t>(offset + body.size()));
        font.U32(static_cast<uint32_t>(data.size()));
        body += data;
        while (body.size() % 4 != 0) {
            body.push_back('\0');
        }
    }
    return font.Data() + body;
}

bool InstallFixedTestFace(const std::string& folder) {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&folder] {
        // Written under a name of this process, then renamed over the shared name: test
        // programs running side by side never see a half-written file.
        const std::string path = folder + "/velmora_fixed_test.ttf";
        const std::string partial = path + "." + std::to_string(::getpid());
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            const std::string bytes = BuildFixedTestFont();
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                return;
            }
        }
        std::error_code error;
        std::filesystem::rename(partial, path, error);
        if (error) {
            std::filesystem::remove(partial, error);
            return;
        }
        std::lock_guard lock(gdi::Lock());
        // The face service starts the font configuration first, so the file joins that one.
        if (gdi::Library() == nullptr) {
            return;
        }
        installed = FcConfigAppFontAddFile(
                        nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
    });
    return installed;
}

}  // namespace plat
