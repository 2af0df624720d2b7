// Private to platform/dsound: the device and buffer objects.
#pragma once

#include <atomic>
#include <memory>

#include "platform/dsound/ds_mixer.h"

namespace plat::ds {

class SoundBuffer final : public IDirectSoundBuffer8 {
public:
    SoundBuffer(std::shared_ptr<Core> core, const DSBUFFERDESC& desc);
    ~SoundBuffer() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetPan(LONG* pan) override;
    HRESULT GetFrequency(DWORD* frequency) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, DWORD* bytes1, LPVOID* audio2,
                 DWORD* bytes2, DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) override;
    HRESULT Restore() override;
    HRESULT SetFX(DWORD effectCount, DSEFFECTDESC* effects, DWORD* resultCodes) override;
    HRESULT GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, void** out) override;

    void SetTap(bool on);
    std::vector<uint8_t> TakeTap();
    // Bytes held for the lock's copy (by the thread that locked, or after Unlock).
    size_t LockCopyBytes() const;

private:
    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Core> core_;
    Voice voice_;
    DWORD flags_ = 0;
    WAVEFORMATEX format_;
    // Copies bytes of the stage into the samples at offset, a chunk at a time.
    void WriteBack(DWORD offset, const uint8_t* from, DWORD bytes);

    // Lock hands out this copy, so the mixer never reads memory the caller is writing. Only the
    // thread holding the lock touches it between Lock and Unlock; Unlock lets it go.
    std::vector<uint8_t> stage_;
    bool locked_ = false;  // with the mixer's lock
    DWORD lockOffset_ = 0;
    DWORD lockBytes1_ = 0;
    DWORD lockBytes2_ = 0;
};

// The primary buffer only carries the output format, which is the mixer's.
class PrimaryBuffer final : public IDirectSoundBuffer8 {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetPan(LONG*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD, DWORD, LPVOID*, DWORD*, LPVOID*, DWORD*, DWORD) override {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }
    HRESULT SetFX(DWORD, DSEFFECTDESC*, DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetObjectInPath(REFGUID, DWORD, REFGUID, void**) override {
        return DSERR_CONTROLUNAVAIL;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class SoundDevice final : public IDirectSound8 {
public:
    // Chooses and starts the sink.
    void Start(DsSinkKind requested);
    ~SoundDevice() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                              IUnknown* outer) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;

private:
    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
    std::unique_ptr<Sink> sink_;
    HWND window_ = nullptr;
    DWORD level_ = 0;
};

// Mixer output and the formats secondary buffers take.
bool IsMixerFormat(const WAVEFORMATEX& f);
bool IsAcceptedFormat(const WAVEFORMATEX& f);

}  // namespace plat::ds
