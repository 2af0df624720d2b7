#include "base/sound/g_media_object.h"

#include <algorithm>
#include <cstring>

#include "base/sound/sound_data.h"

namespace {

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

void GMediaObject::ReleaseBuffers() {
    for (int32_t i = 0; i < kMaxCopies; ++i) {
        if (m_buffers[i]) {
            m_buffers[i]->Stop();
        }
        m_3dBuffers[i].Reset();
        m_buffers[i].Reset();
    }
}

void GMediaObject::Release() {
    ReleaseBuffers();
    m_hasBufferArray = false;
    GMediaObjectBase::Release();
}

plat::IDirectSoundBuffer8* GMediaObject::Copy(int32_t copy) const {
    if (!m_hasBufferArray || copy < 0 || copy >= m_copies || copy >= kMaxCopies) {
        return nullptr;
    }
    return m_buffers[copy].Get();
}

plat::IDirectSoundBuffer8* GMediaObject::GetBuffer(int32_t copy) const {
    return Copy(copy);
}

void GMediaObject::SetUp(GFilePack* pack, const GString* packPath, int32_t use3D,
                         plat::HWND window) {
    SetPack(pack, packPath);
    m_use3D = use3D;
    m_window = window;
    m_3dParams.dwSize = sizeof(plat::DS3DBUFFER);
}

int32_t GMediaObject::Load(const char* name, int32_t copies) {
    if (copies < 1 || copies > kMaxCopies) {
        return 0;
    }
    m_inUse = 1;
    m_copies = copies;
    m_pcmSize = 0;
    if (ReadWav(name) == 0 && ReadOggVorbis(name) == 0) {
        return 0;
    }
    ReleaseBuffers();
    m_hasBufferArray = true;
    m_nextCopy = 0;
    m_lengthMs = BytesToMs(m_pcmSize, m_format.nAvgBytesPerSec);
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
    plat::WAVEFORMATEX f;
    f.wFormatTag = plat::WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(samplesPerSec);
    f.wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
    f.nBlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    if (channels < 1 || channels > 2 || samplesPerSec < 1 || !plat::DsFormatSupported(f)) {
        return 0;
    }
    m_inUse = 1;
    m_format = f;
    m_dataKind = SOUND_DATA_WAV;
    // Silence of 8-bit unsigned PCM is the middle value.
    m_pcm.assign(kBlankBytes, bitsPerSample == 8 ? 0x80 : 0x00);
    m_pcmSize = kBlankBytes;
    WriteWavImage();
    ReleaseBuffers();
    m_copies = 1;
    m_nextCopy = 0;
    m_hasBufferArray = true;
    m_lengthMs = BytesToMs(m_pcmSize, m_format.nAvgBytesPerSec);
    return 1;
}

plat::DSBUFFERDESC GMediaObject::BuildBufferDesc() {
    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    if (m_use3D) {
        desc.dwFlags = plat::DSBCAPS_GLOBALFOCUS | plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRL3D;
        if (m_lengthMs >= kEffectsMinMs) {
            desc.dwFlags |= plat::DSBCAPS_CTRLFX;
        }
        desc.guid3DAlgorithm = plat::DS3DALG_NO_VIRTUALIZATION;
    } else {
        desc.dwFlags = plat::DSBCAPS_GLOBALFOCUS | plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN;
    }
    desc.dwBufferBytes = m_pcmSize;
    desc.lpwfxFormat = &m_format;
    return desc;
}

void GMediaObject::ShowLockFailure(plat::HRESULT code) {
    plat::MessageBoxA(m_window, kLockFailed, "", plat::MB_OK);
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
        plat::MessageBoxA(m_window, name, "", plat::MB_OK);
    }
}

int32_t GMediaObject::CreateBuffer(plat::IDirectSound8* device) {
    if (!m_hasBufferArray || device == nullptr || m_copies < 1) {
        return -1;
    }
    const int32_t copy = m_nextCopy;
    if (!m_buffers[copy]) {
        plat::DSBUFFERDESC desc = BuildBufferDesc();
        ComRef<plat::IDirectSoundBuffer> first;
        if (plat::FAILED(device->CreateSoundBuffer(&desc, first.Out(), nullptr)) ||
            plat::FAILED(first->QueryInterface(plat::IID_IDirectSoundBuffer8,
                                               reinterpret_cast<void**>(m_buffers[copy].Out())))) {
            m_buffers[copy].Reset();
            return -1;
        }
        if (m_use3D && m_format.nChannels != 2 &&
            plat::FAILED(m_buffers[copy]->QueryInterface(
                plat::IID_IDirectSound3DBuffer,
                reinterpret_cast<void**>(m_3dBuffers[copy].Out())))) {
            m_buffers[copy].Reset();
            return -1;
        }
    }
    plat::IDirectSoundBuffer8* buffer = m_buffers[copy].Get();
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
    if (!m_pcm.empty()) {
        std::memcpy(p1, m_pcm.data(), std::min<size_t>(n1, m_pcm.size()));
    }
    buffer->Unlock(p1, n1, p2, n2);
    m_nextCopy = static_cast<int16_t>(copy + 1 >= m_copies ? 0 : copy + 1);
    if (m_use3D && m_3dBuffers[copy]) {
        m_3dBuffers[copy]->GetAllParameters(&m_3dParams);
    }
    return copy;
}
