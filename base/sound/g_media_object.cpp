/*
 * Holds a whole sound as PCM in memory and plays it through up to kMaxCopies DirectSound buffers.
 * Load or CreateBlank fills the PCM and drops the old buffers; CreateBuffer then makes or reuses
 * one buffer per call, in rotation, and copies the PCM into it. SetUp has to come first, since its
 * 3D flag decides how buffers are made. The streaming calls do nothing or report failure here and
 * are left to objects that override them.
 */
#include "base/sound/g_media_object.h"

#include <algorithm>
#include <cstring>

#include "base/sound/sound_data.h"

namespace {

// Half a second at 44100 Hz in 16-bit stereo (88200 / 176400); other formats get a different
// duration from the same size.
constexpr uint32_t kBlankBytes = 88200;

// "サウンドバッファのロックに失敗"
constexpr char kLockFailed[] =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x6f\x83\x62\x83\x74\x83\x40\x82\xcc\x83\x8d\x83\x62"
    "\x83\x4e\x82\xc9\x8e\xb8\x94\x73";

}  // namespace

GMediaObject::GMediaObject() = default;

GMediaObject::~GMediaObject() {
    GMediaObject::Release();
}

// Goes through all kMaxCopies slots and not just copies_, because Load has already stored the new
// count by the time it calls this; buffers of a larger earlier count would otherwise stay alive.
void GMediaObject::ReleaseBuffers() {
    for (int32_t i = 0; i < kMaxCopies; ++i) {
        if (buffers_[i]) {
            buffers_[i]->Stop();
        }
        buffers3d_[i].Reset();
        buffers_[i].Reset();
    }
}

void GMediaObject::Release() {
    ReleaseBuffers();
    hasBufferArray_ = false;
    GMediaObjectBase::Release();
}

// Gives null for a copy out of range and also for a valid one whose buffer CreateBuffer has not
// made yet. The pointer is borrowed; the object keeps its reference.
plat::IDirectSoundBuffer8* GMediaObject::Copy(int32_t copy) const {
    if (!hasBufferArray_ || copy < 0 || copy >= copies_ || copy >= kMaxCopies) {
        return nullptr;
    }
    return buffers_[copy].Get();
}

plat::IDirectSoundBuffer8* GMediaObject::GetBuffer(int32_t copy) const {
    return Copy(copy);
}

void GMediaObject::SetUp(GFilePack* pack, const GString* packPath, int32_t use3D,
                         plat::HWND window) {
    SetPack(pack, packPath);
    use3D_ = use3D;
    window_ = window;
    // DirectSound requires dwSize to be filled in before GetAllParameters, which CreateBuffer
    // calls on this structure.
    params3d_.dwSize = sizeof(plat::DS3DBUFFER);
}

// Reads the file as WAV first and as Ogg Vorbis if that fails, giving 1 on success and 0
// otherwise. Old buffers go only after a successful read, and new ones are left to CreateBuffer.
int32_t GMediaObject::Load(const char* name, int32_t copies) {
    if (copies < 1 || copies > kMaxCopies) {
        return 0;
    }
    inUse_ = 1;
    copies_ = copies;
    pcmSize_ = 0;
    if (ReadWav(name) == 0 && ReadOggVorbis(name) == 0) {
        return 0;
    }
    ReleaseBuffers();
    hasBufferArray_ = true;
    nextCopy_ = 0;
    lengthMs_ = BytesToMs(pcmSize_, format_.nAvgBytesPerSec);
    return 1;
}

int32_t GMediaObject::Open(const char*) {
    return 0;
}
int32_t GMediaObject::OpenWavStream(const char*) {
    return 0;
}
int32_t GMediaObject::OpenOggStream(const char*) {
    return 0;
}
int32_t GMediaObject::ReadOggHeaders(uint32_t*) {
    return -1;
}
void GMediaObject::FadeIn(int32_t, int32_t) {}
void GMediaObject::SeekMs(int32_t) {}
void GMediaObject::StopStreamBuffer() {}
void GMediaObject::PlayStreamBufferLoop(int32_t) {}

int32_t GMediaObject::CreateBlank(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
    const plat::WAVEFORMATEX f = PcmFormat(channels, samplesPerSec, bitsPerSample);
    // Tested before any member is changed, so a refused format leaves the present sound as it was.
    if (channels < 1 || channels > 2 || samplesPerSec < 1 || !plat::DsFormatSupported(f)) {
        return 0;
    }
    inUse_ = 1;
    format_ = f;
    dataKind_ = SOUND_DATA_WAV;
    // Silence of 8-bit unsigned PCM is the middle value.
    pcm_.assign(kBlankBytes, bitsPerSample == 8 ? 0x80 : 0x00);
    pcmSize_ = kBlankBytes;
    WriteWavImage();
    ReleaseBuffers();
    copies_ = 1;
    nextCopy_ = 0;
    hasBufferArray_ = true;
    lengthMs_ = BytesToMs(pcmSize_, format_.nAvgBytesPerSec);
    return 1;
}

// DirectSound does not allow 3D and pan control on the same buffer, hence the two flag sets. It
// also refuses effect control on very short buffers, so that is asked for only from kEffectsMinMs
// up. The result points at format_ and must not outlive the object.
plat::DSBUFFERDESC GMediaObject::BuildBufferDesc() {
    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    if (use3D_) {
        desc.dwFlags = plat::DSBCAPS_GLOBALFOCUS | plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRL3D;
        if (lengthMs_ >= kEffectsMinMs) {
            desc.dwFlags |= plat::DSBCAPS_CTRLFX;
        }
        desc.guid3DAlgorithm = plat::DS3DALG_NO_VIRTUALIZATION;
    } else {
        desc.dwFlags = plat::DSBCAPS_GLOBALFOCUS | plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN;
    }
    desc.dwBufferBytes = pcmSize_;
    desc.lpwfxFormat = &format_;
    return desc;
}

// The general message always appears; a second box names the code only when it is one of the four
// below.
void GMediaObject::ShowLockFailure(plat::HRESULT code) {
    plat::MessageBoxA(window_, kLockFailed, "", plat::MB_OK);
    const char* name = nullptr;
    if (code == plat::DSERR_BUFFERLOST) {
        name = "DSERR_BUFFERLOST";
    } else if (code == plat::DSERR_PRIOLEVELNEEDED) {
        name = "DSERR_PRIOLEVELNEEDED";
    } else if (code == plat::DSERR_INVALIDPARAM) {
        name = "DSERR_INVALIDPARAM";
    } else if (code == plat::DSERR_INVALIDCALL) {
        name = "DSERR_INVALIDCALL";
    }
    if (name != nullptr) {
        plat::MessageBoxA(window_, name, "", plat::MB_OK);
    }
}

// Prepares the next copy in turn and returns its number, or -1 on failure. Buffers are created on
// first use; later rounds rewind the same buffer, set it to full volume and fill it again.
int32_t GMediaObject::CreateBuffer(plat::IDirectSound8* device) {
    if (!hasBufferArray_ || device == nullptr || copies_ < 1) {
        return -1;
    }
    const int32_t copy = nextCopy_;
    if (!buffers_[copy]) {
        plat::DSBUFFERDESC desc = BuildBufferDesc();
        ComRef<plat::IDirectSoundBuffer> first;
        if (plat::FAILED(device->CreateSoundBuffer(&desc, first.Out(), nullptr)) ||
            plat::FAILED(first->QueryInterface(plat::IID_IDirectSoundBuffer8,
                                               reinterpret_cast<void**>(buffers_[copy].Out())))) {
            buffers_[copy].Reset();
            return -1;
        }
        if (use3D_ && format_.nChannels != 2 &&
            plat::FAILED(
                buffers_[copy]->QueryInterface(plat::IID_IDirectSound3DBuffer,
                                               reinterpret_cast<void**>(buffers3d_[copy].Out())))) {
            // Dropping the buffer as well makes a later call build the copy from scratch instead
            // of taking it as complete without its 3D interface.
            buffers_[copy].Reset();
            return -1;
        }
    }
    plat::IDirectSoundBuffer8* buffer = buffers_[copy].Get();
    buffer->SetCurrentPosition(0);
    buffer->SetVolume(0);
    plat::LPVOID p1 = nullptr;
    plat::LPVOID p2 = nullptr;
    plat::DWORD n1 = 0;
    plat::DWORD n2 = 0;
    const plat::HRESULT locked = buffer->Lock(0, 0, &p1, &n1, &p2, &n2, plat::DSBLOCK_ENTIREBUFFER);
    if (plat::FAILED(locked)) {
        ShowLockFailure(locked);
        return -1;
    }
    if (!pcm_.empty()) {
        std::memcpy(p1, pcm_.data(), std::min<size_t>(n1, pcm_.size()));
    }
    buffer->Unlock(p1, n1, p2, n2);
    // Advances only on success, so a failed call is retried on the same copy. With 10 copies, 9 is
    // followed by 0.
    nextCopy_ = static_cast<int16_t>(copy + 1 >= copies_ ? 0 : copy + 1);
    if (use3D_ && buffers3d_[copy]) {
        buffers3d_[copy]->GetAllParameters(&params3d_);
    }
    return copy;
}
