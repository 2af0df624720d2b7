/*
 * Appends texts to one byte buffer and keeps a hash index of slots beside it for lookups. Add and
 * Find probe alike: the low bits of a 32-bit hash pick the first slot, its top 15 bits are the
 * tag, and bytes are compared only where tags match. Reserve builds the slots and, called through
 * Grow, rebuilds them when Add would pass half full.
 */
#include "scenario/compiler/sce_text_table.h"

#include <cstring>

#include "scenario/compiled_scenario.h"

namespace {

constexpr size_t kFirstSlots = 1024;

}  // namespace

static_assert(kSceMaxTexts < (1 << 17), "a slot holds every text index the compiler accepts");

uint64_t SceTextTable::Hash(std::string_view text) {
    // Eight bytes a step with a multiply-and-fold mix: texts are short and mostly distinct, so a
    // cheap hash with good low bits is all the index needs.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The 0 to 7 bytes left are padded with zeros; the length in the seed still tells "a" from "a"
    // followed by a zero byte.
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return h;
}

void SceTextTable::Reserve(size_t entries, size_t bytes) {
    bytes_.reserve(bytes);
    starts_.reserve(entries);
    lengths_.reserve(entries);
    size_t count = kFirstSlots;
    // Room for 5000 entries needs 10000 slots, so 1024 doubles up to 16384.
    while (count < entries * 2) {
        count *= 2;
    }
    if (count <= slots_.size()) {
        return;
    }
    std::vector<uint32_t> old(count, 0);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const uint32_t slot : old) {
        if (slot != 0) {
            // Indexed entries are distinct, so each only needs a free slot.
            const uint32_t index = (slot & kIndexMask) - 1;
            size_t s = static_cast<uint32_t>(Hash(At(static_cast<int32_t>(index)))) & mask;
            while (slots_[s] != 0) {
                s = (s + 1) & mask;
            }
            slots_[s] = slot;
        }
    }
}

// Asking for as many entries as there are slots doubles them: 1024 becomes 2048. An empty table
// starts with 1024.
void SceTextTable::Grow() {
    Reserve(slots_.empty() ? kFirstSlots / 2 : slots_.size(), bytes_.capacity());
}

int32_t SceTextTable::Find(std::string_view text) const {
    if (slots_.empty()) {
        return -1;
    }
    const auto hash = static_cast<uint32_t>(Hash(text));
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = hash >> kIndexBits;
    // At least half of the slots are empty, so the probe for an absent text meets one and ends.
    for (size_t s = hash & mask; slots_[s] != 0; s = (s + 1) & mask) {
        const uint32_t slot = slots_[s];
        if (slot >> kIndexBits == tag) {
            const auto index = static_cast<int32_t>((slot & kIndexMask) - 1);
            if (At(index) == text) {
                return index;
            }
        }
    }
    return -1;
}

int32_t SceTextTable::Add(std::string_view text) {
    // With 1024 slots the 512th entry still fits and the 513th grows the index first. Repeated
    // texts count too, though they take no slot.
    if ((starts_.size() + 1) * 2 > slots_.size()) {
        Grow();
    }
    const auto hash = static_cast<uint32_t>(Hash(text));
    const auto index = static_cast<uint32_t>(starts_.size());
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = hash >> kIndexBits;
    size_t s = hash & mask;
    bool indexed = false;
    for (; slots_[s] != 0; s = (s + 1) & mask) {
        const uint32_t slot = slots_[s];
        if (slot >> kIndexBits == tag &&
            At(static_cast<int32_t>((slot & kIndexMask) - 1)) == text) {
            indexed = true;  // the earlier equal entry stays the one found
            break;
        }
    }
    if (!indexed) {
        slots_[s] = tag << kIndexBits | (index + 1);
    }
    // The start is the buffer's size before the append, so it has to be stored first.
    starts_.push_back(static_cast<uint32_t>(bytes_.size()));
    lengths_.push_back(static_cast<uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return static_cast<int32_t>(index);
}
