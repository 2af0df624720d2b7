// GSecret: the scrambler every data file of the program goes through. A scrambled buffer is a
// ScrambledHeader followed by the plain bytes XORed with a rolling 16-byte key state, which
// starts from the random bytes of the header and is mixed after every 16 bytes with the plain
// byte 14 of the block just done (taken from plain data in both directions).
//
// Scrambling hides data but does not protect it: anyone with the program can read and edit such
// files. There is no checksum; a damaged payload byte unscrambles to a wrong byte, and when it
// is byte 14 of its block, the blocks after it come out wrong as well.
//
// GSecretFile applies it from one GFileMem to another, which is how the engine calls it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/file/g_file_mem.h"
#include "base/file/scrambled_header.h"

class GSecret {
public:
    using KeyState = std::array<uint8_t, ScrambledHeader::kKeySize>;

    // The tag of every scrambled file; fixed with the mixing steps in g_secret.cpp.
    static const uint32_t kTag;

    GSecret();
    virtual ~GSecret();

    // Header and payload of src into dst. FILE_NULL_ARGUMENT when src, dst or written is null;
    // FILE_OUTPUT_TOO_SMALL when src.size() + 20 exceeds dst.size(). The key state comes from 16
    // calls of the platform rand (low 8 bits each). `written` gets the bytes written (0 on
    // failure). src may be dst.subspan(20): the plain bytes are then scrambled where they lie,
    // without a second buffer.
    virtual FileResult ScrambleBuffer(std::span<const uint8_t> src, std::span<uint8_t> dst,
                                      uint32_t* written);
    // The plain bytes of a scrambled src into dst. FILE_NULL_ARGUMENT for null pointers;
    // FILE_OUTPUT_TOO_SMALL when src is shorter than its header or the payload exceeds
    // dst.size(); FILE_BAD_TAG for a foreign tag. dst may start where src starts or 20 bytes
    // later (the payload moves to the front, or stays where it is): no second buffer needed.
    virtual FileResult UnscrambleBuffer(std::span<const uint8_t> src, std::span<uint8_t> dst,
                                        uint32_t* written);
    // n + 20, in 64 bits so that it never wraps.
    virtual uint64_t ScrambledSize(uint64_t plainSize) const;
    // n - 20, or 0 for n below 20.
    virtual uint32_t PlainSize(uint32_t scrambledSize) const;

    // One mixing step, chosen by the low three bits of the plain byte b (g_secret.cpp).
    static void MixKeyState(KeyState& state, uint8_t b);
};

class GSecretFile : public GSecret {
public:
    GSecretFile();
    ~GSecretFile() override;

    // The whole buffer of src, scrambled into a new buffer of dst whose cursor is then at its
    // end, ready for SaveToFile. FILE_NULL_ARGUMENT for null files, for a source without a buffer
    // and for src == dst. After every failure dst has no buffer (except for src == dst, which is
    // left alone).
    virtual FileResult Scramble(const GFileMem* src, GFileMem* dst);
    // The plain data of src into a new buffer of dst, cursor at its end (Seek(0) before reading).
    // FILE_OUTPUT_TOO_SMALL for a source under 20 bytes, FILE_NULL_ARGUMENT for one of exactly 20
    // (no payload), FILE_BAD_TAG for a foreign file. After every failure dst has no buffer.
    virtual FileResult Unscramble(const GFileMem* src, GFileMem* dst);
    // The same in the file's own buffer: the plain data moves to its front and the buffer is cut
    // to its length, so a large file costs one buffer, not two. Results as Unscramble; after a
    // failure the file has no buffer.
    virtual FileResult UnscrambleInPlace(GFileMem* file);
};
