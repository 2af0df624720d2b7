// Start-up, shut-down, the channel table and the 3D listener of the sound device.
#include "base/sound/g_d_sound.h"

#include <new>

#include "base/sound/g_media_object_stream.h"
#include "base/sound/sound_data.h"
#include "platform/core/com.h"

namespace {

// Has no owner window and blocks until the user closes it, so Init returns its error only after
// that.
void ShowStartupFailure(const char* text) {
    plat::MessageBoxA(nullptr, text, "MESSAGE", plat::MB_OK);
}

}  // namespace

GDSound::GDSound() = default;

// Release leaves the channel count at 0 and the references empty, so it does no harm to run it
// again here after an explicit call.
GDSound::~GDSound() {
    GDSound::Release();
}

// Brings up the device, the output format, the channel table, the pack and, if asked for, the
// listener, in that order. Success returns the result of SetCooperativeLevel; a repeated call
// returns 0 and changes nothing. Each failure drops the device and returns a failing HRESULT, with
// initialised_ still 0.
int32_t GDSound::Init(plat::HWND window, const char* packPath, int32_t use3D, int32_t channelCount,
                      plat::DWORD cooperativeLevel, int32_t channels, int32_t samplesPerSec,
                      int32_t bitsPerSample) {
    if (initialised_) {
        return 0;
    }
    use3D_ = use3D;
    plat::CoInitialize(nullptr);
    // Remembered apart from initialised_, so that Release balances CoInitialize even when a later
    // step of Init fails.
    comInitialised_ = true;
    window_ = window;

    const plat::HRESULT created = plat::DirectSoundCreate8(nullptr, device_.Out(), nullptr);
    if (plat::FAILED(created)) {
        device_.Reset();
        return created;
    }
    // Comes before the primary buffer because DirectSound lets SetFormat change the output format
    // only at priority level or above.
    const plat::HRESULT level = device_->SetCooperativeLevel(window, cooperativeLevel);
    if (plat::FAILED(level)) {
        ShowStartupFailure("DS CooperativeLevl Set FALSE");
        device_.Reset();
        return level;
    }

    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    desc.dwFlags = plat::DSBCAPS_PRIMARYBUFFER;
    plat::WAVEFORMATEX format = PcmFormat(channels, samplesPerSec, bitsPerSample);
    // Needed just long enough to set the output format. As a local owner it also lets go of the
    // buffer on the failure path.
    ComRef<plat::IDirectSoundBuffer> primary;
    if (plat::FAILED(device_->CreateSoundBuffer(&desc, primary.Out(), nullptr)) ||
        plat::FAILED(primary->SetFormat(&format))) {
        ShowStartupFailure("PRIMARY BUFFER CREATE FAILED!");
        device_.Reset();
        return plat::E_FAIL;
    }
    primary.Reset();

    // A handle carries the channel in 16 bits, so no larger table could be addressed.
    if (channelCount < 1 || channelCount > kMaxChannels) {
        ShowStartupFailure("MEMORY GET FAILED");
        device_.Reset();
        return plat::E_FAIL;
    }
    // The entries start out empty, which is what marks a channel as free. The nothrow form turns a
    // lack of memory into the error return below instead of an exception.
    channels_.reset(new (std::nothrow) std::unique_ptr<GMediaObject>[channelCount]);
    if (!channels_) {
        ShowStartupFailure("MEMORY GET FAILED");
        device_.Reset();
        return plat::E_FAIL;
    }
    // Set only once the table exists: the loops over channelCount_ index channels_ without testing
    // it, so the count must be 0 whenever there is no table.
    channelCount_ = channelCount;

    if (packPath != nullptr && packPath[0] != '\0') {
        // The result is not looked at: a pack that does not open does not stop the start-up.
        pack_.Open(packPath);
    }
    // The empty text stands in for null because Assign ignores null and would keep an earlier
    // path.
    packPath_.Assign(packPath != nullptr ? packPath : "");

    if (use3D && CreateListener() != 1) {
        ShowStartupFailure("DS 3D LISTENER FALSE");
        channels_.reset();
        channelCount_ = 0;
        device_.Reset();
        return plat::E_FAIL;
    }
    initialised_ = 1;
    return level;
}

int32_t GDSound::IsInitialised() {
    return initialised_;
}

// The objects go first, while the device their buffers came from still exists; then the listener
// and the device, and COM last, since interfaces have to be released before CoUninitialize.
void GDSound::Release() {
    for (int32_t i = 0; i < channelCount_; ++i) {
        if (channels_[i]) {
            channels_[i]->Release();
            channels_[i].reset();
        }
    }
    channels_.reset();
    channelCount_ = 0;
    listener_.Reset();
    primary_.Reset();
    device_.Reset();
    if (comInitialised_) {
        plat::CoUninitialize();
        comInitialised_ = false;
    }
    initialised_ = 0;
}

// Channels below kFirstFreeChannel are not handed out here, so automatic loading cannot take them;
// LoadIntoChannel reaches them by number. Returns -1 when none is free.
int32_t GDSound::FindFreeChannel() {
    for (int32_t i = kFirstFreeChannel; i < channelCount_; ++i) {
        if (!channels_[i]) {
            return i;
        }
    }
    return -1;
}

// Null stands for both a number outside the table and an empty channel. The table keeps ownership,
// so the pointer is good only until the channel is freed or replaced.
GMediaObject* GDSound::GetChannelObject(int32_t channel) const {
    if (!channels_ || channel < 0 || channel >= channelCount_) {
        return nullptr;
    }
    return channels_[channel].get();
}

// The high 16 bits are the channel, the low 16 the copy: 0x00050002 is copy 2 of channel 5. Either
// target may be null.
void GDSound::SplitHandle(SoundHandle handle, int32_t* channel, int32_t* copy) {
    if (channel != nullptr) {
        *channel = static_cast<int32_t>(handle >> 16);
    }
    if (copy != nullptr) {
        *copy = static_cast<int32_t>(handle & 0xFFFF);
    }
}

// Resolves a handle to its object. The copy number is written even when the result is null, so it
// means something only together with an object.
GMediaObject* GDSound::Find(SoundHandle handle, int32_t* copy) const {
    GMediaObject* object = GetChannelObject(static_cast<int32_t>(handle >> 16));
    *copy = static_cast<int32_t>(handle & 0xFFFF);
    if (object == nullptr || *copy >= object->GetCopyCount()) {
        return nullptr;
    }
    return object;
}

// Takes ownership either way: with no free channel the object is destroyed on return. The loaders
// ask for a free channel beforehand, to avoid reading a sound that has no place to go.
int32_t GDSound::Place(std::unique_ptr<GMediaObject> object) {
    const int32_t channel = FindFreeChannel();
    if (channel < 0) {
        return -1;
    }
    channels_[channel] = std::move(object);
    return channel;
}

// Returns a channel number, not a handle; passing it to CreateBuffer gives the handle of a
// playable copy. -1 means nothing was kept.
int32_t GDSound::LoadSound(const char* name, int32_t copies) {
    if (Gated() || copies > GMediaObject::kMaxCopies || FindFreeChannel() < 0) {
        return -1;
    }
    auto object = std::make_unique<GMediaObject>();
    // The object gets the addresses of this device's own members, so those must stay in place for
    // as long as it uses them.
    object->SetUp(&pack_, &packPath_, use3D_, window_);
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
    object->SetUp(&pack_, &packPath_, use3D_, window_);
    if (object->CreateBlank(channels, samplesPerSec, bitsPerSample) != 1) {
        return -1;
    }
    return Place(std::move(object));
}

// A stream sits in the same table as the in-memory sounds, so handles, StopAll and FreeChannel
// treat both alike.
int32_t GDSound::OpenStream(const char* name) {
    if (Gated() || FindFreeChannel() < 0) {
        return -1;
    }
    auto stream = std::make_unique<GMediaObjectStream>();
    stream->SetUp(&pack_, &packPath_, use3D_, window_);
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
    const int32_t copy = object->CreateBuffer(device_.Get());
    // Channel 2 and copy 1 give 0x00020001. The mask keeps a copy of -1 from overwriting the
    // channel bits: it gives 0x0002FFFF, which Find rejects unless the object has more than 65535
    // copies.
    return static_cast<SoundHandle>(channel) << 16 | (static_cast<uint32_t>(copy) & 0xFFFF);
}

// Replaces whatever the channel holds, including channels that FindFreeChannel skips. While gated
// it reports 1 without loading anything; a channel outside the table gives 0.
int32_t GDSound::LoadIntoChannel(int32_t channel, const char* name) {
    if (Gated()) {
        return 1;
    }
    if (!channels_ || channel < 0 || channel >= channelCount_) {
        return 0;
    }
    // A stream's ring is refilled from its source file, so a sound read whole into one would
    // play silence: the channel gets an in-memory sound object instead.
    if (channels_[channel] && dynamic_cast<GMediaObjectStream*>(channels_[channel].get())) {
        channels_[channel]->Release();
        channels_[channel].reset();
    }
    if (!channels_[channel]) {
        channels_[channel] = std::make_unique<GMediaObject>();
        channels_[channel]->SetUp(&pack_, &packPath_, use3D_, window_);
    }
    GMediaObject& object = *channels_[channel];
    // Playback ends before the old data and buffers go. The object itself is reused, and one copy
    // is loaded.
    object.Stop(0);
    object.Release();
    object.Load(name, 1);
    return object.CreateBuffer(device_.Get()) != -1 ? 1 : 0;
}

// The copy half of the handle is ignored: the whole channel is replaced.
int32_t GDSound::LoadInto(SoundHandle handle, const char* name) {
    return LoadIntoChannel(static_cast<int32_t>(handle >> 16), name);
}

int32_t GDSound::LoadIntoChannelThree(const char* name) {
    return LoadIntoChannel(3, name);
}

// Frees the object with all its copies, whichever copy the handle names. An empty or unknown
// channel is left alone.
void GDSound::FreeChannel(SoundHandle handle) {
    const int32_t channel = static_cast<int32_t>(handle >> 16);
    if (GetChannelObject(channel) != nullptr) {
        channels_[channel]->Release();
        channels_[channel].reset();
    }
}

// Empties the channels but keeps the table and the device, so new sounds can be loaded at once,
// unlike after Release.
void GDSound::FreeAll() {
    for (int32_t i = 0; i < channelCount_; ++i) {
        FreeChannel(static_cast<SoundHandle>(i) << 16);
    }
}

// Sounds are stopped for any value, so setting the flag back to 0 silences them as well.
void GDSound::SetDisabled(int32_t flag) {
    disabled_ = flag;
    StopAll();
}

// Stops each playing copy but leaves the objects loaded in their channels.
void GDSound::StopAll() {
    for (int32_t i = 0; i < channelCount_; ++i) {
        if (GMediaObject* object = channels_[i].get()) {
            for (int32_t copy = 0; copy < object->GetCopyCount(); ++copy) {
                if (object->IsPlaying(copy)) {
                    object->Stop(copy);
                }
            }
        }
    }
}

int32_t GDSound::ReadPackEntry(const char* name, GFileMem* out) {
    return ReadSoundPackEntry(&pack_, &packPath_, name, out);
}

// 0 means either that the entry was not found or that it is empty.
uint32_t GDSound::GetPackEntrySize(const char* name) const {
    PackEntry entry;
    return FindSoundPackEntry(&pack_, &packPath_, name, &entry) ? entry.size : 0;
}

// The listener is an interface of a primary buffer created with 3D control, so that buffer has to
// be made first. Returns 1 on success; on failure both references end up empty.
int32_t GDSound::CreateListener() {
    if (!device_) {
        return 0;
    }
    plat::DSBUFFERDESC desc;
    desc.dwSize = sizeof(plat::DSBUFFERDESC);
    desc.dwFlags = plat::DSBCAPS_CTRL3D | plat::DSBCAPS_PRIMARYBUFFER;
    if (plat::FAILED(device_->CreateSoundBuffer(&desc, primary_.Out(), nullptr))) {
        primary_.Reset();
        return 0;
    }
    const plat::HRESULT queried = primary_->QueryInterface(
        plat::IID_IDirectSound3DListener, reinterpret_cast<void**>(listener_.Out()));
    // The listener holds its own reference, so the buffer's can be given up here whether or not
    // the query worked.
    primary_.Reset();
    if (plat::FAILED(queried) || !listener_) {
        listener_.Reset();
        return 0;
    }
    // Starts at the origin without motion, facing along +z with +y upwards, and with the distance,
    // rolloff and Doppler factors at 1.
    listenerParams_ = plat::DS3DLISTENER{};
    listenerParams_.dwSize = sizeof(plat::DS3DLISTENER);
    listenerParams_.vOrientFront = {0, 0, 1};
    listenerParams_.vOrientTop = {0, 1, 0};
    listenerParams_.flDistanceFactor = 1.0f;
    listenerParams_.flRolloffFactor = 1.0f;
    listenerParams_.flDopplerFactor = 1.0f;
    // This only queues the values; the commit after it puts them into effect. The commit tests
    // use3D_, which Init has set by then.
    SetListener(&listenerParams_);
    CommitListener();
    return 1;
}

// Applies everything queued by the setters below in one step, so a position and an orientation set
// together are never heard half changed.
void GDSound::CommitListener() {
    if (use3D_ && listener_) {
        listener_->CommitDeferredSettings();
    }
}

void GDSound::SetListener(const plat::DS3DLISTENER* params) {
    if (params != nullptr && listener_) {
        listener_->SetAllParameters(params, plat::DS3D_DEFERRED);
    }
}

// Goes straight to the device; listenerParams_ keeps its old position.
void GDSound::SetListenerPosition(float x, float y, float z) {
    if (listener_) {
        listener_->SetPosition(x, y, z, plat::DS3D_DEFERRED);
    }
}

// Only the front direction can be chosen; the top stays at +y, so the listener cannot be tilted
// sideways.
void GDSound::SetListenerOrientation(float frontX, float frontY, float frontZ) {
    if (listener_) {
        listener_->SetOrientation(frontX, frontY, frontZ, 0, 1, 0, plat::DS3D_DEFERRED);
    }
}
