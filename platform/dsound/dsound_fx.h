// DirectSound's 3D and effect vocabulary. Only the shapes exist: the layer provides no 3D
// buffers, no listener and no effects, so these interfaces are never handed out (queries give
// E_NOINTERFACE, SetFX and GetObjectInPath give DSERR_CONTROLUNAVAIL). The engine's calls still
// compile and read as they would against DirectSound.
#pragma once

#include <cstdint>

#include "platform/core/com.h"
#include "platform/core/win_types.h"

namespace plat {

// The members start at zero, and the struct stays an aggregate, so both an empty vector and {x, y,
// z} work.
struct DS3DVECTOR {
    FLOAT x = 0;
    FLOAT y = 0;
    FLOAT z = 0;
};

// These are the values for the apply argument of the 3D setters. In DirectSound a deferred change
// waits until the listener's CommitDeferredSettings, so several changes take effect together.
constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;

// dwSize starts at 0, not at the struct's size, so a caller following DirectSound's convention
// sets it before passing the struct. The other zeros are not DirectSound's defaults either: there
// the minimum distance is 1 and both cone angles are 360.
struct DS3DBUFFER {
    DWORD dwSize = 0;
    DS3DVECTOR vPosition;
    DS3DVECTOR vVelocity;
    DWORD dwInsideConeAngle = 0;
    DWORD dwOutsideConeAngle = 0;
    DS3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume = 0;
    FLOAT flMinDistance = 0;
    FLOAT flMaxDistance = 0;
    DWORD dwMode = 0;
};

// A fresh listener has zero orientation vectors and zero factors. DirectSound's own defaults are
// front (0, 0, 1), top (0, 1, 0) and factors of 1, so code that sends the whole struct has to fill
// these in.
struct DS3DLISTENER {
    DWORD dwSize = 0;
    DS3DVECTOR vPosition;
    DS3DVECTOR vVelocity;
    DS3DVECTOR vOrientFront;
    DS3DVECTOR vOrientTop;
    FLOAT flDistanceFactor = 0;
    FLOAT flRolloffFactor = 0;
    FLOAT flDopplerFactor = 0;
};

// guidDSFXClass takes one of the GUID_DSFX_STANDARD values below. The reserved members are
// pointer-sized, as in DirectSound, so the struct's size differs between 32-bit and 64-bit builds.
struct DSEFFECTDESC {
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    GUID guidDSFXClass{};
    uintptr_t dwReserved1 = 0;
    uintptr_t dwReserved2 = 0;
};

// The effect parameter structs carry no size or type tag. Only the template argument of
// IDirectSoundFXWith ties each one to its effect.
struct DSFXEcho {
    FLOAT fWetDryMix = 0, fFeedback = 0, fLeftDelay = 0, fRightDelay = 0;
    LONG lPanDelay = 0;
};
struct DSFXChorus {
    FLOAT fWetDryMix = 0, fDepth = 0, fFeedback = 0, fFrequency = 0;
    LONG lWaveform = 0;
    FLOAT fDelay = 0;
    LONG lPhase = 0;
};
// Has the same members as DSFXChorus but must stay a separate type. If it were an alias,
// IDirectSoundFXFlanger8 and IDirectSoundFXChorus8 would become the same class.
struct DSFXFlanger {
    FLOAT fWetDryMix = 0, fDepth = 0, fFeedback = 0, fFrequency = 0;
    LONG lWaveform = 0;
    FLOAT fDelay = 0;
    LONG lPhase = 0;
};
struct DSFXCompressor {
    FLOAT fGain = 0, fAttack = 0, fRelease = 0, fThreshold = 0, fRatio = 0, fPredelay = 0;
};
struct DSFXDistortion {
    FLOAT fGain = 0, fEdge = 0, fPostEQCenterFrequency = 0, fPostEQBandwidth = 0,
          fPreLowpassCutoff = 0;
};
struct DSFXGargle {
    DWORD dwRateHz = 0;
    DWORD dwWaveShape = 0;
};
struct DSFXParamEq {
    FLOAT fCenter = 0, fBandwidth = 0, fGain = 0;
};
// LONG and FLOAT members are interleaved, so a positional initializer has to follow this exact
// order.
struct DSFXI3DL2Reverb {
    LONG lRoom = 0, lRoomHF = 0;
    FLOAT flRoomRolloffFactor = 0, flDecayTime = 0, flDecayHFRatio = 0;
    LONG lReflections = 0;
    FLOAT flReflectionsDelay = 0;
    LONG lReverb = 0;
    FLOAT flReverbDelay = 0, flDiffusion = 0, flDensity = 0, flHFReference = 0;
};

// The values are implicit and count up from 0 (DEFAULT) to 29 (PLATE), so inserting or reordering
// an entry renumbers those after it. The DWORD base lets an entry pass directly to SetPreset.
enum DSFX_I3DL2_ENVIRONMENT_PRESETS : DWORD {
    DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT,
    DSFX_I3DL2_ENVIRONMENT_PRESET_GENERIC,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PADDEDCELL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_BATHROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LIVINGROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_STONEROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_AUDITORIUM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CONCERTHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ARENA,
    DSFX_I3DL2_ENVIRONMENT_PRESET_HANGAR,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CARPETEDHALLWAY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_HALLWAY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_STONECORRIDOR,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ALLEY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_FOREST,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CITY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MOUNTAINS,
    DSFX_I3DL2_ENVIRONMENT_PRESET_QUARRY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PLAIN,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PARKINGLOT,
    DSFX_I3DL2_ENVIRONMENT_PRESET_SEWERPIPE,
    DSFX_I3DL2_ENVIRONMENT_PRESET_UNDERWATER,
    DSFX_I3DL2_ENVIRONMENT_PRESET_SMALLROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE,
};

// Typed LONG to match the parameter of SetQuality.
constexpr LONG DSFX_I3DL2REVERB_QUALITY_DEFAULT = 2;

// Effect classes and their interfaces (values are ours).
inline constexpr GUID GUID_DSFX_STANDARD_ECHO = {0x76e10101, 0, 0, {1}};
// The last two hex digits of the first field number the effect, and the trailing {1} marks an
// effect class. Each value must stay distinct, since comparing them is the only way to tell the
// classes apart.
inline constexpr GUID GUID_DSFX_STANDARD_CHORUS = {0x76e10102, 0, 0, {1}};
inline constexpr GUID GUID_DSFX_STANDARD_COMPRESSOR = {0x76e10103, 0, 0, {1}};
inline constexpr GUID GUID_DSFX_STANDARD_DISTORTION = {0x76e10104, 0, 0, {1}};
inline constexpr GUID GUID_DSFX_STANDARD_FLANGER = {0x76e10105, 0, 0, {1}};
inline constexpr GUID GUID_DSFX_STANDARD_GARGLE = {0x76e10106, 0, 0, {1}};
inline constexpr GUID GUID_DSFX_STANDARD_PARAMEQ = {0x76e10107, 0, 0, {1}};
inline constexpr GUID GUID_DSFX_STANDARD_I3DL2REVERB = {0x76e10108, 0, 0, {1}};
// Interface ids repeat the effect numbering with 02 in place of 01 and a trailing {2}: chorus is
// 0x76e10102 as a class and 0x76e10202 as an interface.
inline constexpr GUID IID_IDirectSoundFXEcho8 = {0x76e10201, 0, 0, {2}};
inline constexpr GUID IID_IDirectSoundFXChorus8 = {0x76e10202, 0, 0, {2}};
inline constexpr GUID IID_IDirectSoundFXCompressor8 = {0x76e10203, 0, 0, {2}};
inline constexpr GUID IID_IDirectSoundFXDistortion8 = {0x76e10204, 0, 0, {2}};
inline constexpr GUID IID_IDirectSoundFXFlanger8 = {0x76e10205, 0, 0, {2}};
inline constexpr GUID IID_IDirectSoundFXGargle8 = {0x76e10206, 0, 0, {2}};
inline constexpr GUID IID_IDirectSoundFXParamEq8 = {0x76e10207, 0, 0, {2}};
inline constexpr GUID IID_IDirectSoundFXI3DL2Reverb8 = {0x76e10208, 0, 0, {2}};

// Declares only some of DirectSound's listener methods, so the vtable does not match the system
// interface and a pointer to one cannot stand in for the other.
class IDirectSound3DListener : public IUnknown {
public:
    virtual HRESULT GetAllParameters(DS3DLISTENER* params) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) = 0;
    virtual HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    // Takes two vectors, the front one first and then the top one, in the same order as
    // vOrientFront and vOrientTop.
    virtual HRESULT SetOrientation(FLOAT frontX, FLOAT frontY, FLOAT frontZ, FLOAT topX, FLOAT topY,
                                   FLOAT topZ, DWORD apply) = 0;
    virtual HRESULT CommitDeferredSettings() = 0;
};

class IDirectSound3DBuffer : public IUnknown {
public:
    virtual HRESULT GetAllParameters(DS3DBUFFER* params) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) = 0;
};

// One template serves all the effects. Because the parameter type is part of the class, passing
// chorus parameters to an echo interface fails to compile.
template <typename Params>
class IDirectSoundFXWith : public IUnknown {
public:
    virtual HRESULT SetAllParameters(const Params* params) = 0;
};

using IDirectSoundFXEcho8 = IDirectSoundFXWith<DSFXEcho>;
using IDirectSoundFXChorus8 = IDirectSoundFXWith<DSFXChorus>;
using IDirectSoundFXCompressor8 = IDirectSoundFXWith<DSFXCompressor>;
using IDirectSoundFXDistortion8 = IDirectSoundFXWith<DSFXDistortion>;
using IDirectSoundFXFlanger8 = IDirectSoundFXWith<DSFXFlanger>;
using IDirectSoundFXGargle8 = IDirectSoundFXWith<DSFXGargle>;
using IDirectSoundFXParamEq8 = IDirectSoundFXWith<DSFXParamEq>;

// A class of its own and not an alias like the others, because it adds two methods to the
// inherited SetAllParameters.
class IDirectSoundFXI3DL2Reverb8 : public IDirectSoundFXWith<DSFXI3DL2Reverb> {
public:
    virtual HRESULT SetPreset(DWORD preset) = 0;
    virtual HRESULT SetQuality(LONG quality) = 0;
};

}  // namespace plat
