// GDSound: the program's sound device and its fixed table of numbered channels, each holding at
// most one sound object (an in-memory sound or a stream). Callers address sounds by SoundHandle
// and never hold the objects; every per-sound operation splits the handle, finds the channel's
// object and forwards to it, and does nothing (giving its neutral value) when there is none.
// Owns the sound pack through which sounds and voice lip-sync tables are read. Its only user is
// the sound front-end, on the main thread.
//
// Channels below kFirstFreeChannel are the callers' fixed channels; sounds loaded without a
// channel (LoadSound, CreateBlank, OpenStream) take the first empty one from there up.
#pragma once

#include <cstdint>
#include <memory>

#include "base/sound/com_ref.h"
#include "base/sound/g_media_object.h"
#include "base/sound/g_sound_base.h"

class GDSound : public GSoundBase {
public:
    static constexpr int32_t kFirstFreeChannel = 37;
    static constexpr int32_t kMaxChannels = 65535;

    GDSound();
    ~GDSound() override;

    void Release() override;
    SoundHandle CreateBuffer(int32_t channel) override;
    int32_t LoadSound(const char* name, int32_t copies) override;
    int32_t OpenStream(const char* name) override;
    void Play(SoundHandle handle) override;
    void PlayLoop(SoundHandle handle, uint32_t loopStartBytes) override;
    void Stop(SoundHandle handle) override;
    int32_t LoadInto(SoundHandle handle, const char* name) override;
    int32_t IsPlaying(SoundHandle handle) override;
    uint32_t GetLengthMs(SoundHandle handle) override;
    void SetDisabled(int32_t flag) override;
    void FreeChannel(SoundHandle handle) override;
    void FreeAll() override;
    void SetFrequencyAlias(SoundHandle handle, int32_t hz) override;
    void SetFrequency(SoundHandle handle, int32_t hz) override;
    void AddFrequency(SoundHandle handle, int32_t deltaHz) override;
    void SetPanAlias(SoundHandle handle, int32_t pan) override;
    void SetPan(SoundHandle handle, int32_t pan) override;
    void AddPan(SoundHandle handle, int32_t delta) override;
    void PanLeft(SoundHandle handle) override;
    void PanRight(SoundHandle handle) override;
    void SetVolumeAlias(SoundHandle handle, int32_t volume) override;
    void SetVolume(SoundHandle handle, int32_t volume) override;
    void AddVolume(SoundHandle handle, int32_t delta) override;
    void PlayFromLoopMs(SoundHandle handle, int32_t ms) override;
    void FadeOut(SoundHandle handle, int32_t seconds) override;
    void FadeIn(SoundHandle handle, int32_t seconds) override;
    void StopAll() override;
    int32_t LoadIntoChannelThree(const char* name) override;
    void FadeInDefault(SoundHandle handle) override;
    void FadeOutChecked(SoundHandle handle, int32_t seconds) override;
    void StopAndClearEffects(SoundHandle handle) override;
    void SetEcho(SoundHandle handle, const plat::DSFXEcho* params) override;
    void SetChorus(SoundHandle handle, const plat::DSFXChorus* params) override;
    void SetCompressor(SoundHandle handle, const plat::DSFXCompressor* params) override;
    void SetDistortion(SoundHandle handle, const plat::DSFXDistortion* params) override;
    void SetFlanger(SoundHandle handle, const plat::DSFXFlanger* params) override;
    void SetGargle(SoundHandle handle, const plat::DSFXGargle* params) override;
    void SetParamEq(SoundHandle handle, const plat::DSFXParamEq* params) override;
    void SetI3DL2Reverb(SoundHandle handle, plat::DWORD preset,
                        const plat::DSFXI3DL2Reverb* params) override;
    uint32_t GetDataSize(SoundHandle handle) override;
    uint32_t GetLastPositionMs(SoundHandle handle) override;

    virtual int32_t CreateListener();
    virtual int32_t FindFreeChannel();
    virtual void SplitHandle(SoundHandle handle, int32_t* channel, int32_t* copy);
    // 1 or 0; gives 1 and does nothing while disabled or not initialised.
    virtual int32_t LoadIntoChannel(int32_t channel, const char* name);
    // An HRESULT-style code: 0 when it succeeds (or was already initialised).
    virtual int32_t Init(plat::HWND window, const char* packPath, int32_t use3D,
                         int32_t channelCount, plat::DWORD cooperativeLevel, int32_t channels,
                         int32_t samplesPerSec, int32_t bitsPerSample);
    virtual int32_t IsInitialised();
    virtual int32_t CreateBlank(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample);
    virtual void QueueNextTrack(SoundHandle handle, const char* name, int32_t volume, int32_t loop);
    virtual int32_t GetVolume(SoundHandle handle);
    virtual void SeekMs(SoundHandle handle, int32_t ms);
    virtual void Tick(SoundHandle handle);
    virtual void StopStreamBuffer(SoundHandle handle);
    virtual void PlayStreamBufferLoop(SoundHandle handle, int32_t flag);
    virtual void Set3DPosition(SoundHandle handle, const plat::DS3DVECTOR* position,
                               const plat::DS3DVECTOR* velocity);
    virtual int32_t GetFadeState(SoundHandle handle);
    virtual float GetSampleAt(SoundHandle handle, uint32_t byteOffset);
    virtual int32_t ReadPackEntry(const char* name, GFileMem* out);
    // The size of the pack's entry, so a reader can refuse it before ReadPackEntry allocates;
    // 0 for no pack, no entry or one that lies beyond the pack file.
    uint32_t GetPackEntrySize(const char* name) const;
    virtual void CommitListener();
    virtual void SetListener(const plat::DS3DLISTENER* params);
    virtual void SetListenerPosition(float x, float y, float z);
    virtual void SetListenerOrientation(float frontX, float frontY, float frontZ);

    // The object of a channel (null when empty or outside the table), for tests and the
    // front-end's diagnostics.
    GMediaObject* GetChannelObject(int32_t channel) const;
    int32_t GetChannelCount() const { return channelCount_; }
    plat::IDirectSound8* GetDevice() const { return device_.Get(); }

private:
    bool Gated() const { return disabled_ != 0 || initialised_ == 0; }
    // The handle's object when its copy is one of the object's copies.
    GMediaObject* Find(SoundHandle handle, int32_t* copy) const;
    // Runs op (object, copy) on the handle's sound; nothing, or the fallback, when there is none.
    template <typename Op>
    void WithSound(SoundHandle handle, Op op) const {
        int32_t copy = 0;
        if (GMediaObject* object = Find(handle, &copy)) {
            op(*object, copy);
        }
    }
    template <typename R, typename Op>
    R WithSound(SoundHandle handle, R fallback, Op op) const {
        int32_t copy = 0;
        GMediaObject* object = Find(handle, &copy);
        return object != nullptr ? static_cast<R>(op(*object, copy)) : fallback;
    }
    int32_t Place(std::unique_ptr<GMediaObject> object);

    ComRef<plat::IDirectSound8> device_;
    ComRef<plat::IDirectSound3DListener> listener_;
    plat::DS3DLISTENER listenerParams_;
    ComRef<plat::IDirectSoundBuffer> primary_;
    std::unique_ptr<std::unique_ptr<GMediaObject>[]> channels_;
    int32_t channelCount_ = 0;
    int32_t initialised_ = 0;
    int32_t use3D_ = 0;
    bool comInitialised_ = false;
};
