// Opening, playing, stopping, the queued track, fades and the position of the streamed sound.
#include "base/sound/g_media_object_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/sound/sound_data.h"
#include "platform/core/clock.h"

namespace {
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
    m_writePosition = 0;
    m_chunkBoundary = 0;
    m_leftoverCount = 0;
    m_chunkFill = 0;
    m_chunkReady = 0;
    m_sourceEnded = 0;
    m_tailCopied = false;
    m_tailBytes = 0;
    m_written = 0;
    m_played = 0;
    m_lastCursor = 0;
    m_endAt = kNotEnded;
    m_anchorPlayed = 0;
    m_anchorSound = 0;
    m_passBytes = 0;
    m_dropBytes = 0;
}

void GMediaObjectStream::ClearFade() {
    m_fadeState = 0;
    m_fadeClock = 0;
    m_fadeElapsed = 0;
    m_fadeSeconds = 0;
    m_fadeStep = 0;
}

void GMediaObjectStream::Release() {
    GMMTimer::Stop();
    if (m_buffers[0]) {
        m_buffers[0]->Stop();
    }
    m_chunkBuffer.reset();
    m_chunkBufferSize = 0;
    ClearPlayState();
    ClearFade();
    m_wavPos = 0;
    m_eosPage = false;
    m_decodeBroken = false;
    m_fresh = true;
    GMediaObject::Release();
}

int32_t GMediaObjectStream::GetFadeState() {
    return m_fadeState;
}

void GMediaObjectStream::QueueNextTrack(const char* name, int32_t volume, int32_t loop) {
    if (name == nullptr || name[0] == '\0') {
        m_queuedName.Truncate(0);
    } else {
        m_queuedName.Assign(name);
    }
    m_queuedVolume = volume;
    m_queuedLoop = loop;
}

void GMediaObjectStream::Tick() {
    StepFade();
    Refill();
}

int32_t GMediaObjectStream::Open(const char* name) {
    Release();
    m_inUse = 1;
    m_effectsRefused = 1;
    m_copies = 1;
    m_nextCopy = 0;
    m_sourceFile = std::make_unique<GFileRW>();
    if (OpenWavStream(name) != 1 && OpenOggStream(name) != 1) {
        ClearDecoder();
        m_sourceFile.reset();
        m_dataKind = SOUND_DATA_NONE;
        return 0;
    }
    m_hasBufferArray = true;
    m_lengthMs = BytesToMs(m_pcmSize, m_format.nAvgBytesPerSec);
    m_fresh = true;
    return 1;
}

int32_t GMediaObjectStream::CreateBuffer(plat::IDirectSound8* device) {
    m_device = device;
    if (!m_hasBufferArray || device == nullptr) {
        return 0;
    }
    const uint32_t align = m_format.nBlockAlign;
    m_chunkSize = m_format.nAvgBytesPerSec / 4 / align * align;
    m_bufferSize = kChunks * m_chunkSize;
    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    desc.dwFlags = plat::DSBCAPS_GETCURRENTPOSITION2 | plat::DSBCAPS_GLOBALFOCUS |
                   plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN | plat::DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = m_bufferSize;
    desc.lpwfxFormat = &m_format;
    ComRef<plat::IDirectSoundBuffer> first;
    if (plat::FAILED(device->CreateSoundBuffer(&desc, first.Out(), nullptr)) ||
        plat::FAILED(first->QueryInterface(plat::IID_IDirectSoundBuffer8,
                                           reinterpret_cast<void**>(m_buffers[0].Out())))) {
        m_buffers[0].Reset();
        return 0;
    }
    m_buffers[0]->SetCurrentPosition(0);
    return 0;
}

void GMediaObjectStream::ResetToStart(uint32_t soundPos) {
    if (m_buffers[0]) {
        m_buffers[0]->Stop();
        m_buffers[0]->SetCurrentPosition(0);
    }
    ClearPlayState();
    if (m_dataKind == SOUND_DATA_WAV) {
        m_wavPos = soundPos;
        SourceSeek(m_dataStart + soundPos);
    } else if (m_dataKind == SOUND_DATA_OGG) {
        ResetDecoder();
        m_dropBytes = soundPos;
    }
    m_anchorSound = soundPos;
    m_fresh = soundPos == 0;
}

void GMediaObjectStream::StartPlaying(int32_t mode) {
    plat::IDirectSoundBuffer8* b = Copy(0);
    if (b == nullptr) {
        return;
    }
    if (!m_fresh) {
        ResetToStart(0);
    }
    // The mode is known before the first fill, which decides how the source's end is handled.
    m_playMode = mode;
    RestoreIfLost();
    FillWholeBuffer();
    b->Play(0, 0, plat::DSBPLAY_LOOPING);
    GMMTimer::Start(kTickMs, m_window, 1, nullptr, 0);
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
    const uint32_t align = std::max<uint32_t>(m_format.nBlockAlign, 1);
    m_loopStart = loopStartBytes < m_pcmSize ? loopStartBytes - loopStartBytes % align : 0;
    StartPlaying(2);
}

void GMediaObjectStream::PlayFromLoopMs(int32_t copy, int32_t ms) {
    const uint32_t loop =
        m_dataKind == SOUND_DATA_OGG ? SetLoopStartMsClamped(ms) : SetLoopStartMs(ms);
    PlayLoop(copy, loop);
}

uint32_t GMediaObjectStream::SetLoopStartMs(int32_t ms) {
    const uint32_t rate = m_format.nSamplesPerSec;
    m_loopStart = 0;
    if (ms < 0 || (rate != 11025 && rate != 22050 && rate != 44100)) {
        return 0;
    }
    const uint64_t frames = uint64_t{rate} * static_cast<uint64_t>(ms) / 1000;
    const uint64_t bytes = frames * m_format.nBlockAlign;
    if (bytes < m_pcmSize) {
        m_loopStart = static_cast<uint32_t>(bytes);
    }
    return m_loopStart;
}

uint32_t GMediaObjectStream::SetLoopStartMsClamped(int32_t ms) {
    return SetLoopStartMs(std::max(ms, 0));
}

void GMediaObjectStream::Stop(int32_t copy) {
    if (copy != 0) {
        return;
    }
    GMMTimer::Stop();
    if (m_buffers[0]) {
        m_buffers[0]->Stop();
    }
    if (m_queuedName.GetLength() == 0) {
        return;
    }
    // The queued track takes over this object, so the channel and the handle stay the same.
    GString name(m_queuedName);
    m_queuedName.Truncate(0);
    const int32_t volume = m_queuedVolume;
    const int32_t loop = m_queuedLoop;
    Release();
    if (Open(name.GetText()) != 1) {
        return;
    }
    CreateBuffer(m_device);
    // Its level is set before it plays, so no period goes out at full volume.
    SetVolume(0, volume);
    if (loop == 1) {
        PlayLoop(0, 0);
    } else {
        Play(0);
    }
}

void GMediaObjectStream::Rewind() {
    GMMTimer::Stop();
    ResetToStart(m_loopStart);
    SetVolume(0, m_queuedVolume);
}

void GMediaObjectStream::FadeOut(int32_t copy, int32_t seconds) {
    if (copy != 0 || IsPlaying(0) == 0 || m_fadeState == 2) {
        return;
    }
    m_fadeState = 2;
    m_fadeSeconds = seconds;
    m_fadeStep = std::max(1, seconds * 1000 / 90);
    m_fadeClock = static_cast<int32_t>(plat::timeGetTime());
    m_fadeElapsed = 0;
    m_fadeStartVolume = GetVolume(0);
}

void GMediaObjectStream::FadeIn(int32_t copy, int32_t seconds) {
    if (copy != 0 || Copy(0) == nullptr) {
        return;
    }
    SetVolume(0, -9999);
    m_fadeState = 1;
    m_fadeSeconds = seconds;
    m_fadeStep = std::max(1, seconds * 1000 / 90);
    m_fadeClock = static_cast<int32_t>(plat::timeGetTime());
    m_fadeElapsed = 0;
    m_fadeStartVolume = 0;
}

void GMediaObjectStream::StepFade() {
    if (m_fadeClock == 0 || m_fadeState == 0) {
        return;
    }
    const int32_t now = static_cast<int32_t>(plat::timeGetTime());
    m_fadeElapsed += now - m_fadeClock;
    m_fadeClock = now;
    const int32_t degrees = m_fadeElapsed / m_fadeStep;
    const double angle = degrees * kRadiansPerDegree;
    if (m_fadeState == 2) {
        SetVolume(0, static_cast<int32_t>(std::cos(angle) * (m_fadeStartVolume + 10000) - 10000));
        m_fadeVolume = GetVolume(0);
        if (m_fadeVolume <= -9800) {
            ClearFade();
            Stop(0);
        }
    } else if (degrees >= 90) {
        SetVolume(0, 0);
        m_fadeVolume = 0;
        ClearFade();
    } else {
        m_fadeVolume = std::max(-9999, static_cast<int32_t>(std::sin(angle) * 10000 - 10000));
        SetVolume(0, m_fadeVolume);
    }
}

void GMediaObjectStream::SeekMs(int32_t ms) {
    const uint64_t bytes =
        uint64_t{static_cast<uint32_t>(std::max(ms, 0) / 1000)} * m_format.nAvgBytesPerSec;
    if (Copy(0) == nullptr || bytes >= m_pcmSize) {
        return;
    }
    // Heard from the next fill: what the ring holds plays first.
    m_anchorPlayed = m_written;
    m_anchorSound = bytes;
    m_sourceEnded = 0;
    m_tailCopied = false;
    m_endAt = kNotEnded;
    m_passBytes = 0;
    if (m_dataKind == SOUND_DATA_WAV) {
        m_wavPos = static_cast<uint32_t>(bytes);
        SourceSeek(m_dataStart + m_wavPos);
    } else {
        ResetDecoder();
        m_dropBytes = bytes;
        m_leftoverCount = 0;
        m_chunkFill = 0;
        m_chunkReady = 0;
    }
    m_fresh = false;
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
    if (b == nullptr || m_bufferSize == 0 ||
        plat::FAILED(b->GetCurrentPosition(&cursor, nullptr))) {
        return m_lastPositionMs;
    }
    m_played += (cursor + m_bufferSize - m_lastCursor) % m_bufferSize;
    m_lastCursor = cursor;
    uint64_t pos = m_anchorSound;
    if (m_played > m_anchorPlayed) {
        pos += m_played - m_anchorPlayed;
    }
    if (pos >= m_pcmSize) {
        const uint64_t loopLength = m_pcmSize - std::min(m_loopStart, m_pcmSize);
        if (m_playMode == 2 && loopLength > 0) {
            pos = m_loopStart + (pos - m_pcmSize) % loopLength;
        } else {
            pos = m_pcmSize;
        }
    }
    m_lastPositionMs = BytesToMs(pos, m_format.nAvgBytesPerSec);
    return m_lastPositionMs;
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
    for (int i = 0; i < 100 && b->Restore() == plat::DSERR_BUFFERLOST; ++i) {
        plat::Sleep(10);
    }
    return FillWholeBuffer();
}
