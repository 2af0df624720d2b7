// Opening, playing, stopping, the queued track, fades and the position of the streamed sound.
#include "base/sound/g_media_object_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/sound/sound_data.h"
#include "platform/core/clock.h"

namespace {
// Holds endAt_ far above played_ until the end of the sound has a known place in the ring, so
// Refill cannot stop the stream early.
constexpr uint64_t kNotEnded = std::numeric_limits<uint64_t>::max();
constexpr double kRadiansPerDegree = 0.01745;
}  // namespace

GMediaObjectStream::GMediaObjectStream() = default;

GMediaObjectStream::~GMediaObjectStream() {
    GMediaObjectStream::Release();
}

void GMediaObjectStream::OnTimer() {
    Tick();
}

void GMediaObjectStream::ClearPlayState() {
    writePosition_ = 0;
    chunkBoundary_ = 0;
    leftoverCount_ = 0;
    chunkFill_ = 0;
    chunkReady_ = 0;
    sourceEnded_ = 0;
    tailCopied_ = false;
    tailBytes_ = 0;
    written_ = 0;
    played_ = 0;
    lastCursor_ = 0;
    endAt_ = kNotEnded;
    anchorPlayed_ = 0;
    anchorSound_ = 0;
    passBytes_ = 0;
    dropBytes_ = 0;
}

void GMediaObjectStream::ClearFade() {
    fadeState_ = 0;
    fadeClock_ = 0;
    fadeElapsed_ = 0;
    fadeSeconds_ = 0;
    fadeStep_ = 0;
}

// The queued track and device_ survive this call, because Stop opens the next track, which runs
// Release again, and then hands device_ to CreateBuffer.
void GMediaObjectStream::Release() {
    GMMTimer::Stop();
    if (buffers_[0]) {
        buffers_[0]->Stop();
    }
    chunkBuffer_.reset();
    chunkBufferSize_ = 0;
    ClearPlayState();
    ClearFade();
    wavPos_ = 0;
    eosPage_ = false;
    decodeBroken_ = false;
    fresh_ = true;
    GMediaObject::Release();
}

int32_t GMediaObjectStream::GetFadeState() {
    return fadeState_;
}

void GMediaObjectStream::QueueNextTrack(const char* name, int32_t volume, int32_t loop) {
    if (name == nullptr || name[0] == '\0') {
        queuedName_.Truncate(0);
    } else {
        queuedName_.Assign(name);
    }
    queuedVolume_ = volume;
    queuedLoop_ = loop;
}

// The fade goes first, so Refill sees the volume just set. If that step ended in Stop with nothing
// queued, the timer is off and Refill returns at once.
void GMediaObjectStream::Tick() {
    StepFade();
    Refill();
}

int32_t GMediaObjectStream::Open(const char* name) {
    Release();
    inUse_ = 1;
    effectsRefused_ = 1;
    copies_ = 1;
    nextCopy_ = 0;
    sourceFile_ = std::make_unique<GFileRW>();
    if (OpenWavStream(name) != 1 && OpenOggStream(name) != 1) {
        ClearDecoder();
        sourceFile_.reset();
        dataKind_ = SOUND_DATA_NONE;
        return 0;
    }
    hasBufferArray_ = true;
    lengthMs_ = BytesToMs(pcmSize_, format_.nAvgBytesPerSec);
    fresh_ = true;
    return 1;
}

int32_t GMediaObjectStream::CreateBuffer(plat::IDirectSound8* device) {
    device_ = device;
    if (!hasBufferArray_ || device == nullptr) {
        return 0;
    }
    const uint32_t align = format_.nBlockAlign;
    // Whole frames only: 22,050 Hz 16-bit mono gives 44,100 / 4 = 11,025 bytes, cut to 11,024, so
    // no chunk ends inside a sample.
    chunkSize_ = format_.nAvgBytesPerSec / 4 / align * align;
    bufferSize_ = kChunks * chunkSize_;
    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    desc.dwFlags = plat::DSBCAPS_GETCURRENTPOSITION2 | plat::DSBCAPS_GLOBALFOCUS |
                   plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN | plat::DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = bufferSize_;
    desc.lpwfxFormat = &format_;
    ComRef<plat::IDirectSoundBuffer> first;
    if (plat::FAILED(device->CreateSoundBuffer(&desc, first.Out(), nullptr)) ||
        plat::FAILED(first->QueryInterface(plat::IID_IDirectSoundBuffer8,
                                           reinterpret_cast<void**>(buffers_[0].Out())))) {
        buffers_[0].Reset();
        return 0;
    }
    buffers_[0]->SetCurrentPosition(0);
    return 0;
}

// A WAV source seeks to the byte, while an Ogg source is decoded again from its start with
// dropBytes_ of PCM to throw away. ClearPlayState has to run before these are set, as it zeroes
// dropBytes_ and the anchor.
void GMediaObjectStream::ResetToStart(uint32_t soundPos) {
    if (buffers_[0]) {
        buffers_[0]->Stop();
        buffers_[0]->SetCurrentPosition(0);
    }
    ClearPlayState();
    if (dataKind_ == SOUND_DATA_WAV) {
        wavPos_ = soundPos;
        SourceSeek(dataStart_ + soundPos);
    } else if (dataKind_ == SOUND_DATA_OGG) {
        ResetDecoder();
        dropBytes_ = soundPos;
    }
    anchorSound_ = soundPos;
    // After a rewind to a loop point above 0 this is false, so the next StartPlaying goes back to
    // the true beginning.
    fresh_ = soundPos == 0;
}

void GMediaObjectStream::StartPlaying(int32_t mode) {
    plat::IDirectSoundBuffer8* b = Copy(0);
    if (b == nullptr) {
        return;
    }
    if (!fresh_) {
        ResetToStart(0);
    }
    // The mode is known before the first fill, which decides how the source's end is handled.
    playMode_ = mode;
    RestoreIfLost();
    FillWholeBuffer();
    // The ring buffer loops even for a play-once sound; Refill ends that one when played_ reaches
    // endAt_.
    b->Play(0, 0, plat::DSBPLAY_LOOPING);
    GMMTimer::Start(kTickMs, window_, 1, nullptr, 0);
}

void GMediaObjectStream::Play(int32_t copy) {
    if (copy == 0) {
        StartPlaying(1);
    }
}

void GMediaObjectStream::PlayLoop(int32_t copy, uint32_t loopStartBytes) {
    if (copy != 0 || Copy(0) == nullptr) {
        return;
    }
    const uint32_t align = std::max<uint32_t>(format_.nBlockAlign, 1);
    // Rounded down to a frame, as 1,001 becomes 1,000 with 4-byte frames; a point at or past the
    // end falls back to 0. The first pass still starts at the beginning, and only later passes
    // start here.
    loopStart_ = loopStartBytes < pcmSize_ ? loopStartBytes - loopStartBytes % align : 0;
    StartPlaying(2);
}

void GMediaObjectStream::PlayFromLoopMs(int32_t copy, int32_t ms) {
    const uint32_t loop =
        dataKind_ == SOUND_DATA_OGG ? SetLoopStartMsClamped(ms) : SetLoopStartMs(ms);
    PlayLoop(copy, loop);
}

uint32_t GMediaObjectStream::SetLoopStartMs(int32_t ms) {
    const uint32_t rate = format_.nSamplesPerSec;
    loopStart_ = 0;
    if (ms < 0 || (rate != 11025 && rate != 22050 && rate != 44100)) {
        return 0;
    }
    // The product needs 64 bits: 44,100 times 100,000 ms is 4,410,000,000, beyond a uint32_t.
    // Cutting to frames before the step to bytes keeps the result aligned.
    const uint64_t frames = uint64_t{rate} * static_cast<uint64_t>(ms) / 1000;
    const uint64_t bytes = frames * format_.nBlockAlign;
    if (bytes < pcmSize_) {
        loopStart_ = static_cast<uint32_t>(bytes);
    }
    return loopStart_;
}

uint32_t GMediaObjectStream::SetLoopStartMsClamped(int32_t ms) {
    return SetLoopStartMs(std::max(ms, 0));
}

void GMediaObjectStream::Stop(int32_t copy) {
    if (copy != 0) {
        return;
    }
    GMMTimer::Stop();
    if (buffers_[0]) {
        buffers_[0]->Stop();
    }
    if (queuedName_.GetLength() == 0) {
        return;
    }
    // The queued track takes over this object, so the channel and the handle stay the same.
    GString name(queuedName_);
    // Emptied before the new track opens, so that track's own Stop does not start it again; the
    // local copy keeps the text for Open.
    queuedName_.Truncate(0);
    const int32_t volume = queuedVolume_;
    const int32_t loop = queuedLoop_;
    Release();
    if (Open(name.GetText()) != 1) {
        return;
    }
    CreateBuffer(device_);
    // Its level is set before it plays, so no period goes out at full volume.
    SetVolume(0, volume);
    if (loop == 1) {
        PlayLoop(0, 0);
    } else {
        Play(0);
    }
}

// Goes to the loop point rather than to 0. queuedVolume_ is 0, full volume, until QueueNextTrack
// sets it, so a stream that stopped at silence is raised again here.
void GMediaObjectStream::Rewind() {
    GMMTimer::Stop();
    ResetToStart(loopStart_);
    SetVolume(0, queuedVolume_);
}

void GMediaObjectStream::FadeOut(int32_t copy, int32_t seconds) {
    if (copy != 0 || IsPlaying(0) == 0 || fadeState_ == 2) {
        return;
    }
    fadeState_ = 2;
    fadeSeconds_ = seconds;
    // Milliseconds per degree of a quarter turn: 1 s gives 11, so 90 degrees take 990 ms. The
    // minimum of 1 keeps StepFade from dividing by zero when seconds is 0.
    fadeStep_ = std::max(1, seconds * 1000 / 90);
    fadeClock_ = static_cast<int32_t>(plat::timeGetTime());
    fadeElapsed_ = 0;
    fadeStartVolume_ = GetVolume(0);
}

void GMediaObjectStream::FadeIn(int32_t copy, int32_t seconds) {
    if (copy != 0 || Copy(0) == nullptr) {
        return;
    }
    // One step above the minimum of -10000, at which Refill would take the stream for silent and
    // stop it.
    SetVolume(0, -9999);
    fadeState_ = 1;
    fadeSeconds_ = seconds;
    fadeStep_ = std::max(1, seconds * 1000 / 90);
    fadeClock_ = static_cast<int32_t>(plat::timeGetTime());
    fadeElapsed_ = 0;
    fadeStartVolume_ = 0;
}

void GMediaObjectStream::StepFade() {
    if (fadeClock_ == 0 || fadeState_ == 0) {
        return;
    }
    const int32_t now = static_cast<int32_t>(plat::timeGetTime());
    fadeElapsed_ += now - fadeClock_;
    fadeClock_ = now;
    const int32_t degrees = fadeElapsed_ / fadeStep_;
    const double angle = degrees * kRadiansPerDegree;
    if (fadeState_ == 2) {
        // A cosine from the starting volume down to -10000. From 0 over 1 s, 960 ms is 87 degrees
        // and about -9474, while 89 degrees gives about -9822 and passes the limit below.
        SetVolume(0, static_cast<int32_t>(std::cos(angle) * (fadeStartVolume_ + 10000) - 10000));
        fadeVolume_ = GetVolume(0);
        if (fadeVolume_ <= -9800) {
            // Stop leaves the fade fields alone when nothing is queued, so they are cleared here
            // first.
            ClearFade();
            Stop(0);
        }
    } else if (degrees >= 90) {
        SetVolume(0, 0);
        fadeVolume_ = 0;
        ClearFade();
    } else {
        // At 0 degrees the sine gives -10000; the floor of -9999 keeps the Refill that follows
        // from stopping the stream.
        fadeVolume_ = std::max(-9999, static_cast<int32_t>(std::sin(angle) * 10000 - 10000));
        SetVolume(0, fadeVolume_);
    }
}

void GMediaObjectStream::SeekMs(int32_t ms) {
    const uint64_t bytes =
        uint64_t{static_cast<uint32_t>(std::max(ms, 0) / 1000)} * format_.nAvgBytesPerSec;
    if (Copy(0) == nullptr || bytes >= pcmSize_) {
        return;
    }
    // Heard from the next fill: what the ring holds plays first.
    anchorPlayed_ = written_;
    anchorSound_ = bytes;
    sourceEnded_ = 0;
    tailCopied_ = false;
    endAt_ = kNotEnded;
    passBytes_ = 0;
    if (dataKind_ == SOUND_DATA_WAV) {
        wavPos_ = static_cast<uint32_t>(bytes);
        SourceSeek(dataStart_ + wavPos_);
    } else {
        ResetDecoder();
        dropBytes_ = bytes;
        leftoverCount_ = 0;
        chunkFill_ = 0;
        chunkReady_ = 0;
    }
    fresh_ = false;
}

void GMediaObjectStream::StopStreamBuffer() {
    if (plat::IDirectSoundBuffer8* b = Copy(0)) {
        b->Stop();
    }
}

void GMediaObjectStream::PlayStreamBufferLoop(int32_t /*flag*/) {
    if (plat::IDirectSoundBuffer8* b = Copy(0)) {
        b->Play(0, 0, plat::DSBPLAY_LOOPING);
    }
}

uint32_t GMediaObjectStream::UpdatePlayPosition(int32_t copy) {
    plat::IDirectSoundBuffer8* b = Copy(copy);
    plat::DWORD cursor = 0;
    if (b == nullptr || bufferSize_ == 0 || plat::FAILED(b->GetCurrentPosition(&cursor, nullptr))) {
        return lastPositionMs_;
    }
    // The added ring size handles the wrap: in a ring of 705,600, going from 700,000 to 2,000
    // counts 7,600 bytes. Two calls must be less than one ring apart, or a full turn is lost.
    played_ += (cursor + bufferSize_ - lastCursor_) % bufferSize_;
    lastCursor_ = cursor;
    uint64_t pos = anchorSound_;
    if (played_ > anchorPlayed_) {
        pos += played_ - anchorPlayed_;
    }
    if (pos >= pcmSize_) {
        const uint64_t loopLength = pcmSize_ - std::min(loopStart_, pcmSize_);
        if (playMode_ == 2 && loopLength > 0) {
            // With 1,764,000 bytes of PCM and a loop start of 176,400, position 1,800,000 is
            // 36,000 into the second pass and maps to 212,400.
            pos = loopStart_ + (pos - pcmSize_) % loopLength;
        } else {
            pos = pcmSize_;
        }
    }
    lastPositionMs_ = BytesToMs(pos, format_.nAvgBytesPerSec);
    return lastPositionMs_;
}

int32_t GMediaObjectStream::RestoreIfLost() {
    plat::IDirectSoundBuffer8* b = Copy(0);
    plat::DWORD status = 0;
    if (b == nullptr || plat::FAILED(b->GetStatus(&status))) {
        return 0;
    }
    if ((status & plat::DSBSTATUS_BUFFERLOST) == 0) {
        return 1;
    }
    // Waits about one second at most. A restored buffer has lost its contents, so it is filled
    // again.
    for (int i = 0; i < 100 && b->Restore() == plat::DSERR_BUFFERLOST; ++i) {
        plat::Sleep(10);
    }
    return FillWholeBuffer();
}
