// Playback, levels and effects of the in-memory sound's copies.
#include <algorithm>

#include "base/sound/g_media_object.h"
#include "base/sound/sound_data.h"

// Turns the play cursor of one copy into milliseconds and stores it: at 176,400 bytes a second a
// cursor of 88,200 is 500. The stored value is shared by all copies, so when this copy has no
// buffer the result is the last position read from whichever copy.
uint32_t GMediaObject::UpdatePlayPosition(int32_t copy) {
    plat::IDirectSoundBuffer8* b = Copy(copy);
    plat::DWORD cursor = 0;
    if (b != nullptr && plat::SUCCEEDED(b->GetCurrentPosition(&cursor, nullptr))) {
        lastPositionMs_ = BytesToMs(cursor, format_.nAvgBytesPerSec);
    }
    return lastPositionMs_;
}

void GMediaObject::SetFrequencyAlias(int32_t copy, int32_t hz) {
    SetFrequency(copy, hz);
}

// DirectSound reads a frequency of 0 as the buffer's original rate, but the clamp raises 0 to the
// minimum, so passing 0 does not restore that rate.
void GMediaObject::SetFrequency(int32_t copy, int32_t hz) {
    if (plat::IDirectSoundBuffer8* b = Copy(copy)) {
        // Refused by buffers without the frequency control; the failure is ignored.
        b->SetFrequency(static_cast<plat::DWORD>(
            std::clamp<int32_t>(hz, plat::DSBFREQUENCY_MIN, plat::DSBFREQUENCY_MAX)));
    }
}

void GMediaObject::AddFrequency(int32_t copy, int32_t deltaHz) {
    plat::DWORD current = 0;
    plat::IDirectSoundBuffer8* b = Copy(copy);
    if (b != nullptr && plat::SUCCEEDED(b->GetFrequency(&current))) {
        SetFrequency(copy, static_cast<int32_t>(current) + deltaHz);
    }
}

void GMediaObject::SetPanAlias(int32_t copy, int32_t pan) {
    SetPan(copy, pan);
}

void GMediaObject::SetPan(int32_t copy, int32_t pan) {
    if (plat::IDirectSoundBuffer8* b = Copy(copy)) {
        b->SetPan(std::clamp<int32_t>(pan, plat::DSBPAN_LEFT, plat::DSBPAN_RIGHT));
    }
}

// A sum past the end is clamped by SetPan: 9,000 plus 2,000 gives 10,000, full right.
void GMediaObject::AddPan(int32_t copy, int32_t delta) {
    plat::LONG current = 0;
    plat::IDirectSoundBuffer8* b = Copy(copy);
    if (b != nullptr && plat::SUCCEEDED(b->GetPan(&current))) {
        SetPan(copy, current + delta);
    }
}

void GMediaObject::PanLeft(int32_t copy) {
    SetPan(copy, plat::DSBPAN_LEFT);
}
void GMediaObject::PanRight(int32_t copy) {
    SetPan(copy, plat::DSBPAN_RIGHT);
}
void GMediaObject::SetVolumeAlias(int32_t copy, int32_t volume) {
    SetVolume(copy, volume);
}

// DirectSound volume is attenuation in hundredths of a decibel with 0 as full level, so a positive
// value ends at 0 and cannot amplify.
void GMediaObject::SetVolume(int32_t copy, int32_t volume) {
    if (plat::IDirectSoundBuffer8* b = Copy(copy)) {
        b->SetVolume(std::clamp<int32_t>(volume, plat::DSBVOLUME_MIN, plat::DSBVOLUME_MAX));
    }
}

// Works from the level the buffer reports, after clamping: -500 plus 800 ends at 0, and a later
// -800 then gives -800, not -500.
void GMediaObject::AddVolume(int32_t copy, int32_t delta) {
    plat::LONG current = 0;
    plat::IDirectSoundBuffer8* b = Copy(copy);
    if (b != nullptr && plat::SUCCEEDED(b->GetVolume(&current))) {
        SetVolume(copy, current + delta);
    }
}

int32_t GMediaObject::GetVolume(int32_t copy) {
    plat::LONG volume = plat::DSBVOLUME_MIN;
    plat::IDirectSoundBuffer8* b = Copy(copy);
    if (b == nullptr || plat::FAILED(b->GetVolume(&volume))) {
        return plat::DSBVOLUME_MIN;
    }
    return volume;
}

void GMediaObject::Play(int32_t copy) {
    if (plat::IDirectSoundBuffer8* b = Copy(copy)) {
        // The position is noted before the start. Play itself does not rewind: a copy stopped by
        // StopAndClearEffects goes on from where it stopped, and one already playing is not
        // restarted.
        UpdatePlayPosition(copy);
        b->Play(0, 0, 0);
    }
}

void GMediaObject::PlayLoop(int32_t copy, uint32_t /*loopStartBytes*/) {
    if (plat::IDirectSoundBuffer8* b = Copy(copy)) {
        b->Play(0, 0, plat::DSBPLAY_LOOPING);
    }
}

void GMediaObject::PlayFromLoopMs(int32_t copy, int32_t /*ms*/) {
    PlayLoop(copy, 0);
}

void GMediaObject::FadeOut(int32_t copy, int32_t /*seconds*/) {
    Stop(copy);
}

// Rewinds as well, because DirectSound's own Stop leaves the cursor where it was and the next Play
// would go on from the middle.
void GMediaObject::Stop(int32_t copy) {
    if (plat::IDirectSoundBuffer8* b = Copy(copy)) {
        b->SetCurrentPosition(0);
        b->Stop();
    }
}

int32_t GMediaObject::IsPlaying(int32_t copy) {
    plat::DWORD status = 0;
    plat::IDirectSoundBuffer8* b = Copy(copy);
    if (b == nullptr || plat::FAILED(b->GetStatus(&status))) {
        return 0;
    }
    return (status & plat::DSBSTATUS_PLAYING) ? 1 : 0;
}

uint32_t GMediaObject::GetLengthMs() {
    return lengthMs_;
}
uint32_t GMediaObject::GetLastPositionMs() {
    return lastPositionMs_;
}
// copies_ is -1 after Reset, so the count is taken from it only while there is a buffer array.
int32_t GMediaObject::GetCopyCount() {
    return hasBufferArray_ ? copies_ : 0;
}

float GMediaObject::GetSampleAt(uint32_t byteOffset) {
    // Widened to 64 bits because 0xFFFFFFFF + 2 would wrap to 1 and pass the check. The bytes 00
    // 40 make 16,384, which gives -0.5. An odd offset would join halves of two samples.
    if (pcm_.empty() || uint64_t{byteOffset} + 2 > pcm_.size()) {
        return 0.0f;
    }
    const int16_t v = static_cast<int16_t>(pcm_[byteOffset] | (pcm_[byteOffset + 1] << 8));
    return -static_cast<float>(v) / 32768.0f;
}

// Puts one effect on the copy and gives its interface, which the caller has to release. SetFX
// replaces the copy's whole effect set, so effects do not add up across calls.
void* GMediaObject::ApplyEffect(int32_t copy, const plat::GUID& effectClass, const plat::GUID& iid,
                                int32_t /*flag*/) {
    plat::IDirectSoundBuffer8* b = Copy(copy);
    if (b == nullptr || effectsRefused_ || !inUse_) {
        return nullptr;
    }
    plat::DSEFFECTDESC desc;
    desc.dwSize = sizeof(plat::DSEFFECTDESC);
    desc.dwFlags = 0;
    desc.guidDSFXClass = effectClass;
    if (plat::FAILED(b->SetFX(1, &desc, nullptr))) {
        return nullptr;
    }
    void* effect = nullptr;
    if (plat::FAILED(b->GetObjectInPath(effectClass, 0, iid, &effect))) {
        return nullptr;
    }
    return effect;
}

namespace {

// Interface and iid have to name the same interface, since the cast from void* checks nothing.
// Null params leave the effect at its defaults and still give 1. Releasing drops only this
// reference; the buffer keeps the effect.
template <typename Interface, typename Params>
int32_t ApplyWith(GMediaObject& object, int32_t copy, const plat::GUID& effectClass,
                  const plat::GUID& iid, const Params* params) {
    auto* effect = static_cast<Interface*>(object.ApplyEffect(copy, effectClass, iid, 0));
    if (effect == nullptr) {
        return 0;
    }
    if (params != nullptr) {
        effect->SetAllParameters(params);
    }
    effect->Release();
    return 1;
}

}  // namespace

int32_t GMediaObject::SetEcho(int32_t copy, const plat::DSFXEcho* params) {
    return ApplyWith<plat::IDirectSoundFXEcho8>(*this, copy, plat::GUID_DSFX_STANDARD_ECHO,
                                                plat::IID_IDirectSoundFXEcho8, params);
}
int32_t GMediaObject::SetChorus(int32_t copy, const plat::DSFXChorus* params) {
    return ApplyWith<plat::IDirectSoundFXChorus8>(*this, copy, plat::GUID_DSFX_STANDARD_CHORUS,
                                                  plat::IID_IDirectSoundFXChorus8, params);
}
int32_t GMediaObject::SetCompressor(int32_t copy, const plat::DSFXCompressor* params) {
    return ApplyWith<plat::IDirectSoundFXCompressor8>(*this, copy,
                                                      plat::GUID_DSFX_STANDARD_COMPRESSOR,
                                                      plat::IID_IDirectSoundFXCompressor8, params);
}
int32_t GMediaObject::SetDistortion(int32_t copy, const plat::DSFXDistortion* params) {
    return ApplyWith<plat::IDirectSoundFXDistortion8>(*this, copy,
                                                      plat::GUID_DSFX_STANDARD_DISTORTION,
                                                      plat::IID_IDirectSoundFXDistortion8, params);
}
int32_t GMediaObject::SetFlanger(int32_t copy, const plat::DSFXFlanger* params) {
    return ApplyWith<plat::IDirectSoundFXFlanger8>(*this, copy, plat::GUID_DSFX_STANDARD_FLANGER,
                                                   plat::IID_IDirectSoundFXFlanger8, params);
}
int32_t GMediaObject::SetGargle(int32_t copy, const plat::DSFXGargle* params) {
    return ApplyWith<plat::IDirectSoundFXGargle8>(*this, copy, plat::GUID_DSFX_STANDARD_GARGLE,
                                                  plat::IID_IDirectSoundFXGargle8, params);
}
int32_t GMediaObject::SetParamEq(int32_t copy, const plat::DSFXParamEq* params) {
    return ApplyWith<plat::IDirectSoundFXParamEq8>(*this, copy, plat::GUID_DSFX_STANDARD_PARAMEQ,
                                                   plat::IID_IDirectSoundFXParamEq8, params);
}

// Differs from ApplyWith in that null params select a preset; with params given, preset is
// ignored.
int32_t GMediaObject::SetI3DL2Reverb(int32_t copy, plat::DWORD preset,
                                     const plat::DSFXI3DL2Reverb* params) {
    auto* effect = static_cast<plat::IDirectSoundFXI3DL2Reverb8*>(ApplyEffect(
        copy, plat::GUID_DSFX_STANDARD_I3DL2REVERB, plat::IID_IDirectSoundFXI3DL2Reverb8, 0));
    if (effect == nullptr) {
        return 0;
    }
    if (params != nullptr) {
        effect->SetAllParameters(params);
    } else {
        effect->SetPreset(preset);
        effect->SetQuality(3);
    }
    effect->Release();
    return 1;
}

void GMediaObject::StopAndClearEffects(int32_t copy) {
    if (plat::IDirectSoundBuffer8* b = Copy(copy)) {
        // Stopped first, because DirectSound does not change effects on a playing buffer. The
        // cursor is not rewound, unlike in Stop.
        b->Stop();
        b->SetFX(0, nullptr, nullptr);
    }
}

void GMediaObject::Set3DPosition(int32_t copy, const plat::DS3DVECTOR* position,
                                 const plat::DS3DVECTOR* velocity) {
    // Copy() has to be tested before buffers3d_ is indexed, as it is what rejects an index out of
    // range.
    if (!use3D_ || Copy(copy) == nullptr || !buffers3d_[copy]) {
        return;
    }
    // params3d_ is shared by all copies, so a null position or velocity sends the value last set,
    // perhaps for another copy.
    if (position != nullptr) {
        params3d_.vPosition = *position;
    }
    if (velocity != nullptr) {
        params3d_.vVelocity = *velocity;
    }
    // Deferred: DirectSound applies it when the listener's deferred settings are committed.
    buffers3d_[copy]->SetAllParameters(&params3d_, plat::DS3D_DEFERRED);
}
