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

    const plat::WAVEFORMATEX& GetFormat() const { return format_; }
    SoundDataKind GetDataKind() const { return dataKind_; }
    const std::vector<uint8_t>& GetPcm() const { return pcm_; }

protected:
    // Sound bytes of `name` from the pack, else the loose file.
    bool LoadWhole(const char* name, GFileMem* out);
    void ClearDecoder();
    // The decoder states hold library allocations only between their init and clear calls.
    void ZeroDecoder();

    int32_t inUse_ = 0;
    int32_t copies_ = -1;
    int16_t nextCopy_ = 0;
    uint32_t lengthMs_ = 0;
    uint32_t lastPositionMs_ = 0;
    SoundDataKind dataKind_ = SOUND_DATA_NONE;
    plat::WAVEFORMATEX format_;
    std::vector<uint8_t> pcm_;
    uint32_t pcmSize_ = 0;
    GFileBin wavImage_;
    std::unique_ptr<GFile> sourceFile_;
    uint32_t dataStart_ = 0;
    int32_t effectsRefused_ = 0;
    GFilePack* pack_ = nullptr;
    const GString* packPath_ = nullptr;
    PackEntry packEntry_;

    vorbis_comment vorbisComment_;
    vorbis_info vorbisInfo_;
    ogg_stream_state oggStream_;
    ogg_page oggPage_;
    ogg_sync_state oggSync_;
    vorbis_dsp_state vorbisDsp_;
    vorbis_block vorbisBlock_;
    ogg_packet oggPacket_;
    bool decoderLive_ = false;  // the states above were initialised and not yet cleared
};
