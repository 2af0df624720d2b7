// DirectSound 8, the subset the engine plays its sounds through: one device, its primary format
// and secondary buffers with lock/unlock, cursors, volume and pan. A software mixer of our own
// mixes every playing buffer to 44.1 kHz 16-bit stereo and hands periods to a sink: SDL2 audio
// out, a null sink that follows the real clock when there is no audio device, or the offline
// sink of headless runs and tests (see dsound_hooks.h).
//
// Controls that a buffer was not created with are refused as DirectSound refuses them; 3D,
// effects and frequency control are never provided. One mutex inside the layer guards all buffer
// state, so callers need no locks of their own.
#pragma once

#include <cstdint>

#include "platform/core/com.h"
#include "platform/core/win_types.h"
#include "platform/dsound/dsound_fx.h"

namespace plat {

struct HWND__;
using HWND = HWND__*;

// ---- Wave format ------------------------------------------------------------------------------

constexpr WORD WAVE_FORMAT_PCM = 1;  // stored in RIFF files

struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};

// ---- Result codes (values are ours) -----------------------------------------------------------

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x88780001u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x88780002u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780003u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780004u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780005u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780006u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780007u);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;

// ---- Flags (values are ours) ------------------------------------------------------------------

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 100000;

constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// ---- Identifiers (values are ours) ------------------------------------------------------------

inline constexpr GUID IID_IDirectSoundBuffer = {0x76e10001, 0x5d1a, 0x4c2e, {0x9b, 0x01}};
inline constexpr GUID IID_IDirectSoundBuffer8 = {0x76e10002, 0x5d1a, 0x4c2e, {0x9b, 0x02}};
inline constexpr GUID IID_IDirectSound3DBuffer = {0x76e10003, 0x5d1a, 0x4c2e, {0x9b, 0x03}};
inline constexpr GUID IID_IDirectSound3DListener = {0x76e10004, 0x5d1a, 0x4c2e, {0x9b, 0x04}};
inline constexpr GUID DS3DALG_DEFAULT = GUID_NULL;
inline constexpr GUID DS3DALG_NO_VIRTUALIZATION = {0x76e10005, 0x5d1a, 0x4c2e, {0x9b, 0x05}};

struct DSBUFFERDESC {
    DWORD dwSize = 0;  // sizeof(DSBUFFERDESC)
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0;
    DWORD dwReserved = 0;
    WAVEFORMATEX* lpwfxFormat = nullptr;
    GUID guid3DAlgorithm{};
};

// ---- Interfaces -------------------------------------------------------------------------------

class IDirectSoundBuffer : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Region 1 runs from `offset` up to the end of the buffer, region 2 from 0. The memory handed
    // out is the caller's until Unlock, which copies it into the buffer.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, DWORD* bytes1, LPVOID* audio2,
                         DWORD* bytes2, DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;
};

class IDirectSoundBuffer8 : public IDirectSoundBuffer {
public:
    virtual HRESULT SetFX(DWORD effectCount, DSEFFECTDESC* effects, DWORD* resultCodes) = 0;
    virtual HRESULT GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, void** out) = 0;
};

class IDirectSound8 : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                      IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};

using LPDIRECTSOUND8 = IDirectSound8*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

// The formats secondary buffers take: PCM, 1-2 channels, 8-bit unsigned or 16-bit signed,
// 100-100,000 Hz, block align and bytes per second that agree. Readers check files against it.
bool DsFormatSupported(const WAVEFORMATEX& format);

// `device` must be null (the default device); `outer` must be null.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, IUnknown* outer);

}  // namespace plat
