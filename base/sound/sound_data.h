// Helpers shared by the sound readers, the streamed sound and the device: bounded pack-entry
// reads, the RIFF WAVE chunk walk, and the conversion of Vorbis float samples to 16-bit PCM.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/file/g_file_mem.h"
#include "base/file/g_file_pack.h"
#include "base/file/g_string.h"
#include "platform/dsound/dsound.h"

// Sizes of sound data are capped here so every buffer size fits the sound layer.
constexpr uint32_t kMaxPcmBytes = 0x0FFFFFFF;

// The entry of `name` in the sound pack read into `out`: 1, or 0 for no pack, no entry, an empty
// entry, an entry that lies beyond the end of the pack file (checked before allocating), or a
// short read. Never creates a file.
int32_t ReadSoundPackEntry(const GFilePack* pack, const GString* packPath, const char* name,
                           GFileMem* out);
// The entry of `name`, when the pack holds a non-empty one that lies inside the pack file.
bool FindSoundPackEntry(const GFilePack* pack, const GString* packPath, const char* name,
                        PackEntry* out);

struct WavLayout {
    plat::WAVEFORMATEX format;
    uint32_t dataOffset = 0;  // of the PCM, from the start of the source
    uint32_t dataSize = 0;    // cut to the bytes present and to whole frames
};

// Reads `count` bytes at `offset` of the source; gives the bytes read.
using SourceReader = std::function<uint32_t(uint32_t offset, void* out, uint32_t count)>;

// Walks RIFF WAVE chunks by their sizes from offset 12 (each an id, a u32 size and its payload,
// padded to even). Needs a "fmt " of at least 16 bytes with tag 1 and a format the sound layer
// takes, and the first "data" chunk. `sourceSize` bounds the walk.
bool WalkWav(const SourceReader& read, uint32_t sourceSize, WavLayout* out);

// The format of plain PCM: `channels` frames of `bitsPerSample`-bit samples, `samplesPerSec` a
// second.
plat::WAVEFORMATEX PcmFormat(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample);

// A Vorbis sample: x 32767, truncated toward zero, clamped to -32768..32767.
int16_t ConvertVorbisSample(float sample);

// One decode batch: at most 4096 / channels samples per channel of `pcm` (one float array per
// channel) are converted and interleaved into `out`, which holds that many frames. Returns the
// samples per channel taken.
int32_t ConvertBatch(float** pcm, int32_t channels, int32_t available, uint8_t* out);
constexpr uint32_t kBatchBytes = 8192;  // the largest batch, in bytes

// Bytes x 1000 / bytes per second, multiplied first in 64 bits; 0 for a zero rate.
uint32_t BytesToMs(uint64_t bytes, uint32_t bytesPerSecond);
