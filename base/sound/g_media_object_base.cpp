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
    std::memset(&m_vorbisComment, 0, sizeof m_vorbisComment);
    std::memset(&m_vorbisInfo, 0, sizeof m_vorbisInfo);
    std::memset(&m_oggStream, 0, sizeof m_oggStream);
    std::memset(&m_oggPage, 0, sizeof m_oggPage);
    std::memset(&m_oggSync, 0, sizeof m_oggSync);
    std::memset(&m_vorbisDsp, 0, sizeof m_vorbisDsp);
    std::memset(&m_vorbisBlock, 0, sizeof m_vorbisBlock);
    std::memset(&m_oggPacket, 0, sizeof m_oggPacket);
}

void GMediaObjectBase::ClearDecoder() {
    if (m_decoderLive) {
        ogg_stream_clear(&m_oggStream);
        ogg_sync_clear(&m_oggSync);
        vorbis_block_clear(&m_vorbisBlock);
        vorbis_dsp_clear(&m_vorbisDsp);
        vorbis_comment_clear(&m_vorbisComment);
        vorbis_info_clear(&m_vorbisInfo);
        m_decoderLive = false;
    }
    ZeroDecoder();
}

int32_t GMediaObjectBase::ReadPackEntry(const char* name, GFileMem* out) {
    return ReadSoundPackEntry(m_pack, m_packPath, name, out);
}

void GMediaObjectBase::OnDataBlock(const uint8_t*, uint32_t) {}

void GMediaObjectBase::Reset() {
    Release();
    m_inUse = 1;
    m_effectsRefused = 0;
    m_copies = -1;
    m_nextCopy = 0;
    m_lengthMs = 0;
    m_lastPositionMs = 0;
    m_pack = nullptr;
    m_packPath = nullptr;
    m_dataStart = 0;
    m_dataKind = SOUND_DATA_NONE;
    m_packEntry = PackEntry{};
    m_format = plat::WAVEFORMATEX{};
}

void GMediaObjectBase::Release() {
    ClearDecoder();
    m_pcm.clear();
    m_pcm.shrink_to_fit();
    m_pcmSize = 0;
    m_sourceFile.reset();
    m_wavImage.Free();
}

void GMediaObjectBase::SetPack(GFilePack* pack, const GString* packPath) {
    m_pack = pack;
    m_packPath = packPath;
}

uint32_t GMediaObjectBase::GetDataSize() {
    return m_pcmSize;
}

int32_t GMediaObjectBase::GetFadeState() {
    return 0;
}
void GMediaObjectBase::QueueNextTrack(const char*, int32_t, int32_t) {}
void GMediaObjectBase::Tick() {}

GFileBin* GMediaObjectBase::WriteWavImage() {
    if (m_pcmSize == 0 || m_pcm.size() < m_pcmSize) {
        return nullptr;
    }
    m_wavImage.Free();
    if (m_wavImage.Alloc(44 + m_pcmSize) != FILE_OK) {
        return nullptr;
    }
    m_wavImage.PutBytes("RIFF", 4);
    m_wavImage.PutInt32(static_cast<uint32_t>(36 + m_pcmSize));
    m_wavImage.PutBytes("WAVE", 4);
    m_wavImage.PutBytes("fmt ", 4);
    m_wavImage.PutInt32(uint32_t{16});
    m_wavImage.PutInt16(static_cast<uint16_t>(m_format.wFormatTag));
    m_wavImage.PutInt16(static_cast<uint16_t>(m_format.nChannels));
    m_wavImage.PutInt32(static_cast<uint32_t>(m_format.nSamplesPerSec));
    m_wavImage.PutInt32(static_cast<uint32_t>(m_format.nAvgBytesPerSec));
    m_wavImage.PutInt16(static_cast<uint16_t>(m_format.nBlockAlign));
    m_wavImage.PutInt16(static_cast<uint16_t>(m_format.wBitsPerSample));
    m_wavImage.PutBytes("data", 4);
    m_wavImage.PutInt32(m_pcmSize);
    m_wavImage.PutBytes(m_pcm.data(), m_pcmSize);
    m_wavImage.Seek(0);
    return &m_wavImage;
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
    m_pcm.assign(bytes + layout.dataOffset, bytes + layout.dataOffset + layout.dataSize);
    m_pcmSize = layout.dataSize;
    m_format = layout.format;
    m_dataKind = SOUND_DATA_WAV;
    m_inUse = 1;
    return 1;
}
