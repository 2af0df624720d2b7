#include "platform/emote/emote.h"

namespace plat {
namespace {

class EmoteDevice final : public IEmoteDevice {
public:
    HRESULT CreatePlayerFromData(const void*, uint32_t, EmotePlayer** player) override {
        if (player != nullptr) {
            *player = nullptr;
        }
        return E_NOTIMPL;  // PENDING
    }
    void ReleaseDeviceObjects() override {}  // PENDING
};

}  // namespace

IEmoteDevice* EmoteCreate(const IEmoteDevice::InitParam&) {
    static EmoteDevice device;
    return &device;
}

void EmoteFilterTexture(void*, uint32_t, EmoteFilterCallback) {}  // PENDING

}  // namespace plat
