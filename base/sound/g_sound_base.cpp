/*
 * Supplies the default bodies of the sound device interface, so a derived class needs to override
 * just the operations it supports. Apart from SetDisabled, which stores its flag, the defaults
 * ignore their arguments, change no state and return a constant where a result is due.
 */
#include "base/sound/g_sound_base.h"

GSoundBase::GSoundBase() = default;
// Destroys the pack and path members; the window behind window_ is not destroyed here.
GSoundBase::~GSoundBase() = default;

int32_t GSoundBase::Reserved(int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
void GSoundBase::Release() {}
// Under the channel << 16 | copy packing, 0 is also the value for channel 0, copy 0.
SoundHandle GSoundBase::CreateBuffer(int32_t) {
    return 0;
}
// Keeps the value as given, without reducing it to 0 or 1, and stops no sound that is already
// playing.
void GSoundBase::SetDisabled(int32_t flag) {
    disabled_ = flag;
}
void GSoundBase::FreeChannel(SoundHandle) {}
void GSoundBase::FreeAll() {}
void GSoundBase::SetFrequencyAlias(SoundHandle, int32_t) {}
void GSoundBase::SetFrequency(SoundHandle, int32_t) {}
void GSoundBase::AddFrequency(SoundHandle, int32_t) {}
void GSoundBase::SetPanAlias(SoundHandle, int32_t) {}
void GSoundBase::SetPan(SoundHandle, int32_t) {}
void GSoundBase::AddPan(SoundHandle, int32_t) {}
void GSoundBase::PanLeft(SoundHandle) {}
void GSoundBase::PanRight(SoundHandle) {}
void GSoundBase::SetVolumeAlias(SoundHandle, int32_t) {}
void GSoundBase::SetVolume(SoundHandle, int32_t) {}
void GSoundBase::AddVolume(SoundHandle, int32_t) {}
void GSoundBase::PlayFromLoopMs(SoundHandle, int32_t) {}
void GSoundBase::FadeOut(SoundHandle, int32_t) {}
void GSoundBase::FadeIn(SoundHandle, int32_t) {}
void GSoundBase::StopAll() {}
// Gives 1 without looking at the name, unlike the other integer defaults, which give 0.
int32_t GSoundBase::LoadIntoChannelThree(const char*) {
    return 1;
}
void GSoundBase::FadeInDefault(SoundHandle) {}
void GSoundBase::FadeOutChecked(SoundHandle, int32_t) {}
void GSoundBase::StopAndClearEffects(SoundHandle) {}
void GSoundBase::SetEcho(SoundHandle, const plat::DSFXEcho*) {}
void GSoundBase::SetChorus(SoundHandle, const plat::DSFXChorus*) {}
void GSoundBase::SetCompressor(SoundHandle, const plat::DSFXCompressor*) {}
void GSoundBase::SetDistortion(SoundHandle, const plat::DSFXDistortion*) {}
void GSoundBase::SetFlanger(SoundHandle, const plat::DSFXFlanger*) {}
void GSoundBase::SetGargle(SoundHandle, const plat::DSFXGargle*) {}
void GSoundBase::SetParamEq(SoundHandle, const plat::DSFXParamEq*) {}
void GSoundBase::SetI3DL2Reverb(SoundHandle, plat::DWORD, const plat::DSFXI3DL2Reverb*) {}
uint32_t GSoundBase::GetDataSize(SoundHandle) {
    return 0;
}
uint32_t GSoundBase::GetLastPositionMs(SoundHandle) {
    return 0;
}
