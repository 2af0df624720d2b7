/*
 * Finds and reads sounds inside a pack file, locates the PCM in a WAVE source, and converts Vorbis
 * floats and byte counts. ReadSoundPackEntry relies on FindSoundPackEntry for its bounds check,
 * then opens the pack file again to read. The functions share no state, and the two that fill a
 * layout or a pack entry write it only on success.
 */
#include "base/sound/sound_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/file/g_file.h"

namespace {

// Builds the value byte by byte, so alignment and host byte order do not matter: 10 B1 02 00 gives
// 0x0002B110, or 176400. Widening first keeps the shift by 24 out of the sign bit of int.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t LoadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

bool FindSoundPackEntry(const GFilePack* pack, const GString* packPath, const char* name,
                        PackEntry* out) {
    if (pack == nullptr || packPath == nullptr || name == nullptr || packPath->GetLength() == 0) {
        return false;
    }
    PackEntry entry;
    if (pack->GetEntryByName(name, &entry) != FILE_OK || entry.size == 0) {
        return false;
    }
    GFileRW file;
    if (file.OpenAlways(packPath->GetText()) != FILE_OK) {
        return false;
    }
    // Summed in 64 bits, because offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
    // and pass the check.
    const uint64_t end = uint64_t{entry.offset} + entry.size;
    if (end > file.GetSize()) {
        return false;
    }
    *out = entry;
    return true;
}

int32_t ReadSoundPackEntry(const GFilePack* pack, const GString* packPath, const char* name,
                           GFileMem* out) {
    PackEntry entry;
    if (out == nullptr || !FindSoundPackEntry(pack, packPath, name, &entry)) {
        return 0;
    }
    GFileRW file;
    if (file.OpenAlways(packPath->GetText()) != FILE_OK ||
        file.Seek(static_cast<int32_t>(entry.offset)) != FILE_OK) {
        return 0;
    }
    if (out->Alloc(entry.size) != FILE_OK) {
        return 0;
    }
    const int32_t before = file.GetPosition();
    // FILE_OK alone is not taken as a full read; the distance the position moved must equal the
    // entry size.
    if (file.Read(out->GetBuffer(), entry.size) != FILE_OK ||
        static_cast<uint32_t>(file.GetPosition() - before) != entry.size) {
        // Partial data is not left in the caller's buffer. Failures before Alloc leave `out`
        // untouched.
        out->Free();
        return 0;
    }
    out->Seek(0);
    return 1;
}

bool WalkWav(const SourceReader& read, uint32_t sourceSize, WavLayout* out) {
    uint8_t head[12];
    if (sourceSize < 12 || read(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool haveFormat = false;
    bool haveData = false;
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
    plat::WAVEFORMATEX f;
    uint64_t pos = 12;
    // Stops as soon as both chunks are known, in either order. The 64-bit position cannot wrap on
    // a huge chunk size; it passes sourceSize and ends the loop.
    while (pos + 8 <= sourceSize && !(haveFormat && haveData)) {
        uint8_t chunk[8];
        if (read(static_cast<uint32_t>(pos), chunk, 8) != 8) {
            return false;
        }
        const uint32_t size = LoadU32(chunk + 4);
        const uint64_t payload = pos + 8;
        if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            if (size < 16 || payload + 16 > sourceSize ||
                read(static_cast<uint32_t>(payload), fmt, 16) != 16) {
                return false;
            }
            f.wFormatTag = LoadU16(fmt);
            f.nChannels = LoadU16(fmt + 2);
            f.nSamplesPerSec = LoadU32(fmt + 4);
            f.nAvgBytesPerSec = LoadU32(fmt + 8);
            f.nBlockAlign = LoadU16(fmt + 12);
            f.wBitsPerSample = LoadU16(fmt + 14);
            f.cbSize = 0;
            if (!plat::DsFormatSupported(f)) {
                return false;
            }
            haveFormat = true;
        } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
            haveData = true;
            dataOffset = payload;
            // The loop condition guarantees payload <= sourceSize, so the subtraction cannot
            // underflow.
            dataBytes = std::min<uint64_t>(size, sourceSize - payload);
        }
        // The pad byte is not counted in the size field: a 7-byte payload moves on by 8 + 7 + 1 =
        // 16.
        pos = payload + size + (size & 1u);
    }
    if (!haveFormat || !haveData) {
        return false;
    }
    dataBytes = std::min<uint64_t>(dataBytes, kMaxPcmBytes);
    out->format = f;
    out->dataOffset = static_cast<uint32_t>(dataOffset);
    // Drops a trailing part frame, so 38 bytes at 4 per frame become 36. It needs a non-zero
    // nBlockAlign.
    out->dataSize = static_cast<uint32_t>(dataBytes - dataBytes % f.nBlockAlign);
    return true;
}

// Derives the block and byte rates: 2 channels of 16 bits at 44100 give 4 bytes per frame and
// 176400 per second.
plat::WAVEFORMATEX PcmFormat(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
    plat::WAVEFORMATEX f{};
    f.wFormatTag = plat::WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(samplesPerSec);
    f.wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
    f.nBlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}

int16_t ConvertVorbisSample(float sample) {
    const float scaled = sample * 32767.0f;
    // Written as a negated comparison so that NaN, which fails every ordering test, enters this
    // branch too. Both clamps must precede the cast, which is undefined for values out of range.
    if (!(scaled > -32768.0f)) {
        return scaled != scaled ? 0 : -32768;  // NaN gives silence
    }
    if (scaled >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(scaled);  // truncates toward zero
}

int32_t ConvertBatch(float** pcm, int32_t channels, int32_t available, uint8_t* out) {
    // Keeps a batch within kBatchBytes: 2048 stereo frames of 4 bytes, or 4096 mono frames of 2.
    // `channels` must be positive. A zero or negative `available` writes nothing and is returned
    // as it came.
    const int32_t taken = std::min(available, 4096 / channels);
    for (int32_t i = 0; i < taken; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            const int16_t v = ConvertVorbisSample(pcm[c][i]);
            out[0] = static_cast<uint8_t>(v & 0xFF);
            out[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
            out += 2;
        }
    }
    return taken;
}

uint32_t BytesToMs(uint64_t bytes, uint32_t bytesPerSecond) {
    if (bytesPerSecond == 0) {
        return 0;
    }
    return static_cast<uint32_t>(bytes * 1000 / bytesPerSecond);
}
