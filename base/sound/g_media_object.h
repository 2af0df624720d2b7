// GMediaObject: one sound held whole in memory as PCM and played through up to 10 sound buffers
// (its copies), so the same sound can overlap itself. The device keeps one per channel for
// voices, system sounds, ambient sounds and effects, and addresses a copy by the copy index of a
// SoundHandle. Also carries the per-copy controls, and the operations by which the streamed
// sound (its subclass) opens a file.
//
// Every copy index is checked against the copy count: an index outside the copies, a copy never
// filled, or nothing loaded make an operation do nothing and give its neutral value.
#pragma once

#include <array>
#include <cstdint>

#include "base/sound/com_ref.h"
#include "base/sound/g_media_object_base.h"
#include "platform/win/win_user.h"

class GMediaObject : public GMediaObjectBase {
public:
    static constexpr int32_t kMaxCopies = 10;
    // Sounds at least this long get the effects control when 3D is on.
    static constexpr uint32_t kEffectsMinMs = 300;

    GMediaObject();
    ~GMediaObject() override;
    void Release() override;

    virtual void* ApplyEffect(int32_t copy, const plat::GUID& effectClass, const plat::GUID& iid,
                              int32_t flag);
    virtual int32_t OpenWavStream(const char* name);
    virtual int32_t OpenOggStream(const char* name);
    virtual int32_t ReadOggHeaders(uint32_t* extraBytes);
    virtual uint32_t UpdatePlayPosition(int32_t copy);
    virtual void SetUp(GFilePack* pack, const GString* packPath, int32_t use3D, plat::HWND window);
    // 1 when the sound was read; copies outside 1..10 read nothing.
    virtual int32_t Load(const char* name, int32_t copies);
    virtual int32_t Open(const char* name);
    // 88,200 bytes of silence in that format, one copy. 0 for a format the sound layer refuses.
    virtual int32_t CreateBlank(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample);
    // The copy index filled (round robin), or -1.
    virtual int32_t CreateBuffer(plat::IDirectSound8* device);
    virtual void SetFrequencyAlias(int32_t copy, int32_t hz);
    virtual void SetFrequency(int32_t copy, int32_t hz);
    virtual void AddFrequency(int32_t copy, int32_t deltaHz);
    virtual void SetPanAlias(int32_t copy, int32_t pan);
    virtual void SetPan(int32_t copy, int32_t pan);
    virtual void AddPan(int32_t copy, int32_t delta);
    virtual void PanLeft(int32_t copy);
    virtual void PanRight(int32_t copy);
    virtual void SetVolumeAlias(int32_t copy, int32_t volume);
    virtual void SetVolume(int32_t copy, int32_t volume);
    virtual void AddVolume(int32_t copy, int32_t delta);
    virtual int32_t GetVolume(int32_t copy);
    virtual void Play(int32_t copy);
    virtual void PlayLoop(int32_t copy, uint32_t loopStartBytes);
    virtual void PlayFromLoopMs(int32_t copy, int32_t ms);
    virtual void FadeOut(int32_t copy, int32_t seconds);
    virtual void FadeIn(int32_t copy, int32_t seconds);
    virtual void Stop(int32_t copy);
    virtual void SeekMs(int32_t ms);
    virtual void StopAndClearEffects(int32_t copy);
    // The effect setters give 1 when the effect was applied. The sound layer provides no
    // effects, so they give 0 and the output is unchanged.
    virtual int32_t SetEcho(int32_t copy, const plat::DSFXEcho* params);
    virtual int32_t SetChorus(int32_t copy, const plat::DSFXChorus* params);
    virtual int32_t SetCompressor(int32_t copy, const plat::DSFXCompressor* params);
    virtual int32_t SetDistortion(int32_t copy, const plat::DSFXDistortion* params);
    virtual int32_t SetFlanger(int32_t copy, const plat::DSFXFlanger* params);
    virtual int32_t SetGargle(int32_t copy, const plat::DSFXGargle* params);
    virtual int32_t SetParamEq(int32_t copy, const plat::DSFXParamEq* params);
    virtual int32_t SetI3DL2Reverb(int32_t copy, plat::DWORD preset,
                                   const plat::DSFXI3DL2Reverb* params);
    virtual void Set3DPosition(int32_t copy, const plat::DS3DVECTOR* position,
                               const plat::DS3DVECTOR* velocity);
    virtual int32_t IsPlaying(int32_t copy);
    virtual uint32_t GetLengthMs();
    virtual uint32_t GetLastPositionMs();
    virtual int32_t GetCopyCount();
    // The signed 16-bit sample at that byte offset, negated and divided by 32768.
    virtual float GetSampleAt(uint32_t byteOffset);
    virtual void StopStreamBuffer();
    virtual void PlayStreamBufferLoop(int32_t flag);

    // The description CreateBuffer passes to the device.
    plat::DSBUFFERDESC BuildBufferDesc();
    // The buffer of a copy (null when not made): tests tap and inspect it.
    plat::IDirectSoundBuffer8* GetBuffer(int32_t copy) const;

protected:
    // The buffer of a valid, filled copy, else null.
    plat::IDirectSoundBuffer8* Copy(int32_t copy) const;
    void ReleaseBuffers();
    void ShowLockFailure(plat::HRESULT code);

    // One entry per copy, valid up to copies_; `hasBufferArray_` is the array's presence.
    std::array<ComRef<plat::IDirectSoundBuffer8>, kMaxCopies> buffers_;
    bool hasBufferArray_ = false;
    plat::DS3DBUFFER params3d_;
    std::array<ComRef<plat::IDirectSound3DBuffer>, kMaxCopies> buffers3d_;
    uint32_t streamStart_ = 0;
    int32_t use3D_ = 0;
    plat::HWND window_ = nullptr;
};
