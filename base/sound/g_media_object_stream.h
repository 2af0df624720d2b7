// GMediaObjectStream: a long sound (the music) played without holding it whole. A 4-second ring
// buffer of 16 chunks plays looping while the chunk behind the play cursor is refilled from the
// source: a RIFF WAVE file read as it goes, or an ".eog" / Ogg Vorbis file decoded as it goes. A
// 60 ms timer posts WM_STREAM_TICK; the window procedure then has the device call Tick on the
// main thread (one fade step, at most one chunk refilled). Plays once or looping, fades out,
// and can hold a queued track that replaces it in the same channel when it stops.
//
// Chunks are a quarter second rounded down to whole frames, and the ring is exactly 16 chunks,
// so every refill is one lock region. Positions of the source are counted from its start (the
// pack entry's offset, or 0 for a loose file) and no read passes its end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/sound/g_media_object.h"
#include "base/sound/g_mm_timer.h"

class GMediaObjectStream : public GMediaObject, public GMMTimer {
public:
    static constexpr uint32_t kChunks = 16;
    static constexpr uint32_t kTickMs = 60;
    static constexpr uint32_t kLeftoverBytes = 8192;
    static constexpr uint32_t kReadBlock = 4096;

    GMediaObjectStream();
    ~GMediaObjectStream() override;

    void Release() override;
    int32_t GetFadeState() override;
    void QueueNextTrack(const char* name, int32_t volume, int32_t loop) override;
    void Tick() override;
    uint32_t UpdatePlayPosition(int32_t copy) override;
    int32_t Open(const char* name) override;
    int32_t CreateBuffer(plat::IDirectSound8* device) override;
    void Play(int32_t copy) override;
    void PlayLoop(int32_t copy, uint32_t loopStartBytes) override;
    void PlayFromLoopMs(int32_t copy, int32_t ms) override;
    void FadeOut(int32_t copy, int32_t seconds) override;
    void FadeIn(int32_t copy, int32_t seconds) override;
    void Stop(int32_t copy) override;
    void SeekMs(int32_t ms) override;
    void StopStreamBuffer() override;
    void PlayStreamBufferLoop(int32_t flag) override;
    int32_t OpenWavStream(const char* name) override;
    int32_t OpenOggStream(const char* name) override;
    int32_t ReadOggHeaders(uint32_t* extraBytes) override;
    void OnTimer() override;

    virtual void StepFade();
    virtual int32_t RestoreIfLost();
    virtual int32_t FillWholeBuffer();
    virtual int32_t FillFromSource(uint8_t* destination, uint32_t count);
    virtual int32_t AdvanceChunk();
    virtual void Refill();
    // Only at 11,025, 22,050 and 44,100 Hz: the frame at that time; 0 at or beyond the end, for
    // a negative time or at any other rate.
    virtual uint32_t SetLoopStartMs(int32_t ms);
    virtual uint32_t SetLoopStartMsClamped(int32_t ms);
    virtual void Rewind();
    virtual void DecodeChunk(uint32_t target);
    virtual int32_t ReadPage();
    virtual int32_t ReadMoreData();
    virtual void ResetDecoder();

    uint32_t GetRingSize() const { return bufferSize_; }
    uint32_t GetChunkSize() const { return chunkSize_; }
    uint32_t GetLoopStart() const { return loopStart_; }

private:
    bool OpenSource(const char* name);
    uint32_t SourceRead(void* out, uint32_t count);
    bool SourceSeek(uint32_t position);
    uint8_t SilenceByte() const { return format_.wBitsPerSample == 8 ? 0x80 : 0x00; }
    void ClearPlayState();
    void ClearFade();
    // The source met its end in a play-once stream (or a looping one whose pass gave nothing).
    void EndSource(uint32_t bytesOfThisFill);
    // Appends decoded PCM to the chunk being assembled; true when the chunk is complete.
    bool TakeDecoded(const uint8_t* bytes, uint32_t count, uint32_t target);
    void DrainPcm(uint32_t target, bool* chunkDone);
    void LoopBackOgg();
    void EndOgg();
    // Back to sound position `soundPos` (whole frames) with an empty ring, stopped.
    void ResetToStart(uint32_t soundPos);
    void StartPlaying(int32_t mode);
    // Bytes read into the sync layer (at most one block).
    uint32_t FeedSync();
    // The decoded size of a plain Ogg, from the granule position of its last page.
    uint64_t ScanDecodedSize(int serial, uint32_t frameBytes);

    uint32_t writePosition_ = 0;
    uint32_t chunkSize_ = 0;
    uint32_t bufferSize_ = 0;
    uint32_t loopStart_ = 0;
    uint32_t chunkBoundary_ = 0;
    int32_t playMode_ = 0;  // 1 once, 2 looping
    int32_t fadeState_ = 0;
    int32_t fadeVolume_ = 0;
    std::array<uint8_t, kLeftoverBytes> leftover_{};
    uint32_t leftoverCount_ = 0;
    std::unique_ptr<uint8_t[]> chunkBuffer_;
    uint32_t chunkBufferSize_ = 0;
    uint32_t chunkFill_ = 0;
    int32_t chunkReady_ = 0;
    int32_t sourceEnded_ = 0;
    int32_t fadeSeconds_ = 0;
    int32_t fadeClock_ = 0;
    int32_t fadeElapsed_ = 0;
    int32_t fadeStep_ = 0;
    int32_t fadeStartVolume_ = 0;
    GString queuedName_;
    int32_t queuedVolume_ = 0;
    int32_t queuedLoop_ = 0;
    plat::IDirectSound8* device_ = nullptr;  // the device's, not owned

    // Source window: the pack entry, or the whole loose file.
    uint32_t sourceBase_ = 0;
    uint32_t sourceSize_ = 0;
    uint32_t sourcePos_ = 0;

    // Ring accounting, in bytes since the last fill of the whole ring.
    uint64_t written_ = 0;  // written into the ring
    uint64_t played_ = 0;   // passed by the play cursor
    uint32_t lastCursor_ = 0;
    uint64_t endAt_ = 0;         // `written_` at the end of the PCM, once the source ended
    uint64_t anchorPlayed_ = 0;  // played_ at which the sound was at anchorSound_
    uint64_t anchorSound_ = 0;
    bool fresh_ = true;  // nothing of the source consumed since Open or Rewind

    // WAV: bytes of "data" consumed; Ogg: decoder state of the current pass.
    uint32_t wavPos_ = 0;
    uint64_t passBytes_ = 0;  // PCM bytes given by the current pass
    uint64_t dropBytes_ = 0;  // decoded bytes still to drop (loop point, seek)
    bool eosPage_ = false;
    bool decodeBroken_ = false;
    bool tailCopied_ = false;  // the chunk holding the end of a play-once Ogg was copied
    uint32_t tailBytes_ = 0;   // PCM bytes in that chunk
};
