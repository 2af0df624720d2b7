// A fixed table in one zero-filled block of its own (plat::AllocateZeroed): a large block starts
// as untouched zero pages, so a table that is mostly empty costs memory and time only for the
// entries written; building the entries one by one would touch all of it before main.
//
// Only for entries whose all-zero bytes are their defaults: plain aggregates of character
// arrays, integers and floats whose default members are zero. The tables' tests compare a fresh
// table with default entries, so a non-zero default added later is caught.
#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>

#include "platform/core/program.h"

template <typename Entry, size_t N>
class ZeroedTable {
    // Aggregates are implicit-lifetime types: calloc's block holds the entries without a
    // constructor running.
    static_assert(std::is_aggregate_v<Entry> && std::is_trivially_copyable_v<Entry> &&
                  std::is_trivially_destructible_v<Entry>);

public:
    using Block = std::array<Entry, N>;

    // Without throwing: the owner asks Allocated() and reports the lack itself.
    ZeroedTable() : block_(static_cast<Block*>(plat::AllocateZeroed(sizeof(Block)))) {}

    bool Allocated() const { return block_ != nullptr; }

    Entry& operator[](size_t i) { return (*block_)[i]; }
    const Entry& operator[](size_t i) const { return (*block_)[i]; }
    Entry* begin() { return block_->data(); }
    Entry* end() { return block_->data() + N; }
    std::span<Entry, N> Span() { return *block_; }
    std::span<const Entry, N> Span() const { return *block_; }

private:
    struct Free {
        void operator()(Block* block) const { plat::FreeZeroed(block, sizeof(Block)); }
    };
    std::unique_ptr<Block, Free> block_;
};
