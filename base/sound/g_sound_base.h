// GSoundBase: the abstract sound device interface whose slot order GDSound keeps, with the
// members that do not depend on the sound layer: the sound pack, the game window, the disabled
// flag and the pack's path. Callers address sounds by SoundHandle (channel << 16 | copy).
#pragma once

#include <cstdint>

#include "base/file/g_file_mem.h"
#include "base/file/g_file_pack.h"
#include "base/file/g_string.h"
#include "platform/dsound/dsound.h"
#include "platform/win/win_user.h"

using SoundHandle = uint32_t;

// Splits its operations in two: the pure virtual ones for loading, playing and querying must come
// from a derived class, while the rest fall back to defaults that do nothing or return a constant.
// A new pure virtual member would make each derived class that lacks it abstract.
class GSoundBase {
public:
    GSoundBase();
    // Copying is barred, since a copy made through a base reference would slice off the derived
    // device.
    GSoundBase(const GSoundBase&) = delete;
    GSoundBase& operator=(const GSoundBase&) = delete;
    // Virtual so that deleting a device through a GSoundBase pointer also runs the derived
    // destructor.
    virtual ~GSoundBase();

    // Declaration order decides the slot order on the usual ABIs, so inserting or moving a virtual
    // member shifts the slots after it.
    virtual int32_t Reserved(int32_t a, int32_t b, int32_t c, int32_t d);
    virtual void Release();
    // Takes a bare channel number, not a handle, and returns the handle. Channel 3, copy 2 packs
    // to 0x00030002, and handle >> 16 gives the 3 back.
    virtual SoundHandle CreateBuffer(int32_t channel);
    virtual int32_t LoadSound(const char* name, int32_t copies) = 0;
    // The stream harness treats a negative result as failure and passes any other to CreateBuffer
    // as the channel.
    virtual int32_t OpenStream(const char* name) = 0;
    virtual void Play(SoundHandle handle) = 0;
    virtual void PlayLoop(SoundHandle handle, uint32_t loopStartBytes) = 0;
    virtual void Stop(SoundHandle handle) = 0;
    virtual int32_t LoadInto(SoundHandle handle, const char* name) = 0;
    virtual int32_t IsPlaying(SoundHandle handle) = 0;
    virtual uint32_t GetLengthMs(SoundHandle handle) = 0;
    virtual void SetDisabled(int32_t flag);
    virtual void FreeChannel(SoundHandle handle);
    virtual void FreeAll();
    virtual void SetFrequencyAlias(SoundHandle handle, int32_t hz);
    virtual void SetFrequency(SoundHandle handle, int32_t hz);
    virtual void AddFrequency(SoundHandle handle, int32_t deltaHz);
    virtual void SetPanAlias(SoundHandle handle, int32_t pan);
    virtual void SetPan(SoundHandle handle, int32_t pan);
    virtual void AddPan(SoundHandle handle, int32_t delta);
    virtual void PanLeft(SoundHandle handle);
    virtual void PanRight(SoundHandle handle);
    virtual void SetVolumeAlias(SoundHandle handle, int32_t volume);
    virtual void SetVolume(SoundHandle handle, int32_t volume);
    virtual void AddVolume(SoundHandle handle, int32_t delta);
    virtual void PlayFromLoopMs(SoundHandle handle, int32_t ms);
    // Whole seconds only, so a fade of half a second cannot be asked for.
    virtual void FadeOut(SoundHandle handle, int32_t seconds);
    virtual void FadeIn(SoundHandle handle, int32_t seconds);
    virtual void StopAll();
    virtual int32_t LoadIntoChannelThree(const char* name);
    virtual void FadeInDefault(SoundHandle handle);
    virtual void FadeOutChecked(SoundHandle handle, int32_t seconds);
    virtual void StopAndClearEffects(SoundHandle handle);
    virtual void SetEcho(SoundHandle handle, const plat::DSFXEcho* params);
    virtual void SetChorus(SoundHandle handle, const plat::DSFXChorus* params);
    virtual void SetCompressor(SoundHandle handle, const plat::DSFXCompressor* params);
    virtual void SetDistortion(SoundHandle handle, const plat::DSFXDistortion* params);
    virtual void SetFlanger(SoundHandle handle, const plat::DSFXFlanger* params);
    virtual void SetGargle(SoundHandle handle, const plat::DSFXGargle* params);
    virtual void SetParamEq(SoundHandle handle, const plat::DSFXParamEq* params);
    virtual void SetI3DL2Reverb(SoundHandle handle, plat::DWORD preset,
                                const plat::DSFXI3DL2Reverb* params);
    virtual uint32_t GetDataSize(SoundHandle handle);
    virtual uint32_t GetLastPositionMs(SoundHandle handle);

protected:
    // The pack gives an entry's offset and size, while ReadSoundPackEntry reads the bytes from the
    // file at a path, so pack_ and packPath_ have to describe the same file.
    GFilePack pack_;
    plat::HWND window_ = nullptr;
    int32_t disabled_ = 0;
    GString packPath_;
};
