/*
 * Opens the sound device and makes its buffers. DirectSoundCreate8 builds a SoundDevice and starts
 * it; Start settles which sink drives the shared Core and then registers that Core.
 * CreateSoundBuffer checks a description step by step, and a secondary buffer gets its own shared
 * reference to the Core, so it can outlive the device. The destructor therefore marks the Core
 * dead rather than counting on the buffers being gone.
 */
#include <cstdlib>
#include <new>

#include "platform/core/program.h"
#include "platform/dsound/ds_buffer.h"
#include "platform/dsound/ds_registry.h"

namespace plat::ds {

void SoundDevice::Start(DsSinkKind requested) {
    DsSinkKind kind = requested;
    if (kind == DsSinkKind::Auto) {
        kind = IsHeadless() ? DsSinkKind::Offline : DsSinkKind::Sdl;
    }
    if (kind == DsSinkKind::Sdl) {
        sink_ = MakeSdlSink(*core_);
        // With no audio device the choice falls back to Null, and the check further down builds
        // that sink. The kind must be settled before the core records it.
        if (!sink_) {
            kind = DsSinkKind::Null;
        }
    }
    core_->kind = kind;
    // SDL holds about two periods between our mix and the loudspeaker.
    core_->latencyFrames = kind == DsSinkKind::Sdl ? 2 * kPeriodFrames : 0;
    if (kind == DsSinkKind::Null) {
        sink_ = MakeNullSink(*core_);
    }
    if (kind == DsSinkKind::Offline && FollowClockRequested()) {
        std::lock_guard lock(core_->mutex);
        core_->StartFollowLocked(true);
    }
    RegisterCore(core_);
}

SoundDevice::~SoundDevice() {
    // The sink goes first: its thread or callback is the only other user of the core.
    sink_.reset();
    UnregisterCore(core_.get());
    // Buffers that outlive the device may still use the core, so the shutdown takes its mutex. The
    // guard is a local and unlocks before the member core_ is dropped, which may destroy that
    // mutex.
    std::lock_guard lock(core_->mutex);
    core_->ShutdownLocked();
}

ULONG SoundDevice::AddRef() {
    return ++refs_;
}

ULONG SoundDevice::Release() {
    // The count is kept in a local because the object may be gone by the return.
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT SoundDevice::QueryInterface(REFIID /*iid*/, void** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return E_NOINTERFACE;
}

HRESULT SoundDevice::SetCooperativeLevel(HWND window, DWORD level) {
    if (auto code = TakeFailure(DsCall::CooperativeLevel)) {
        return *code;
    }
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) {
        return DSERR_INVALIDPARAM;
    }
    window_ = window;
    level_ = level;
    return DS_OK;
}

HRESULT SoundDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                       IUnknown* outer) {
    if (out == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *out = nullptr;
    if (desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC) || outer != nullptr) {
        return DSERR_INVALIDPARAM;
    }
    constexpr DWORD kUnprovided = DSBCAPS_CTRL3D | DSBCAPS_CTRLFX | DSBCAPS_CTRLFREQUENCY;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (auto code = TakeFailure(DsCall::CreatePrimary)) {
            return *code;
        }
        if (desc->dwFlags & kUnprovided) {
            return DSERR_CONTROLUNAVAIL;
        }
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) {
            return DSERR_INVALIDPARAM;
        }
        *out = new PrimaryBuffer();
        return DS_OK;
    }
    if (auto code = TakeFailure(DsCall::CreateSecondary)) {
        return *code;
    }
    constexpr DWORD kTaken = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                             DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC;
    // These flags lie outside kTaken too, so they are tested first; otherwise a 3D request would
    // get DSERR_INVALIDPARAM instead of DSERR_CONTROLUNAVAIL.
    if (desc->dwFlags & kUnprovided) {
        return DSERR_CONTROLUNAVAIL;
    }
    if ((desc->dwFlags & ~kTaken) != 0 || desc->lpwfxFormat == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if (!IsAcceptedFormat(*desc->lpwfxFormat)) {
        return DSERR_BADFORMAT;
    }
    // The buffer must hold at least one whole frame, besides lying within the size limits.
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign) {
        return DSERR_INVALIDPARAM;
    }
    // The samples of a long buffer are one large allocation: running out of memory is a result
    // code here, never an exception through the interface.
    try {
        *out = new SoundBuffer(core_, *desc);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

}  // namespace plat::ds

namespace plat {

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, IUnknown* outer) {
    if (out == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *out = nullptr;
    if (auto code = ds::TakeFailure(DsCall::Create)) {
        return *code;
    }
    // A null device and GUID_NULL both mean the default one; a named device is refused.
    if ((device != nullptr && !(*device == GUID_NULL)) || outer != nullptr) {
        return DSERR_NODRIVER;
    }
    auto* dev = new ds::SoundDevice();
    dev->Start(ds::RequestedSink());
    *out = dev;
    return DS_OK;
}

}  // namespace plat
