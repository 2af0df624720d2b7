// The per-handle operations of the sound device: each finds the handle's object and copy, and
// does nothing (giving its neutral value) when the channel or the copy holds no sound.
#include <algorithm>

#include "base/sound/g_d_sound.h"

void GDSound::Play(SoundHandle handle) {
    if (Gated()) {
        return;
    }
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->Play(copy);
}

void GDSound::PlayLoop(SoundHandle handle, uint32_t loopStartBytes) {
    if (Gated()) {
        return;
    }
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->PlayLoop(copy, loopStartBytes);
}

void GDSound::Stop(SoundHandle handle) {
    if (Gated()) {
        return;
    }
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->Stop(copy);
}

int32_t GDSound::IsPlaying(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return 0;
    }
    return object->IsPlaying(copy);
}

uint32_t GDSound::GetLengthMs(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return 0;
    }
    return object->GetLengthMs();
}

void GDSound::SetFrequencyAlias(SoundHandle handle, int32_t hz) {
    SetFrequency(handle, hz);
}

void GDSound::SetFrequency(SoundHandle handle, int32_t hz) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetFrequency(copy,
                         std::clamp<int32_t>(hz, plat::DSBFREQUENCY_MIN, plat::DSBFREQUENCY_MAX));
}

void GDSound::AddFrequency(SoundHandle handle, int32_t deltaHz) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->AddFrequency(copy, deltaHz);
}

void GDSound::SetPanAlias(SoundHandle handle, int32_t pan) {
    SetPan(handle, pan);
}

void GDSound::SetPan(SoundHandle handle, int32_t pan) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetPan(copy, std::clamp<int32_t>(pan, plat::DSBPAN_LEFT, plat::DSBPAN_RIGHT));
}

void GDSound::AddPan(SoundHandle handle, int32_t delta) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->AddPan(copy, delta);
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

void GDSound::SetVolume(SoundHandle handle, int32_t volume) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetVolume(copy, std::clamp<int32_t>(volume, plat::DSBVOLUME_MIN, plat::DSBVOLUME_MAX));
}

void GDSound::AddVolume(SoundHandle handle, int32_t delta) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->AddVolume(copy, delta);
}

void GDSound::PlayFromLoopMs(SoundHandle handle, int32_t ms) {
    if (Gated()) {
        return;
    }
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->PlayFromLoopMs(copy, ms);
}

void GDSound::FadeOut(SoundHandle handle, int32_t seconds) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->FadeOut(copy, seconds);
}

void GDSound::FadeIn(SoundHandle handle, int32_t seconds) {
    if (Gated()) {
        return;
    }
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->FadeIn(copy, seconds);
}

void GDSound::FadeInDefault(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->FadeIn(0, 3);
}

void GDSound::FadeOutChecked(SoundHandle handle, int32_t seconds) {
    FadeOut(handle, seconds);
}

void GDSound::StopAndClearEffects(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->StopAndClearEffects(copy);
}

void GDSound::SetEcho(SoundHandle handle, const plat::DSFXEcho* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetEcho(copy, params);
}

void GDSound::SetChorus(SoundHandle handle, const plat::DSFXChorus* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetChorus(copy, params);
}

void GDSound::SetCompressor(SoundHandle handle, const plat::DSFXCompressor* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetCompressor(copy, params);
}

void GDSound::SetDistortion(SoundHandle handle, const plat::DSFXDistortion* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetDistortion(copy, params);
}

void GDSound::SetFlanger(SoundHandle handle, const plat::DSFXFlanger* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetFlanger(copy, params);
}

void GDSound::SetGargle(SoundHandle handle, const plat::DSFXGargle* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetGargle(copy, params);
}

void GDSound::SetParamEq(SoundHandle handle, const plat::DSFXParamEq* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetParamEq(copy, params);
}

void GDSound::SetI3DL2Reverb(SoundHandle handle, plat::DWORD preset,
                             const plat::DSFXI3DL2Reverb* params) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SetI3DL2Reverb(copy, preset, params);
}

uint32_t GDSound::GetDataSize(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return 0;
    }
    return object->GetDataSize();
}

uint32_t GDSound::GetLastPositionMs(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return 0;
    }
    return object->GetLastPositionMs();
}

void GDSound::QueueNextTrack(SoundHandle handle, const char* name, int32_t volume, int32_t loop) {
    if (Gated()) {
        return;
    }
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->QueueNextTrack(name, volume, loop);
}

int32_t GDSound::GetVolume(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return plat::DSBVOLUME_MIN;
    }
    return object->GetVolume(copy);
}

void GDSound::SeekMs(SoundHandle handle, int32_t ms) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->SeekMs(ms);
}

void GDSound::Tick(SoundHandle handle) {
    if (Gated()) {
        return;
    }
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->Tick();
}

void GDSound::StopStreamBuffer(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->StopStreamBuffer();
}

void GDSound::PlayStreamBufferLoop(SoundHandle handle, int32_t flag) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->PlayStreamBufferLoop(flag);
}

void GDSound::Set3DPosition(SoundHandle handle, const plat::DS3DVECTOR* position,
                            const plat::DS3DVECTOR* velocity) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return;
    }
    object->Set3DPosition(copy, position, velocity);
}

int32_t GDSound::GetFadeState(SoundHandle handle) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return 0;
    }
    return object->GetFadeState();
}

float GDSound::GetSampleAt(SoundHandle handle, uint32_t byteOffset) {
    int32_t copy = 0;
    GMediaObject* object = Find(handle, &copy);
    if (object == nullptr) {
        return 0.0f;
    }
    return object->GetSampleAt(byteOffset);
}
