// Start-up, shut-down, the channel table and the 3D listener of the sound device.
#include "base/sound/g_d_sound.h"

#include <new>

#include "base/sound/g_media_object_stream.h"
#include "base/sound/sound_data.h"
#include "platform/core/com.h"

namespace {

void ShowStartupFailure(const char* text) {
    plat::MessageBoxA(nullptr, text, "MESSAGE", plat::MB_OK);
}

}  // namespace

GDSound::GDSound() = default;

GDSound::~GDSound() {
    GDSound::Release();
}

int32_t GDSound::Init(plat::HWND window, const char* packPath, int32_t use3D, int32_t channelCount,
                      plat::DWORD cooperativeLevel, int32_t channels, int32_t samplesPerSec,
                      int32_t bitsPerSample) {
    if (m_initialised) {
        return 0;
    }
    m_use3D = use3D;
    plat::CoInitialize(nullptr);
    m_comInitialised = true;
    m_window = window;

    const plat::HRESULT created = plat::DirectSoundCreate8(nullptr, m_device.Out(), nullptr);
    if (plat::FAILED(created)) {
        m_device.Reset();
        return created;
    }
    const plat::HRESULT level = m_device->SetCooperativeLevel(window, cooperativeLevel);
    if (plat::FAILED(level)) {
        ShowStartupFailure("DS CooperativeLevl Set FALSE");
        m_device.Reset();
        return level;
    }

    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    desc.dwFlags = plat::DSBCAPS_PRIMARYBUFFER;
    plat::WAVEFORMATEX format;
    format.wFormatTag = plat::WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = static_cast<uint32_t>(samplesPerSec);
    format.wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
    format.nBlockAlign = static_cast<uint16_t>(bitsPerSample / 8 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    ComRef<plat::IDirectSoundBuffer> primary;
    if (plat::FAILED(m_device->CreateSoundBuffer(&desc, primary.Out(), nullptr)) ||
        plat::FAILED(primary->SetFormat(&format))) {
        ShowStartupFailure("PRIMARY BUFFER CREATE FAILED!");
        m_device.Reset();
        return plat::E_FAIL;
    }
    primary.Reset();

    // A handle carries the channel in 16 bits, so no larger table could be addressed.
    if (channelCount < 1 || channelCount > kMaxChannels) {
        ShowStartupFailure("MEMORY GET FAILED");
        m_device.Reset();
        return plat::E_FAIL;
    }
    m_channels.reset(new (std::nothrow) std::unique_ptr<GMediaObject>[channelCount]);
    if (!m_channels) {
        ShowStartupFailure("MEMORY GET FAILED");
        m_device.Reset();
        return plat::E_FAIL;
    }
    m_channelCount = channelCount;

    if (packPath != nullptr && packPath[0] != '\0') {
        m_pack.Open(packPath);
    }
    m_packPath.Assign(packPath != nullptr ? packPath : "");

    if (use3D && CreateListener() != 1) {
        ShowStartupFailure("DS 3D LISTENER FALSE");
        m_channels.reset();
        m_channelCount = 0;
        m_device.Reset();
        return plat::E_FAIL;
    }
    m_initialised = 1;
    return level;
}

int32_t GDSound::IsInitialised() {
    return m_initialised;
}

void GDSound::Release() {
    for (int32_t i = 0; i < m_channelCount; ++i) {
        if (m_channels[i]) {
            m_channels[i]->Release();
            m_channels[i].reset();
        }
    }
    m_channels.reset();
    m_channelCount = 0;
    m_listener.Reset();
    m_primary.Reset();
    m_device.Reset();
    if (m_comInitialised) {
        plat::CoUninitialize();
        m_comInitialised = false;
    }
    m_initialised = 0;
}

int32_t GDSound::FindFreeChannel() {
    for (int32_t i = kFirstFreeChannel; i < m_channelCount; ++i) {
        if (!m_channels[i]) {
            return i;
        }
    }
    return -1;
}

GMediaObject* GDSound::GetChannelObject(int32_t channel) const {
    if (!m_channels || channel < 0 || channel >= m_channelCount) {
        return nullptr;
    }
    return m_channels[channel].get();
}

void GDSound::SplitHandle(SoundHandle handle, int32_t* channel, int32_t* copy) {
    if (channel != nullptr) {
        *channel = static_cast<int32_t>(handle >> 16);
    }
    if (copy != nullptr) {
        *copy = static_cast<int32_t>(handle & 0xFFFF);
    }
}

GMediaObject* GDSound::Find(SoundHandle handle, int32_t* copy) const {
    GMediaObject* object = GetChannelObject(static_cast<int32_t>(handle >> 16));
    *copy = static_cast<int32_t>(handle & 0xFFFF);
    if (object == nullptr || *copy >= object->GetCopyCount()) {
        return nullptr;
    }
    return object;
}

int32_t GDSound::Place(std::unique_ptr<GMediaObject> object) {
    const int32_t channel = FindFreeChannel();
    if (channel < 0) {
        return -1;
    }
    m_channels[channel] = std::move(object);
    return channel;
}

int32_t GDSound::LoadSound(const char* name, int32_t copies) {
    if (Gated() || copies > GMediaObject::kMaxCopies || FindFreeChannel() < 0) {
        return -1;
    }
    auto object = std::make_unique<GMediaObject>();
    object->SetUp(&m_pack, &m_packPath, m_use3D, m_window);
    // A sound that cannot be read holds no channel.
    if (object->Load(name, copies) != 1) {
        return -1;
    }
    return Place(std::move(object));
}

int32_t GDSound::CreateBlank(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
    if (Gated() || FindFreeChannel() < 0) {
        return -1;
    }
    auto object = std::make_unique<GMediaObject>();
    object->SetUp(&m_pack, &m_packPath, m_use3D, m_window);
    if (object->CreateBlank(channels, samplesPerSec, bitsPerSample) != 1) {
        return -1;
    }
    return Place(std::move(object));
}

int32_t GDSound::OpenStream(const char* name) {
    if (Gated() || FindFreeChannel() < 0) {
        return -1;
    }
    auto stream = std::make_unique<GMediaObjectStream>();
    stream->SetUp(&m_pack, &m_packPath, m_use3D, m_window);
    if (stream->Open(name) != 1) {
        return -1;
    }
    return Place(std::move(stream));
}

SoundHandle GDSound::CreateBuffer(int32_t channel) {
    if (Gated()) {
        return 0;
    }
    GMediaObject* object = GetChannelObject(channel);
    if (object == nullptr) {
        return 0;
    }
    const int32_t copy = object->CreateBuffer(m_device.Get());
    return static_cast<SoundHandle>(channel) << 16 | (static_cast<uint32_t>(copy) & 0xFFFF);
}

int32_t GDSound::LoadIntoChannel(int32_t channel, const char* name) {
    if (Gated()) {
        return 1;
    }
    if (!m_channels || channel < 0 || channel >= m_channelCount) {
        return 0;
    }
    // A stream's ring is refilled from its source file, so a sound read whole into one would
    // play silence: the channel gets an in-memory sound object instead.
    if (m_channels[channel] && dynamic_cast<GMediaObjectStream*>(m_channels[channel].get())) {
        m_channels[channel]->Release();
        m_channels[channel].reset();
    }
    if (!m_channels[channel]) {
        m_channels[channel] = std::make_unique<GMediaObject>();
        m_channels[channel]->SetUp(&m_pack, &m_packPath, m_use3D, m_window);
    }
    GMediaObject& object = *m_channels[channel];
    object.Stop(0);
    object.Release();
    object.Load(name, 1);
    return object.CreateBuffer(m_device.Get()) != -1 ? 1 : 0;
}

int32_t GDSound::LoadInto(SoundHandle handle, const char* name) {
    return LoadIntoChannel(static_cast<int32_t>(handle >> 16), name);
}

int32_t GDSound::LoadIntoChannelThree(const char* name) {
    return LoadIntoChannel(3, name);
}

void GDSound::FreeChannel(SoundHandle handle) {
    const int32_t channel = static_cast<int32_t>(handle >> 16);
    if (GetChannelObject(channel) != nullptr) {
        m_channels[channel]->Release();
        m_channels[channel].reset();
    }
}

void GDSound::FreeAll() {
    for (int32_t i = 0; i < m_channelCount; ++i) {
        FreeChannel(static_cast<SoundHandle>(i) << 16);
    }
}

void GDSound::SetDisabled(int32_t flag) {
    m_disabled = flag;
    StopAll();
}

void GDSound::StopAll() {
    for (int32_t i = 0; i < m_channelCount; ++i) {
        if (GMediaObject* object = m_channels[i].get()) {
            for (int32_t copy = 0; copy < object->GetCopyCount(); ++copy) {
                if (object->IsPlaying(copy)) {
                    object->Stop(copy);
                }
            }
        }
    }
}

int32_t GDSound::ReadPackEntry(const char* name, GFileMem* out) {
    return ReadSoundPackEntry(&m_pack, &m_packPath, name, out);
}

uint32_t GDSound::GetPackEntrySize(const char* name) const {
    PackEntry entry;
    return FindSoundPackEntry(&m_pack, &m_packPath, name, &entry) ? entry.size : 0;
}

int32_t GDSound::CreateListener() {
    if (!m_device) {
        return 0;
    }
    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    desc.dwFlags = plat::DSBCAPS_CTRL3D | plat::DSBCAPS_PRIMARYBUFFER;
    if (plat::FAILED(m_device->CreateSoundBuffer(&desc, m_primary.Out(), nullptr))) {
        m_primary.Reset();
        return 0;
    }
    const plat::HRESULT queried = m_primary->QueryInterface(
        plat::IID_IDirectSound3DListener, reinterpret_cast<void**>(m_listener.Out()));
    m_primary.Reset();
    if (plat::FAILED(queried) || !m_listener) {
        m_listener.Reset();
        return 0;
    }
    m_listenerParams = plat::DS3DLISTENER{};
    m_listenerParams.dwSize = sizeof(plat::DS3DLISTENER);
    m_listenerParams.vOrientFront = {0, 0, 1};
    m_listenerParams.vOrientTop = {0, 1, 0};
    m_listenerParams.flDistanceFactor = 1.0f;
    m_listenerParams.flRolloffFactor = 1.0f;
    m_listenerParams.flDopplerFactor = 1.0f;
    SetListener(&m_listenerParams);
    CommitListener();
    return 1;
}

void GDSound::CommitListener() {
    if (m_use3D && m_listener) {
        m_listener->CommitDeferredSettings();
    }
}

void GDSound::SetListener(const plat::DS3DLISTENER* params) {
    if (params != nullptr && m_listener) {
        m_listener->SetAllParameters(params, plat::DS3D_DEFERRED);
    }
}

void GDSound::SetListenerPosition(float x, float y, float z) {
    if (m_listener) {
        m_listener->SetPosition(x, y, z, plat::DS3D_DEFERRED);
    }
}

void GDSound::SetListenerOrientation(float frontX, float frontY, float frontZ) {
    if (m_listener) {
        m_listener->SetOrientation(frontX, frontY, frontZ, 0, 1, 0, plat::DS3D_DEFERRED);
    }
}
