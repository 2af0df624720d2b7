// The header at the start of every scrambled data file ("mira_sce.dat", "mira_define.dat",
// "mira_system.dat", "mira_save.dat", ".gax" images):
//   0   u32 tag, little-endian, the same for every file (GSecret::kTag)
//   4   16 bytes: the initial key state, drawn at random for each file
//   20  the payload, as long as the plain data
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct ScrambledHeader {
    static constexpr uint32_t kSize = 20;
    static constexpr uint32_t kKeySize = 16;

    uint32_t tag = 0;
    std::array<uint8_t, kKeySize> key{};

    void Store(std::span<uint8_t, kSize> out) const;
    static ScrambledHeader Load(std::span<const uint8_t, kSize> in);
};
