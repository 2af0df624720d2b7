// GMediaObjectBase: the data of one sound object (the base of the in-memory and the streamed
// sound): its PCM format, the PCM of a sound read whole, and the Ogg/Vorbis decoder states. Reads
// a sound by name from the sound pack or, when the pack has no such entry, from a loose file:
// RIFF WAVE, ".eog" (a "CRM" header carrying the decoded size, then an Ogg Vorbis stream) and
// plain Ogg Vorbis, decoded with libogg and libvorbis directly.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/file/g_file.h"
#include "base/file/g_file_bin.h"
#include "base/file/g_file_mem.h"
#include "base/file/g_file_pack.h"
#include "base/file/g_string.h"
#include "platform/dsound/dsound.h"

enum SoundDataKind : int32_t {
    SOUND_DATA_NONE = 0,
    SOUND_DATA_WAV = 1,
    SOUND_DATA_OGG = 2,
};

class GMediaObjectBase {
public:
    GMediaObjectBase();
    GMediaObjectBase(const GMediaObjectBase&) = delete;
    GMediaObjectBase& operator=(const GMediaObjectBase&) = delete;

    virtual int32_t ReadPackEntry(const char* name, GFileMem* out);
    // Called with the blocks read while an ".eog" header is skipped and while the Ogg reader
    // feeds its sync layer. Nothing uses it.
    virtual void OnDataBlock(const uint8_t* bytes, uint32_t count);
    virtual void Reset();
    virtual ~GMediaObjectBase();
    virtual void Release();
    virtual void SetPack(GFilePack* pack, const GString* packPath);
    virtual uint32_t GetDataSize();
    // The RIFF WAVE image of the PCM, or null when none is held; it lives until the next write
    // or Release.
    virtual GFileBin* WriteWavImage();
    virtual int32_t ReadWav(const char* name);
    // ".eog" keeps at most its header's size; a plain Ogg keeps what it decodes. Both stop at
    // 0x0FFFFFFF bytes. The PCM grows as it decodes: a header is never trusted for an allocation.
    virtual int32_t ReadOggVorbis(const char* name);
    virtual int32_t GetFadeState();
    virtual void QueueNextTrack(const char* name, int32_t volume, int32_t loop);
    virtual void Tick();

    const plat::WAVEFORMATEX& GetFormat() const { return m_format; }
    SoundDataKind GetDataKind() const { return m_dataKind; }
    const std::vector<uint8_t>& GetPcm() const { return m_pcm; }

protected:
    // Sound bytes of `name` from the pack, else the loose file.
    bool LoadWhole(const char* name, GFileMem* out);
    void ClearDecoder();
    // The decoder states hold library allocations only between their init and clear calls.
    void ZeroDecoder();

    int32_t m_inUse = 0;
    int32_t m_copies = -1;
    int16_t m_nextCopy = 0;
    uint32_t m_lengthMs = 0;
    uint32_t m_lastPositionMs = 0;
    SoundDataKind m_dataKind = SOUND_DATA_NONE;
    plat::WAVEFORMATEX m_format;
    std::vector<uint8_t> m_pcm;
    uint32_t m_pcmSize = 0;
    GFileBin m_wavImage;
    std::unique_ptr<GFile> m_sourceFile;
    uint32_t m_dataStart = 0;
    int32_t m_effectsRefused = 0;
    GFilePack* m_pack = nullptr;
    const GString* m_packPath = nullptr;
    PackEntry m_packEntry;

    vorbis_comment m_vorbisComment;
    vorbis_info m_vorbisInfo;
    ogg_stream_state m_oggStream;
    ogg_page m_oggPage;
    ogg_sync_state m_oggSync;
    vorbis_dsp_state m_vorbisDsp;
    vorbis_block m_vorbisBlock;
    ogg_packet m_oggPacket;
    bool m_decoderLive = false;  // the states above were initialised and not yet cleared
};
