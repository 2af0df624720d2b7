/*
 * Exercises the scrambler at two levels: GSecret on plain spans, and GSecretFile on GFileMem
 * objects with their buffers and cursors. Round trips show that the two directions agree, but a
 * change made alike in both would still pass them, so a fixed golden vector pins the actual bytes.
 * The header key comes from plat::rand, so a test that compares scrambled bytes with expected ones
 * calls plat::srand just before scrambling. The remaining tests cover buffer sharing, capacity
 * limits, the state left after failures, and how far one damaged byte spreads.
 */
#include "base/file/g_secret.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "platform/core/crt_rand.h"

namespace {

// The bytes depend only on n and seed, so a test can call this again with the same arguments
// instead of keeping a copy. Bits 16 to 23 are taken because the low bits of such a generator
// repeat after short periods.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// A failed ASSERT here returns from this helper only; the calling test runs on with the failure
// recorded. The memcpy is skipped for an empty vector, whose data() may be null.
void SetBytes(GFileMem& mem, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(mem.Alloc(static_cast<uint32_t>(bytes.size())), FILE_OK);
    if (!bytes.empty()) {
        std::memcpy(mem.GetBuffer(), bytes.data(), bytes.size());
    }
}

std::vector<uint8_t> Contents(const GFileMem& mem) {
    return {mem.GetBuffer(), mem.GetBuffer() + mem.GetBufferSize()};
}

// Puts the tag together byte by byte, lowest first, so the check fixes the order in the file: 56
// 4C 4D 1A reads as 0x1A4D4C56.
uint32_t TagOf(const GFileMem& mem) {
    const uint8_t* p = mem.GetBuffer();
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

TEST(GSecret, TagIsNeitherZeroNorPng) {
    EXPECT_NE(GSecret::kTag, 0u);
    // The tag is stored lowest byte first, so its low byte is the first byte of the file, where a
    // PNG has 0x89.
    EXPECT_NE(GSecret::kTag & 0xFFu, 0x89u);
}

TEST(GSecretFile, RoundTripsAcrossBlockEdges) {
    plat::srand(7);
    GSecretFile secret;
    // The sizes surround the 16-byte block: 1 and 15 use only the tail loop, 16 and 32 leave it
    // nothing to do, 17 and 33 leave it one byte. 1000 is 62 blocks and a tail of 8.
    for (size_t n : {1, 15, 16, 17, 31, 32, 33, 1000}) {
        const std::vector<uint8_t> plain = Pattern(n, static_cast<uint32_t>(n));
        GFileMem src;
        GFileMem scrambled;
        GFileMem back;
        SetBytes(src, plain);
        ASSERT_EQ(secret.Scramble(&src, &scrambled), FILE_OK) << n;
        ASSERT_EQ(scrambled.GetBufferSize(), n + 20) << n;
        EXPECT_EQ(scrambled.GetCursor(), n + 20) << "ready to save";
        EXPECT_EQ(TagOf(scrambled), GSecret::kTag);
        ASSERT_EQ(secret.Unscramble(&scrambled, &back), FILE_OK) << n;
        EXPECT_EQ(Contents(back), plain) << n;
    }
}

// The save and load paths scramble and unscramble within one buffer; the bytes must be those of
// the two-buffer form at every block edge, including the payload moving to the front.
TEST(GSecretFile, InPlaceMatchesTwoBuffers) {
    GSecret secret;
    GSecretFile file;
    for (size_t n : {1, 15, 16, 17, 33, 1000}) {
        const std::vector<uint8_t> plain = Pattern(n, static_cast<uint32_t>(n) + 5);
        std::vector<uint8_t> apart(n + 20);
        uint32_t written = 0;
        plat::srand(11);
        ASSERT_EQ(secret.ScrambleBuffer(plain, apart, &written), FILE_OK);
        std::vector<uint8_t> together(20);
        together.insert(together.end(), plain.begin(), plain.end());
        // Seeding again with the same value repeats the 16 key bytes; without it the two outputs
        // would differ in header and payload.
        plat::srand(11);
        // The source starts 20 bytes into the destination, so the header fills the gap in front
        // and each payload byte is written back where it was read.
        ASSERT_EQ(secret.ScrambleBuffer(std::span(together).subspan(20), together, &written),
                  FILE_OK);
        EXPECT_EQ(together, apart) << n;

        std::vector<uint8_t> stays = apart;
        // Input and output are the same bytes here. It works because each block is loaded before
        // it is stored, and the mix takes its feeding byte from the result, not from the
        // overwritten input.
        ASSERT_EQ(secret.UnscrambleBuffer(stays, std::span(stays).subspan(20), &written), FILE_OK);
        EXPECT_EQ(std::vector<uint8_t>(stays.begin() + 20, stays.end()), plain) << n;

        GFileMem mem;
        SetBytes(mem, apart);
        // Here the payload moves 20 bytes towards the front. Writing stays behind reading, so no
        // block is overwritten before it has been loaded.
        ASSERT_EQ(file.UnscrambleInPlace(&mem), FILE_OK) << n;
        EXPECT_EQ(Contents(mem), plain) << n;
        EXPECT_EQ(mem.GetCursor(), n);
    }
}

TEST(GSecretFile, TwoScramblesDiffer) {
    plat::srand(3);
    GSecretFile secret;
    GFileMem src;
    GFileMem a;
    GFileMem b;
    GFileMem back;
    SetBytes(src, Pattern(40, 1));
    ASSERT_EQ(secret.Scramble(&src, &a), FILE_OK);
    // There is no new srand between the two calls, so the second header takes the next 16 values
    // of the sequence and gets another key.
    ASSERT_EQ(secret.Scramble(&src, &b), FILE_OK);
    EXPECT_NE(Contents(a), Contents(b));
    ASSERT_EQ(secret.Unscramble(&b, &back), FILE_OK);
    EXPECT_EQ(Contents(back), Pattern(40, 1));
}

TEST(GSecretFile, FailuresLeaveNoBuffer) {
    GSecretFile secret;
    GFileMem good;
    GFileMem plain;
    SetBytes(plain, Pattern(30, 2));
    ASSERT_EQ(secret.Scramble(&plain, &good), FILE_OK);

    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        bool unscramble;
        FileResult result;
    };
    const std::vector<uint8_t> goodBytes = Contents(good);
    std::vector<uint8_t> badTag = goodBytes;
    // Changes the first tag byte from 0x56 to 0x57 and leaves the size valid, so only the tag
    // comparison can reject it.
    badTag[0] ^= 1;
    const Case cases[] = {
        {"bad tag", badTag, true, FILE_BAD_TAG},
        {"10 bytes", std::vector<uint8_t>(10, 1), true, FILE_OUTPUT_TOO_SMALL},
        {"header only", std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + 20), true,
         FILE_NULL_ARGUMENT},
        {"no source buffer", {}, true, FILE_OUTPUT_TOO_SMALL},
        {"no source buffer", {}, false, FILE_NULL_ARGUMENT},
    };
    for (const Case& c : cases) {
        GFileMem src;
        if (!c.source.empty()) {
            SetBytes(src, c.source);
        }
        GFileMem dst;
        // dst starts with three bytes of its own, so finding it without a buffer afterwards proves
        // that the failing call released it.
        SetBytes(dst, {1, 2, 3});
        const FileResult r =
            c.unscramble ? secret.Unscramble(&src, &dst) : secret.Scramble(&src, &dst);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(dst.GetBuffer(), nullptr) << c.what;
        EXPECT_EQ(dst.GetBufferSize(), 0u) << c.what;
        if (c.unscramble) {
            // src still holds its bytes, as Unscramble takes it as const. The in-place form must
            // give the same result code, but here it is the source itself that loses its buffer.
            EXPECT_EQ(secret.UnscrambleInPlace(&src), c.result) << c.what << " in place";
            EXPECT_EQ(src.GetBuffer(), nullptr) << c.what << " in place";
        }
    }
    EXPECT_EQ(secret.Scramble(nullptr, &good), FILE_NULL_ARGUMENT);
    EXPECT_EQ(secret.Unscramble(&good, nullptr), FILE_NULL_ARGUMENT);
    EXPECT_EQ(secret.Scramble(&good, &good), FILE_NULL_ARGUMENT);
    EXPECT_EQ(good.GetBufferSize(), 50u) << "scrambling into itself leaves the data alone";
}

TEST(GSecret, CapacityChecks) {
    GSecret secret;
    const std::vector<uint8_t> plain = Pattern(33, 4);
    std::vector<uint8_t> scrambled(53);
    std::vector<uint8_t> back(33);
    // Starts at a value no call here would produce, so the 0 expected after the failure must have
    // been stored by ScrambleBuffer.
    uint32_t written = 99;
    EXPECT_EQ(secret.ScrambleBuffer(plain, std::span(scrambled).first(52), &written),
              FILE_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(secret.ScrambleBuffer(plain, scrambled, &written), FILE_OK);
    EXPECT_EQ(written, 53u);
    EXPECT_EQ(secret.UnscrambleBuffer(scrambled, std::span(back).first(32), &written),
              FILE_OUTPUT_TOO_SMALL);
    ASSERT_EQ(secret.UnscrambleBuffer(scrambled, back, &written), FILE_OK);
    EXPECT_EQ(written, 33u);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(secret.UnscrambleBuffer(std::span(scrambled).first(19), back, &written),
              FILE_OUTPUT_TOO_SMALL);
    EXPECT_EQ(secret.ScrambleBuffer(plain, scrambled, nullptr), FILE_NULL_ARGUMENT);
    // An empty span made from {} has a null data pointer, and that check comes before the length
    // check, so the result is not FILE_OUTPUT_TOO_SMALL.
    EXPECT_EQ(secret.UnscrambleBuffer({}, back, &written), FILE_NULL_ARGUMENT);
    // 0xFFFFFFFF + 20 needs 33 bits; a 32-bit sum would wrap to 0x13.
    EXPECT_EQ(secret.ScrambledSize(0xFFFFFFFFu), 0x100000013ull);
    EXPECT_EQ(secret.PlainSize(19), 0u);
    EXPECT_EQ(secret.PlainSize(25), 5u);
}

// The payload of the golden vector: byte i = 7i + 3, except byte 16k + 14 = k, so the mix after
// block k takes step k.
std::vector<uint8_t> GoldenPayload() {
    // 150 bytes are nine whole blocks and a tail of 6. Blocks 0 to 7 run each mixing step once,
    // and the ninth block shows the key left by step 7. Its own byte 14 is 229, so step 5 runs
    // once more before the tail.
    std::vector<uint8_t> p(150);
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<uint8_t>(7 * i + 3);
    }
    for (uint8_t k = 0; k < 8; ++k) {
        p[16 * k + 14] = k;
    }
    return p;
}

// Pins the container format: changing the tag or any mixing step breaks every existing file.
const std::array<uint8_t, 170> kGolden = {
    0x56, 0x4C, 0x4D, 0x1A, 0x29, 0x23, 0xBE, 0x84, 0xE1, 0x6C, 0xD6, 0xAE, 0x52, 0x90, 0x49, 0xF1,
    0xF1, 0xBB, 0xE9, 0xEB, 0x2A, 0x29, 0xAF, 0x9C, 0xFE, 0x4A, 0xFB, 0x9A, 0x69, 0xD2, 0x00, 0xA1,
    0xA6, 0xE5, 0xE9, 0x87, 0xD0, 0x59, 0xA7, 0x0C, 0xC6, 0xFA, 0x9A, 0x0A, 0x11, 0x22, 0xB2, 0x31,
    0xD4, 0x75, 0x2D, 0x37, 0x40, 0xC9, 0xD7, 0xF5, 0xB6, 0xBF, 0x0A, 0x85, 0xA1, 0x88, 0x22, 0x19,
    0x24, 0xA7, 0x2E, 0xEE, 0xED, 0x79, 0xAD, 0x65, 0xA1, 0xCF, 0x68, 0x15, 0x68, 0x38, 0x53, 0x89,
    0xE5, 0x37, 0xE0, 0x1E, 0x7D, 0x52, 0x1D, 0x20, 0x11, 0xE8, 0xF8, 0x05, 0x18, 0x3C, 0xC3, 0x6E,
    0x55, 0x90, 0xE7, 0x47, 0xC4, 0xA2, 0x8F, 0xB0, 0x29, 0x58, 0xBD, 0x95, 0x85, 0x4C, 0x6F, 0xFE,
    0x81, 0x00, 0x99, 0xF7, 0x54, 0x37, 0x7F, 0x9E, 0xD9, 0x69, 0x2D, 0xA0, 0x35, 0x7A, 0xFF, 0x3E,
    0xF1, 0xC1, 0x9A, 0x3D, 0x56, 0x87, 0x4C, 0x0E, 0x93, 0x99, 0x54, 0x30, 0x61, 0xCA, 0x8F, 0xAE,
    0x4D, 0x51, 0xED, 0x4D, 0xC6, 0xF1, 0xFC, 0xF8, 0x23, 0xC6, 0xC4, 0xF6, 0x91, 0x22, 0x1F, 0x39,
    0xFD, 0xE1, 0x0F, 0x17, 0xB6, 0xFE, 0x6C, 0x4D, 0xB3, 0xAA,
};

TEST(GSecret, GoldenVector) {
    const std::vector<uint8_t> payload = GoldenPayload();
    plat::srand(1);
    GSecret secret;
    std::array<uint8_t, 170> out{};
    uint32_t written = 0;
    ASSERT_EQ(secret.ScrambleBuffer(payload, out, &written), FILE_OK);
    ASSERT_EQ(written, 170u);
    EXPECT_EQ(out, kGolden);

    // The key state is the low bytes of the Microsoft sequence for seed 1 (41, 18467, 6334, ...),
    // and the first block is the payload XOR that key.
    const std::array<uint8_t, 16> key = {0x29, 0x23, 0xBE, 0x84, 0xE1, 0x6C, 0xD6, 0xAE,
                                         0x52, 0x90, 0x49, 0xF1, 0xF1, 0xBB, 0xE9, 0xEB};
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(out[4 + i], key[i]);
        // For i = 0 this is 0x03 ^ 0x29 = 0x2A. No mix has run yet, so the first block shows the
        // header key directly.
        EXPECT_EQ(out[20 + i], payload[i] ^ key[i]) << i;
    }

    std::vector<uint8_t> back(150);
    // Reads the fixed bytes rather than `out`, so unscrambling is held to the format by itself,
    // not just to what ScrambleBuffer wrote.
    ASSERT_EQ(secret.UnscrambleBuffer(kGolden, back, &written), FILE_OK);
    EXPECT_EQ(back, payload);
}

TEST(GSecret, DamagedByteSpoilsLaterBlocksOnlyWhenItFeedsTheMix) {
    plat::srand(11);
    GSecret secret;
    const std::vector<uint8_t> plain = Pattern(64, 9);
    std::vector<uint8_t> scrambled(84);
    uint32_t written = 0;
    ASSERT_EQ(secret.ScrambleBuffer(plain, scrambled, &written), FILE_OK);
    struct Case {
        size_t flipped;
        bool spoilsLaterBlocks;
    };
    for (const Case c :
         {Case{3, false}, Case{14, true}, Case{15, false}, Case{30, true}, Case{63, false}}) {
        std::vector<uint8_t> damaged = scrambled;
        // The 20 skips the header. Flipping a payload byte flips the same bits of its plain byte,
        // so that byte is certain to come out wrong.
        damaged[20 + c.flipped] ^= 0xFF;
        std::vector<uint8_t> back(64);
        ASSERT_EQ(secret.UnscrambleBuffer(damaged, back, &written), FILE_OK);
        // Start of the block after the damaged one: 14 gives 16, 30 gives 32, and 63 gives 64,
        // which leaves no later block.
        const size_t nextBlock = (c.flipped / 16 + 1) * 16;
        for (size_t i = 0; i < 64; ++i) {
            if (i == c.flipped) {
                EXPECT_NE(back[i], plain[i]) << c.flipped;
            } else if (i < nextBlock || !c.spoilsLaterBlocks) {
                EXPECT_EQ(back[i], plain[i]) << "flipped " << c.flipped << ", byte " << i;
            }
        }
        if (c.spoilsLaterBlocks) {
            // The key state diverges for good: every later block has wrong bytes.
            for (size_t block = nextBlock; block < 64; block += 16) {
                // Compares whole blocks because single bytes under a wrong key may still come out
                // right by chance; one wrong byte in each block is enough.
                EXPECT_FALSE(std::equal(back.begin() + block, back.begin() + block + 16,
                                        plain.begin() + block))
                    << "flipped " << c.flipped << ", block " << block / 16;
            }
        }
    }
}

}  // namespace
