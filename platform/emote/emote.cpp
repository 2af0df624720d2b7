// The library's entry points: the one device object, which makes players for the Direct3D
// device it was last given, and the pixel filter over a file's pictures.
#include "platform/emote/emote.h"

#include "platform/emote/emote_player.h"
#include "platform/emote/psb_format.h"

namespace plat {
namespace {

class EmoteDevice final : public IEmoteDevice {
public:
    void SetDevice(IDirect3DDevice9* device) { device_ = device; }

    HRESULT CreatePlayerFromData(const void* bytes, uint32_t size, EmotePlayer** player) override {
        if (player == nullptr) {
            return E_FAIL;
        }
        *player = nullptr;
        if (device_ == nullptr || bytes == nullptr) {
            return E_FAIL;
        }
        const std::span<const uint8_t> data(static_cast<const uint8_t*>(bytes), size);
        psb::Document doc;
        if (!psb::Parse(data, doc)) {
            return E_FAIL;
        }
        return emote::PlayerImpl::Create(device_, std::move(doc), data, player);
    }

    // The players' textures are MANAGED and survive a reset: nothing to give back.
    void ReleaseDeviceObjects() override {}

private:
    // Not referenced: each player holds its own reference on the device it was made for.
    IDirect3DDevice9* device_ = nullptr;
};

}  // namespace

IEmoteDevice* EmoteCreate(const IEmoteDevice::InitParam& param) {
    static EmoteDevice device;
    device.SetDevice(param.device);
    return &device;
}

void EmoteFilterTexture(void* bytes, uint32_t size, EmoteFilterCallback callback) {
    if (bytes == nullptr || callback == nullptr) {
        return;
    }
    auto* data = static_cast<uint8_t*>(bytes);
    psb::Document doc;
    if (!psb::Parse(std::span<const uint8_t>(data, size), doc)) {
        return;
    }
    for (const psb::Picture& p : doc.pictures) {
        callback(data + p.dataOffset, p.dataSize);
    }
}

}  // namespace plat
