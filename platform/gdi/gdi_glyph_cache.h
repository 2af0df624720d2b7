// A bounded cache of rendered glyphs, so that a line shown again (a redraw, the backlog, a
// rebuilt choice) does not rasterise its outlines again. Keyed by face, the logical font's height
// and width, and the character; the least recently used glyph goes first when it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"

namespace plat {

struct GlyphKey {
    const void* face = nullptr;
    LONG height = 0;
    LONG width = 0;
    UINT code = 0;
    bool operator==(const GlyphKey&) const = default;
};

// What GetGlyphOutlineA gives for the key in GGO_GRAY8_BITMAP: the metrics and the bitmap.
struct CachedGlyph {
    GLYPHMETRICS metrics;
    std::vector<BYTE> bits;
};

class GlyphCache {
public:
    explicit GlyphCache(size_t capacity) : capacity_(capacity) {}

    // Null on a miss. The pointer stays valid until the next Store or Clear.
    const CachedGlyph* Find(const GlyphKey& key);
    void Store(const GlyphKey& key, CachedGlyph glyph);
    void Clear();
    size_t Size() const { return index_.size(); }
    size_t Capacity() const { return capacity_; }

private:
    struct Hash {
        size_t operator()(const GlyphKey& k) const;
    };
    using Entry = std::pair<GlyphKey, CachedGlyph>;
    size_t capacity_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<GlyphKey, std::list<Entry>::iterator, Hash> index_;
};

// The process-wide cache the glyph outlines go through (4096 glyphs); callers hold the GDI lock.
GlyphCache& SharedGlyphCache();
// Empties the shared cache; the font files stay open.
void FlushGlyphCache();

}  // namespace plat
