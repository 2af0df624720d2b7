// Private to the compiler: the interned byte strings of one compile (the text table, label
// names), kept back to back with their terminating NUL exactly as the image lays its tables out,
// and found by an open-addressing index. One compile registers tens of thousands of texts; a node
// per entry, as a standard hash map keeps, made the lookups a chase through cold memory.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class SceTextTable {
public:
    // Room for about this many entries and bytes before anything grows.
    void Reserve(size_t entries, size_t bytes);

    int32_t Size() const { return static_cast<int32_t>(starts_.size()); }
    std::string_view At(int32_t index) const {
        const uint32_t start = starts_[index];
        return {bytes_.data() + start, lengths_[index]};
    }
    // The entry with its NUL, for calls that take a C string.
    const char* CStr(int32_t index) const { return bytes_.data() + starts_[index]; }

    // The first entry equal to the text, byte for byte, or -1.
    int32_t Find(std::string_view text) const;
    // Appends an entry (equal entries may repeat; Find keeps answering the first) and returns
    // its index. The text must not view this table's own bytes, which the append may move.
    int32_t Add(std::string_view text);

    // Every entry followed by its NUL, in order.
    std::span<const char> Bytes() const { return bytes_; }

private:
    static uint64_t Hash(std::string_view text);
    void Grow();

    std::vector<char> bytes_;
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> lengths_;
    // Slot = tag << kIndexBits | (entry index + 1), 0 when empty: a probe reads one small word
    // per slot, so the index of a long story stays in the cache, and touches an entry's bytes only
    // when the tags match. A power of two, at most half full. Only the first of equal entries is
    // indexed.
    static constexpr int kIndexBits = 17;  // room for every text a compile accepts
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    std::vector<uint32_t> slots_;
};
