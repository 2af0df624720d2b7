// The per-handle operations of the sound device: each finds the handle's object and copy, and
// does nothing (giving its neutral value) when the channel or the copy holds no sound.
#include <algorithm>

#include "base/sound/g_d_sound.h"

// Play starts the copy the handle names. The gate is tested before the lookup, so a disabled or
// uninitialised device never reaches the object, whatever the handle holds.
void GDSound::Play(SoundHandle handle) {
    if (Gated()) {
        return;
    }
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.Play(copy); });
}

// loopStartBytes is an offset in bytes, not milliseconds, and goes to the object without a range
// check here.
void GDSound::PlayLoop(SoundHandle handle, uint32_t loopStartBytes) {
    if (Gated()) {
        return;
    }
    WithSound(handle,
              [&](GMediaObject& object, int32_t copy) { object.PlayLoop(copy, loopStartBytes); });
}

void GDSound::Stop(SoundHandle handle) {
    if (Gated()) {
        return;
    }
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.Stop(copy); });
}

// Not gated, so it reports the object's real state even while the device is disabled. A result of
// 0 means either a stopped sound or no sound at all.
int32_t GDSound::IsPlaying(SoundHandle handle) {
    return WithSound<int32_t>(
        handle, 0, [&](GMediaObject& object, int32_t copy) { return object.IsPlaying(copy); });
}

// The length belongs to the object and is the same for all its copies. The copy number still
// matters to the lookup: with a two-copy sound on channel 37, copy 2 gives 0 although the channel
// is loaded.
uint32_t GDSound::GetLengthMs(SoundHandle handle) {
    return WithSound<uint32_t>(handle, 0,
                               [&](GMediaObject& object, int32_t) { return object.GetLengthMs(); });
}

void GDSound::SetFrequencyAlias(SoundHandle handle, int32_t hz) {
    SetFrequency(handle, hz);
}

// The value is clamped here, so an object is only ever handed a frequency inside the DirectSound
// range. There is no gate, so levels can still be set while the device is disabled.
void GDSound::SetFrequency(SoundHandle handle, int32_t hz) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) {
        object.SetFrequency(
            copy, std::clamp<int32_t>(hz, plat::DSBFREQUENCY_MIN, plat::DSBFREQUENCY_MAX));
    });
}

// Only the change is known here, not the current frequency, so it is passed on unclamped and
// keeping the sum in range falls to the object.
void GDSound::AddFrequency(SoundHandle handle, int32_t deltaHz) {
    WithSound(handle,
              [&](GMediaObject& object, int32_t copy) { object.AddFrequency(copy, deltaHz); });
}

void GDSound::SetPanAlias(SoundHandle handle, int32_t pan) {
    SetPan(handle, pan);
}

// Pan runs from -10000 (left) to 10000 (right), so a request for 12000 reaches the object as
// 10000.
void GDSound::SetPan(SoundHandle handle, int32_t pan) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) {
        object.SetPan(copy, std::clamp<int32_t>(pan, plat::DSBPAN_LEFT, plat::DSBPAN_RIGHT));
    });
}

void GDSound::AddPan(SoundHandle handle, int32_t delta) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.AddPan(copy, delta); });
}

void GDSound::PanLeft(SoundHandle handle) {
    SetPan(handle, plat::DSBPAN_LEFT);
}
void GDSound::PanRight(SoundHandle handle) {
    SetPan(handle, plat::DSBPAN_RIGHT);
}
void GDSound::SetVolumeAlias(SoundHandle handle, int32_t volume) {
    SetVolume(handle, volume);
}

// DirectSound volume is attenuation in hundredths of a decibel: 0 is full level and -10000 is
// silence. A request for 500 therefore becomes 0, and -20000 becomes -10000.
void GDSound::SetVolume(SoundHandle handle, int32_t volume) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) {
        object.SetVolume(copy,
                         std::clamp<int32_t>(volume, plat::DSBVOLUME_MIN, plat::DSBVOLUME_MAX));
    });
}

// The change is added to the copy's current level by the object: from -10000, a delta of 4000
// gives -6000.
void GDSound::AddVolume(SoundHandle handle, int32_t delta) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.AddVolume(copy, delta); });
}

void GDSound::PlayFromLoopMs(SoundHandle handle, int32_t ms) {
    if (Gated()) {
        return;
    }
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.PlayFromLoopMs(copy, ms); });
}

// Unlike FadeIn this has no gate, so a fade-out is passed on even while the device is disabled.
void GDSound::FadeOut(SoundHandle handle, int32_t seconds) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.FadeOut(copy, seconds); });
}

void GDSound::FadeIn(SoundHandle handle, int32_t seconds) {
    if (Gated()) {
        return;
    }
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.FadeIn(copy, seconds); });
}

// Fades copy 0 over 3 seconds, whichever copy the handle names. The named copy must still be one
// of the object's copies, or the lookup fails and nothing happens.
void GDSound::FadeInDefault(SoundHandle handle) {
    WithSound(handle, [&](GMediaObject& object, int32_t) { object.FadeIn(0, 3); });
}

// Adds no test of its own to FadeOut; the only check is the handle lookup made there.
void GDSound::FadeOutChecked(SoundHandle handle, int32_t seconds) {
    FadeOut(handle, seconds);
}

void GDSound::StopAndClearEffects(SoundHandle handle) {
    WithSound(handle,
              [&](GMediaObject& object, int32_t copy) { object.StopAndClearEffects(copy); });
}

// This and the other effect setters pass params on unexamined, null included, so its meaning is up
// to the object. For in-memory sounds, GMediaObject::BuildBufferDesc asks for effect control only
// on 3D buffers that are long enough, and DirectSound refuses effects on a buffer created without
// it.
void GDSound::SetEcho(SoundHandle handle, const plat::DSFXEcho* params) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.SetEcho(copy, params); });
}

void GDSound::SetChorus(SoundHandle handle, const plat::DSFXChorus* params) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.SetChorus(copy, params); });
}

void GDSound::SetCompressor(SoundHandle handle, const plat::DSFXCompressor* params) {
    WithSound(handle,
              [&](GMediaObject& object, int32_t copy) { object.SetCompressor(copy, params); });
}

void GDSound::SetDistortion(SoundHandle handle, const plat::DSFXDistortion* params) {
    WithSound(handle,
              [&](GMediaObject& object, int32_t copy) { object.SetDistortion(copy, params); });
}

void GDSound::SetFlanger(SoundHandle handle, const plat::DSFXFlanger* params) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.SetFlanger(copy, params); });
}

void GDSound::SetGargle(SoundHandle handle, const plat::DSFXGargle* params) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.SetGargle(copy, params); });
}

void GDSound::SetParamEq(SoundHandle handle, const plat::DSFXParamEq* params) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) { object.SetParamEq(copy, params); });
}

void GDSound::SetI3DL2Reverb(SoundHandle handle, plat::DWORD preset,
                             const plat::DSFXI3DL2Reverb* params) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) {
        object.SetI3DL2Reverb(copy, preset, params);
    });
}

uint32_t GDSound::GetDataSize(SoundHandle handle) {
    return WithSound<uint32_t>(handle, 0,
                               [&](GMediaObject& object, int32_t) { return object.GetDataSize(); });
}

uint32_t GDSound::GetLastPositionMs(SoundHandle handle) {
    return WithSound<uint32_t>(
        handle, 0, [&](GMediaObject& object, int32_t) { return object.GetLastPositionMs(); });
}

// Acts on the whole object, so the copy only has to be valid. The volume is not clamped here,
// unlike in SetVolume.
void GDSound::QueueNextTrack(SoundHandle handle, const char* name, int32_t volume, int32_t loop) {
    if (Gated()) {
        return;
    }
    WithSound(handle,
              [&](GMediaObject& object, int32_t) { object.QueueNextTrack(name, volume, loop); });
}

// The fallback is the minimum volume and not 0, because 0 means full level: a missing sound must
// read as silent.
int32_t GDSound::GetVolume(SoundHandle handle) {
    return WithSound<int32_t>(handle, plat::DSBVOLUME_MIN, [&](GMediaObject& object, int32_t copy) {
        return object.GetVolume(copy);
    });
}

// An in-memory GMediaObject has an empty SeekMs, so seeking affects only objects that override it.
// The same holds for StopStreamBuffer and PlayStreamBufferLoop below.
void GDSound::SeekMs(SoundHandle handle, int32_t ms) {
    WithSound(handle, [&](GMediaObject& object, int32_t) { object.SeekMs(ms); });
}

// Gated, so an object gets no ticks while the device is disabled.
void GDSound::Tick(SoundHandle handle) {
    if (Gated()) {
        return;
    }
    WithSound(handle, [&](GMediaObject& object, int32_t) { object.Tick(); });
}

void GDSound::StopStreamBuffer(SoundHandle handle) {
    WithSound(handle, [&](GMediaObject& object, int32_t) { object.StopStreamBuffer(); });
}

void GDSound::PlayStreamBufferLoop(SoundHandle handle, int32_t flag) {
    WithSound(handle, [&](GMediaObject& object, int32_t) { object.PlayStreamBufferLoop(flag); });
}

void GDSound::Set3DPosition(SoundHandle handle, const plat::DS3DVECTOR* position,
                            const plat::DS3DVECTOR* velocity) {
    WithSound(handle, [&](GMediaObject& object, int32_t copy) {
        object.Set3DPosition(copy, position, velocity);
    });
}

int32_t GDSound::GetFadeState(SoundHandle handle) {
    return WithSound<int32_t>(handle, 0,
                              [&](GMediaObject& object, int32_t) { return object.GetFadeState(); });
}

// The offset counts bytes, not samples: in 16-bit stereo, frame 10 starts at byte 40. The fallback
// 0.0f cannot be told apart from a silent sample.
float GDSound::GetSampleAt(SoundHandle handle, uint32_t byteOffset) {
    return WithSound<float>(handle, 0.0f, [&](GMediaObject& object, int32_t) {
        return object.GetSampleAt(byteOffset);
    });
}
