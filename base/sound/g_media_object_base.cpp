/*
 * Keeps a sound's raw data through its life: it reads a WAV by name into one PCM array with a
 * matching format, and can write that PCM back out as a WAV image. Reads go through LoadWhole,
 * which asks the sound pack first and then the loose file. Reset clears the pack pointers along
 * with the rest, so SetPack has to follow it. Release frees the storage but leaves the format,
 * kind and lengths as they were.
 */
#include "base/sound/g_media_object_base.h"

#include <cstring>

#include "base/sound/sound_data.h"

GMediaObjectBase::GMediaObjectBase() {
    ZeroDecoder();
}

GMediaObjectBase::~GMediaObjectBase() {
    GMediaObjectBase::Release();
}

void GMediaObjectBase::ZeroDecoder() {
    std::memset(&vorbisComment_, 0, sizeof vorbisComment_);
    std::memset(&vorbisInfo_, 0, sizeof vorbisInfo_);
    std::memset(&oggStream_, 0, sizeof oggStream_);
    std::memset(&oggPage_, 0, sizeof oggPage_);
    std::memset(&oggSync_, 0, sizeof oggSync_);
    std::memset(&vorbisDsp_, 0, sizeof vorbisDsp_);
    std::memset(&vorbisBlock_, 0, sizeof vorbisBlock_);
    std::memset(&oggPacket_, 0, sizeof oggPacket_);
}

void GMediaObjectBase::ClearDecoder() {
    // The block refers to the DSP state and the DSP state to the info, so they are cleared in that
    // order with the info last. A decode that failed early leaves some states still zeroed, which
    // the clear calls accept.
    if (decoderLive_) {
        ogg_stream_clear(&oggStream_);
        ogg_sync_clear(&oggSync_);
        vorbis_block_clear(&vorbisBlock_);
        vorbis_dsp_clear(&vorbisDsp_);
        vorbis_comment_clear(&vorbisComment_);
        vorbis_info_clear(&vorbisInfo_);
        decoderLive_ = false;
    }
    ZeroDecoder();
}

int32_t GMediaObjectBase::ReadPackEntry(const char* name, GFileMem* out) {
    return ReadSoundPackEntry(pack_, packPath_, name, out);
}

void GMediaObjectBase::OnDataBlock(const uint8_t*, uint32_t) {}

void GMediaObjectBase::Reset() {
    Release();
    inUse_ = 1;
    effectsRefused_ = 0;
    copies_ = -1;
    nextCopy_ = 0;
    lengthMs_ = 0;
    lastPositionMs_ = 0;
    pack_ = nullptr;
    packPath_ = nullptr;
    dataStart_ = 0;
    dataKind_ = SOUND_DATA_NONE;
    packEntry_ = PackEntry{};
    format_ = plat::WAVEFORMATEX{};
}

void GMediaObjectBase::Release() {
    ClearDecoder();
    pcm_.clear();
    pcm_.shrink_to_fit();
    pcmSize_ = 0;
    sourceFile_.reset();
    wavImage_.Free();
}

void GMediaObjectBase::SetPack(GFilePack* pack, const GString* packPath) {
    pack_ = pack;
    packPath_ = packPath;
}

uint32_t GMediaObjectBase::GetDataSize() {
    return pcmSize_;
}

int32_t GMediaObjectBase::GetFadeState() {
    return 0;
}
void GMediaObjectBase::QueueNextTrack(const char*, int32_t, int32_t) {}
void GMediaObjectBase::Tick() {}

GFileBin* GMediaObjectBase::WriteWavImage() {
    if (pcmSize_ == 0 || pcm_.size() < pcmSize_) {
        return nullptr;
    }
    // Frees the image handed out before, so a pointer to its bytes must not be kept across calls.
    // 1,000 bytes of PCM need 1,044 here, and the RIFF size below is 1,036 because it leaves out
    // its own 8 bytes of tag and size.
    wavImage_.Free();
    if (wavImage_.Alloc(44 + pcmSize_) != FILE_OK) {
        return nullptr;
    }
    wavImage_.PutBytes("RIFF", 4);
    wavImage_.PutInt32(static_cast<uint32_t>(36 + pcmSize_));
    wavImage_.PutBytes("WAVE", 4);
    wavImage_.PutBytes("fmt ", 4);
    wavImage_.PutInt32(uint32_t{16});
    wavImage_.PutInt16(static_cast<uint16_t>(format_.wFormatTag));
    wavImage_.PutInt16(static_cast<uint16_t>(format_.nChannels));
    wavImage_.PutInt32(static_cast<uint32_t>(format_.nSamplesPerSec));
    wavImage_.PutInt32(static_cast<uint32_t>(format_.nAvgBytesPerSec));
    wavImage_.PutInt16(static_cast<uint16_t>(format_.nBlockAlign));
    wavImage_.PutInt16(static_cast<uint16_t>(format_.wBitsPerSample));
    wavImage_.PutBytes("data", 4);
    wavImage_.PutInt32(pcmSize_);
    wavImage_.PutBytes(pcm_.data(), pcmSize_);
    wavImage_.Seek(0);
    return &wavImage_;
}

bool GMediaObjectBase::LoadWhole(const char* name, GFileMem* out) {
    if (name == nullptr) {
        return false;
    }
    if (ReadPackEntry(name, out) == 1) {
        return true;
    }
    return out->LoadFromFile(name) == FILE_OK && out->GetBufferSize() > 0;
}

int32_t GMediaObjectBase::ReadWav(const char* name) {
    GFileMem file;
    if (!LoadWhole(name, &file)) {
        return 0;
    }
    const uint8_t* bytes = file.GetBuffer();
    const uint32_t size = file.GetBufferSize();
    // Gives at most the bytes left in the file: with 1,044 bytes, 8 asked at offset 1,040 give 4.
    // Comparing against size - offset avoids an offset + count that could wrap.
    SourceReader read = [&](uint32_t offset, void* out, uint32_t count) -> uint32_t {
        if (offset >= size) {
            return 0;
        }
        const uint32_t n = std::min(count, size - offset);
        std::memcpy(out, bytes + offset, n);
        return n;
    };
    WavLayout layout;
    if (!WalkWav(read, size, &layout)) {
        return 0;
    }
    // Members change only from here on, so a refused file leaves the earlier sound in place.
    pcm_.assign(bytes + layout.dataOffset, bytes + layout.dataOffset + layout.dataSize);
    pcmSize_ = layout.dataSize;
    format_ = layout.format;
    dataKind_ = SOUND_DATA_WAV;
    inUse_ = 1;
    return 1;
}
