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
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return h;
}

void SceTextTable::Reserve(size_t entries, size_t bytes) {
    m_bytes.reserve(bytes);
    m_starts.reserve(entries);
    m_lengths.reserve(entries);
    size_t count = kFirstSlots;
    while (count < entries * 2) {
        count *= 2;
    }
    if (count <= m_slots.size()) {
        return;
    }
    std::vector<uint32_t> old(count, 0);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const uint32_t slot : old) {
        if (slot != 0) {
            // Indexed entries are distinct, so each only needs a free slot.
            const uint32_t index = (slot & kIndexMask) - 1;
            size_t s = static_cast<uint32_t>(Hash(At(static_cast<int32_t>(index)))) & mask;
            while (m_slots[s] != 0) {
                s = (s + 1) & mask;
            }
            m_slots[s] = slot;
        }
    }
}

void SceTextTable::Grow() {
    Reserve(m_slots.empty() ? kFirstSlots / 2 : m_slots.size(), m_bytes.capacity());
}

int32_t SceTextTable::Find(std::string_view text) const {
    if (m_slots.empty()) {
        return -1;
    }
    const auto hash = static_cast<uint32_t>(Hash(text));
    const size_t mask = m_slots.size() - 1;
    const uint32_t tag = hash >> kIndexBits;
    for (size_t s = hash & mask; m_slots[s] != 0; s = (s + 1) & mask) {
        const uint32_t slot = m_slots[s];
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
    if ((m_starts.size() + 1) * 2 > m_slots.size()) {
        Grow();
    }
    const auto hash = static_cast<uint32_t>(Hash(text));
    const auto index = static_cast<uint32_t>(m_starts.size());
    const size_t mask = m_slots.size() - 1;
    const uint32_t tag = hash >> kIndexBits;
    size_t s = hash & mask;
    bool indexed = false;
    for (; m_slots[s] != 0; s = (s + 1) & mask) {
        const uint32_t slot = m_slots[s];
        if (slot >> kIndexBits == tag &&
            At(static_cast<int32_t>((slot & kIndexMask) - 1)) == text) {
            indexed = true;  // the earlier equal entry stays the one found
            break;
        }
    }
    if (!indexed) {
        m_slots[s] = tag << kIndexBits | (index + 1);
    }
    m_starts.push_back(static_cast<uint32_t>(m_bytes.size()));
    m_lengths.push_back(static_cast<uint32_t>(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    return static_cast<int32_t>(index);
}
