/*
 * Keeps glyphs in a list ordered by use, with a hash index of iterators into it. Lookups and
 * stores move their entry to the front, and a store into a full cache drops entries from the back.
 * List and index must change together.
 */
#include "platform/gdi/gdi_glyph_cache.h"

#include <functional>
#include <mutex>

#include "platform/gdi/gdi_face.h"

namespace plat {

size_t GlyphCache::Hash::operator()(const GlyphKey& k) const {
    size_t h = std::hash<const void*>{}(k.face);
    for (uint64_t v :
         {static_cast<uint64_t>(static_cast<uint32_t>(k.height)),
          static_cast<uint64_t>(static_cast<uint32_t>(k.width)), static_cast<uint64_t>(k.code)}) {
        h ^= std::hash<uint64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return h;
}

const CachedGlyph* GlyphCache::Find(const GlyphKey& key) {
    auto it = index_.find(key);
    if (it == index_.end()) {
        return nullptr;
    }
    // Splicing relinks the node without copying it, so the iterator held in the index stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
}

void GlyphCache::Store(const GlyphKey& key, CachedGlyph glyph) {
    if (capacity_ == 0) {
        return;
    }
    if (auto it = index_.find(key); it != index_.end()) {
        it->second->second = std::move(glyph);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    while (index_.size() >= capacity_) {
        // The index entry goes first because its key is read from the list node that the next line
        // destroys.
        index_.erase(order_.back().first);
        order_.pop_back();
    }
    order_.emplace_front(key, std::move(glyph));
    index_.emplace(key, order_.begin());
}

void GlyphCache::Clear() {
    index_.clear();
    order_.clear();
}

GlyphCache& SharedGlyphCache() {
    static GlyphCache cache(4096);
    return cache;
}

void FlushGlyphCache() {
    std::lock_guard lock(gdi::Lock());
    SharedGlyphCache().Clear();
}

}  // namespace plat
