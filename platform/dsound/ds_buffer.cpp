/*
 * Implements a secondary sound buffer, whose samples are played by a shared mixer core, and a
 * primary buffer that only reports the mixer's fixed format. A SoundBuffer owns one voice with its
 * samples, position and gains; Play and Stop activate and deactivate that voice in the core.
 * Playback state is guarded by the core's mutex, while sample bytes are written under the voice's
 * own lock. New samples take a detour: Lock hands out a staging copy, the caller edits it, and
 * Unlock writes it back. The functions at the end reach the tap and the staging size through the
 * public interface pointer.
 */
#include "platform/dsound/ds_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/dsound/ds_registry.h"

namespace plat::ds {

// An exact match on every field except cbSize, which is ignored.
bool IsMixerFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == kOutRate &&
           f.wBitsPerSample == 16 && f.nBlockAlign == 4 && f.nAvgBytesPerSec == kOutRate * 4;
}

bool IsAcceptedFormat(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2 ||
        (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < DSBFREQUENCY_MIN ||
        f.nSamplesPerSec > DSBFREQUENCY_MAX) {
        return false;
    }
    // The derived fields must agree with the basic ones: 16-bit stereo gives 2 * 16 / 8 = 4 bytes
    // a frame, so at 22050 Hz nAvgBytesPerSec must be 88200.
    const uint32_t align = f.nChannels * f.wBitsPerSample / 8;
    return f.nBlockAlign == align && f.nAvgBytesPerSec == align * f.nSamplesPerSec;
}

// The format pointer must not be null and its nBlockAlign must not be zero, since it is copied and
// divided by without a check.
SoundBuffer::SoundBuffer(std::shared_ptr<Core> core, const DSBUFFERDESC& desc)
    : core_(std::move(core)), flags_(desc.dwFlags), format_(*desc.lpwfxFormat) {
    // Only the plain structure is copied, so GetFormat must not announce extra bytes after it.
    format_.cbSize = 0;
    voice_.channels = format_.nChannels;
    voice_.bits = format_.wBitsPerSample;
    voice_.blockAlign = format_.nBlockAlign;
    voice_.rate = format_.nSamplesPerSec;
    // Source frames per output frame, as 32.32 fixed point: a rate of half kOutRate gives
    // 0x80000000, half a frame. The rate is widened first because the shift would not fit in 32
    // bits.
    voice_.step = (static_cast<uint64_t>(voice_.rate) << 32) / kOutRate;
    // Whole frames only: 10 bytes at 4 bytes a frame make 2 frames, though the data below keeps
    // all 10 bytes.
    voice_.frames = desc.dwBufferBytes / voice_.blockAlign;
    // A fresh buffer holds silence in its own format.
    voice_.data.assign(desc.dwBufferBytes, voice_.bits == 8 ? 0x80 : 0x00);
    CountBuffer(1);
}

SoundBuffer::~SoundBuffer() {
    {
        // The voice leaves the core before its memory goes. The inner block releases the mutex
        // before core_ is destroyed, which may be the last reference to the object holding that
        // mutex.
        std::lock_guard lock(core_->mutex);
        core_->DeactivateLocked(voice_);
    }
    CountBuffer(-1);
}

ULONG SoundBuffer::AddRef() {
    return ++refs_;
}

ULONG SoundBuffer::Release() {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT SoundBuffer::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (iid == IID_IDirectSoundBuffer8 || iid == IID_IDirectSoundBuffer) {
        AddRef();
        *out = static_cast<IDirectSoundBuffer8*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
    std::lock_guard lock(core_->mutex);
    core_->FollowClockLocked();
    const uint32_t size = voice_.frames * voice_.blockAlign;
    // The upper 32 bits of pos are the whole frame; the fraction is dropped, so the cursor falls
    // on a frame boundary.
    const DWORD play = static_cast<DWORD>(voice_.pos >> 32) * voice_.blockAlign;
    if (playCursor != nullptr) {
        *playCursor = play;
    }
    if (writeCursor != nullptr) {
        // The write cursor leads by the source frames that one mixer period consumes, and wraps:
        // with play at 900, 50 frames of 4 bytes ahead and a size of 1000, it is 1100 % 1000 =
        // 100.
        const uint64_t ahead = (voice_.step * kPeriodFrames) >> 32;
        *writeCursor = static_cast<DWORD>((play + ahead * voice_.blockAlign) % size);
    }
    return DS_OK;
}

HRESULT SoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) {
    // A null format is allowed, so a caller can ask for the size alone.
    if (format != nullptr) {
        if (sizeAllocated < sizeof(WAVEFORMATEX)) {
            return DSERR_INVALIDPARAM;
        }
        *format = format_;
    }
    if (sizeWritten != nullptr) {
        *sizeWritten = sizeof(WAVEFORMATEX);
    }
    return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LONG* volume) {
    // The creation flag is tested before the pointer, so a buffer made without volume control
    // gives this code even for a null argument.
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (volume == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(core_->mutex);
    *volume = voice_.volume;
    return DS_OK;
}

HRESULT SoundBuffer::GetPan(LONG* pan) {
    if ((flags_ & DSBCAPS_CTRLPAN) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (pan == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(core_->mutex);
    *pan = voice_.pan;
    return DS_OK;
}

// Refused whatever flags the buffer was created with; the voice keeps the step the constructor
// derived from its format.
HRESULT SoundBuffer::GetFrequency(DWORD*) {
    return DSERR_CONTROLUNAVAIL;
}
HRESULT SoundBuffer::SetFrequency(DWORD) {
    return DSERR_CONTROLUNAVAIL;
}
HRESULT SoundBuffer::SetFX(DWORD, DSEFFECTDESC*, DWORD*) {
    return DSERR_CONTROLUNAVAIL;
}
HRESULT SoundBuffer::GetObjectInPath(REFGUID, DWORD, REFGUID, void** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return DSERR_CONTROLUNAVAIL;
}
HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX*) {
    return DSERR_INVALIDCALL;
}
// The samples live in ordinary memory and cannot be lost, so there is nothing to bring back.
HRESULT SoundBuffer::Restore() {
    return DS_OK;
}

HRESULT SoundBuffer::GetStatus(DWORD* status) {
    if (status == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(core_->mutex);
    core_->FollowClockLocked();
    *status = 0;
    // Stop leaves voice_.looping as it was, so looping is reported only along with playing.
    if (voice_.playing) {
        *status |= DSBSTATUS_PLAYING;
        if (voice_.looping) {
            *status |= DSBSTATUS_LOOPING;
        }
    }
    return DS_OK;
}

// Gives out pointers into a staging copy, not into the samples being played. A range running past
// the end of the buffer comes back as two parts, the second starting at the buffer's beginning.
HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* audio1, DWORD* bytes1, LPVOID* audio2,
                          DWORD* bytes2, DWORD flags) {
    if (auto code = TakeFailure(DsCall::Lock)) {
        return *code;
    }
    if (audio1 == nullptr || bytes1 == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    DWORD first = 0;
    DWORD second = 0;
    {
        std::lock_guard lock(core_->mutex);
        const DWORD size = static_cast<DWORD>(voice_.data.size());
        // Replaces the caller's offset with the same lead over the play position that
        // GetCurrentPosition reports.
        if (flags & DSBLOCK_FROMWRITECURSOR) {
            const uint64_t ahead = (voice_.step * kPeriodFrames) >> 32;
            offset = static_cast<DWORD>(((voice_.pos >> 32) + ahead) * voice_.blockAlign % size);
        }
        // Only the length is replaced: from a nonzero offset the range still covers the whole
        // buffer, wrapping to its start.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            bytes = size;
        }
        // There is one staging copy, so a second Lock is refused until Unlock has finished with
        // the first.
        if (locked_) {
            return DSERR_INVALIDCALL;
        }
        if (offset >= size || bytes == 0 || bytes > size) {
            return DSERR_INVALIDPARAM;
        }
        // With a size of 1000, offset 900 and 300 bytes, the first part is 100 bytes and the
        // second 200. A caller who gives no room for a needed second part is refused before the
        // buffer is marked locked.
        first = std::min(bytes, size - offset);
        second = bytes - first;
        if (second > 0 && (audio2 == nullptr || bytes2 == nullptr)) {
            return DSERR_INVALIDPARAM;
        }
        // Claimed while the mutex is still held, so no other Lock can touch stage_ during the
        // copying below.
        locked_ = true;
        lockOffset_ = offset;
        lockBytes1_ = first;
        lockBytes2_ = second;
    }
    // Copied without the mixer's lock, which a long buffer would hold for longer than a mixer
    // period: the mixer only reads the samples, and only this buffer's Unlock writes them.
    try {
        stage_.resize(bytes);
    } catch (const std::bad_alloc&) {
        // The claim is given back, or every later Lock would be refused.
        std::lock_guard lock(core_->mutex);
        locked_ = false;
        return DSERR_OUTOFMEMORY;
    }
    std::memcpy(stage_.data(), voice_.data.data() + offset, first);
    // The wrapped part follows the first directly in stage_; Unlock relies on this layout to
    // recognise audio2 and find its bytes.
    std::memcpy(stage_.data() + first, voice_.data.data(), second);
    *audio1 = stage_.data();
    *bytes1 = first;
    if (audio2 != nullptr) {
        *audio2 = second > 0 ? stage_.data() + first : nullptr;
    }
    if (bytes2 != nullptr) {
        *bytes2 = second;
    }
    return DS_OK;
}

// Does not wrap: the range must lie inside the samples, which is why Unlock calls it once for each
// part.
void SoundBuffer::WriteBack(DWORD offset, const uint8_t* from, DWORD bytes) {
    // A chunk of a few tens of microseconds of copying at a time, so that the mixer, which takes
    // this voice's lock to read it, never waits longer than that.
    constexpr DWORD kChunk = 64 * 1024;
    // 150000 bytes go as 65536, 65536 and 18928. The lock is released between chunks, so the mixer
    // may read a range that is only partly replaced.
    for (DWORD done = 0; done < bytes;) {
        const DWORD n = std::min(kChunk, bytes - done);
        std::lock_guard data(voice_.dataLock);
        std::memcpy(voice_.data.data() + offset + done, from + done, n);
        done += n;
    }
}

HRESULT SoundBuffer::Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) {
    DWORD offset = 0;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    {
        std::lock_guard lock(core_->mutex);
        // The pointers must be the ones Lock gave out. A null audio2 is accepted and means that
        // nothing of the second part is written.
        if (!locked_ || audio1 != stage_.data() ||
            (audio2 != nullptr && audio2 != stage_.data() + lockBytes1_)) {
            return DSERR_INVALIDPARAM;
        }
        offset = lockOffset_;
        // A caller may hand back fewer bytes than it locked, and only those are written; larger
        // counts are cut to the locked length.
        firstBytes = std::min(bytes1, lockBytes1_);
        secondBytes = audio2 != nullptr ? std::min(bytes2, lockBytes2_) : 0;
    }
    // Runs without the core's mutex. locked_ is still true, which keeps another Lock from
    // refilling stage_ while it is read and then freed.
    WriteBack(offset, stage_.data(), firstBytes);
    WriteBack(0, stage_.data() + lockBytes1_, secondBytes);
    // The samples now hold what was written: a copy kept would hold every loaded sound twice.
    std::vector<uint8_t>().swap(stage_);
    // Cleared last, once stage_ is empty and free for the next Lock.
    std::lock_guard lock(core_->mutex);
    locked_ = false;
    return DS_OK;
}

// Does not touch the position, so playing resumes where it stands; a caller wanting the start sets
// position 0 first. On a buffer already playing, this can switch looping on or off.
HRESULT SoundBuffer::Play(DWORD /*reserved*/, DWORD /*priority*/, DWORD flags) {
    std::lock_guard lock(core_->mutex);
    if (!core_->alive) {
        return DSERR_INVALIDCALL;
    }
    voice_.looping = (flags & DSBPLAY_LOOPING) != 0;
    voice_.playing = true;
    core_->ActivateLocked(voice_);
    return DS_OK;
}

HRESULT SoundBuffer::Stop() {
    std::lock_guard lock(core_->mutex);
    voice_.playing = false;
    core_->DeactivateLocked(voice_);
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position) {
    std::lock_guard lock(core_->mutex);
    // Positions round down to a whole frame: at 4 bytes a frame, position 10 becomes frame 2 with
    // no fraction. A position at or past the last whole frame's end is refused and the old one
    // stays.
    if (position / voice_.blockAlign >= voice_.frames) {
        return DSERR_INVALIDPARAM;
    }
    voice_.pos = static_cast<uint64_t>(position / voice_.blockAlign) << 32;
    return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(core_->mutex);
    voice_.volume = volume;
    // Volume and gains change under one hold of the mutex, so another holder never sees one
    // without the other. SetPan does the same.
    UpdateGains(voice_);
    return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan) {
    if ((flags_ & DSBCAPS_CTRLPAN) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(core_->mutex);
    voice_.pan = pan;
    UpdateGains(voice_);
    return DS_OK;
}

// Switching the tap off keeps the bytes already collected, which TakeTap can still fetch.
void SoundBuffer::SetTap(bool on) {
    std::lock_guard lock(core_->mutex);
    voice_.tap = on;
}

size_t SoundBuffer::LockCopyBytes() const {
    // Capacity rather than size, because it shows the memory held between a Lock and its Unlock.
    return stage_.capacity();
}

std::vector<uint8_t> SoundBuffer::TakeTap() {
    std::lock_guard lock(core_->mutex);
    // Moves the bytes out and leaves an empty vector, so each call returns only what was collected
    // since the previous one.
    return std::exchange(voice_.tapData, {});
}

// ---- Primary ----------------------------------------------------------------------------------

ULONG PrimaryBuffer::AddRef() {
    return ++refs_;
}

ULONG PrimaryBuffer::Release() {
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT PrimaryBuffer::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8) {
        AddRef();
        *out = static_cast<IDirectSoundBuffer8*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// A constant that passes IsMixerFormat, so a caller can give it straight back to SetFormat.
HRESULT PrimaryBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) {
    if (format != nullptr) {
        if (sizeAllocated < sizeof(WAVEFORMATEX)) {
            return DSERR_INVALIDPARAM;
        }
        *format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, kOutRate, kOutRate * 4, 4, 16, 0};
    }
    if (sizeWritten != nullptr) {
        *sizeWritten = sizeof(WAVEFORMATEX);
    }
    return DS_OK;
}

// The primary buffer keeps no play state and reports itself as playing in a loop.
HRESULT PrimaryBuffer::GetStatus(DWORD* status) {
    if (status == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* format) {
    if (auto code = TakeFailure(DsCall::SetFormat)) {
        return *code;
    }
    if (format == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    // Nothing is stored: the one accepted format is the one GetFormat already reports.
    return IsMixerFormat(*format) ? DS_OK : DSERR_BADFORMAT;
}

}  // namespace plat::ds

namespace plat {

bool DsFormatSupported(const WAVEFORMATEX& format) {
    return ds::IsAcceptedFormat(format);
}

void DsSetTap(IDirectSoundBuffer* buffer, bool on) {
    // The cast gives null for a null pointer or a primary buffer, and the call then does nothing.
    // The two functions below use the same test and return an empty result or 0.
    if (auto* b = dynamic_cast<ds::SoundBuffer*>(buffer)) {
        b->SetTap(on);
    }
}

std::vector<uint8_t> DsTakeTap(IDirectSoundBuffer* buffer) {
    if (auto* b = dynamic_cast<ds::SoundBuffer*>(buffer)) {
        return b->TakeTap();
    }
    return {};
}

size_t DsLockCopyBytes(IDirectSoundBuffer* buffer) {
    if (auto* b = dynamic_cast<ds::SoundBuffer*>(buffer)) {
        return b->LockCopyBytes();
    }
    return 0;
}

}  // namespace plat
