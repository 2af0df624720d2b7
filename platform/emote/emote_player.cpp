/*
 * Turns a checked document into textures and channels, then moves their values along in time. The
 * setters drop non-finite targets and hand the rest to a Channel as tweens; Advance spends the
 * same frames on the channels and on the tracks' clocks, and EffectiveValue adds the two up.
 * Indices, key ranges and value limits are taken from the document without another check, so it
 * must have passed psb::Parse.
 */
#include "platform/emote/emote_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/text/cp932.h"

namespace plat::emote {

HRESULT PlayerImpl::Create(IDirect3DDevice9* device, psb::Document doc,
                           std::span<const uint8_t> bytes, EmotePlayer** out) {
    *out = nullptr;
    auto* player = new PlayerImpl();
    player->device_ = device;
    // Taken before any step that can fail, because Destroy gives this reference back on the error
    // paths too.
    device->AddRef();
    for (const psb::Picture& pic : doc.pictures) {
        IDirect3DTexture9* texture = nullptr;
        D3DLOCKED_RECT locked;
        if (FAILED(device->CreateTexture(pic.width, pic.height, 1, 0, D3DFMT_A8R8G8B8,
                                         D3DPOOL_MANAGED, &texture, nullptr)) ||
            texture == nullptr) {
            player->Destroy();
            return E_OUTOFMEMORY;
        }
        // Stored before the lock, so that Destroy also releases this texture when LockRect fails.
        player->textures_.push_back(texture);
        if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
            player->Destroy();
            return E_OUTOFMEMORY;
        }
        const size_t row = size_t{pic.width} * 4;
        for (uint32_t y = 0; y < pic.height; ++y) {
            // Copied row by row because Pitch may be larger than the file's packed row of width x
            // 4 bytes.
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch,
                        bytes.data() + pic.dataOffset + y * row, row);
        }
        texture->UnlockRect(0);
    }
    for (const psb::Variable& v : doc.variables) {
        player->variables_.emplace_back(v.defaultValue);
    }
    player->trackTime_.assign(doc.tracks.size(), 0.0);
    // Moved last, since the loops and the track count above still read doc.
    player->doc_ = std::move(doc);
    *out = player;
    return S_OK;
}

PlayerImpl::~PlayerImpl() = default;

void PlayerImpl::Destroy() {
    for (IDirect3DTexture9* t : textures_) {
        t->Release();
    }
    textures_.clear();
    if (device_ != nullptr) {
        device_->Release();
        device_ = nullptr;
    }
    // No member may be touched after this, which is why Create returns straight after calling
    // Destroy.
    delete this;
}

int PlayerImpl::FindVariable(const char* name) const {
    // Both lookups ignore case. An unknown name gives -100, clear of the special indices -1 to -3,
    // so SetVariableTo ignores it.
    if (lstrcmpiA(name, psb::kLayerAlphaName) == 0) {
        return kLayerAlpha;
    }
    for (size_t i = 0; i < doc_.variables.size(); ++i) {
        if (lstrcmpiA(name, doc_.variables[i].name.c_str()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -100;
}

// The index must be a special one or lie within variables_; the -100 of an unknown name must not
// get here.
const Channel& PlayerImpl::ChannelOf(int index) const {
    switch (index) {
        case kLayerAlpha:
            return layerAlpha_;
        case kPosition:
            return position_;
        case kScale:
            return scale_;
        default:
            return variables_[static_cast<size_t>(index)];
    }
}

void PlayerImpl::MoveTo(float x, float y, float frames, float easing) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    position_.Set(x, y, frames, easing, stack_);
}

void PlayerImpl::ScaleTo(float scale, float frames, float easing) {
    if (!std::isfinite(scale)) {
        return;
    }
    scale_.Set(scale, 0.0f, frames, easing, stack_);
}

void PlayerImpl::SetVariableTo(const char* name, float value, float frames, float easing) {
    if (name == nullptr || !std::isfinite(value)) {
        return;
    }
    const int index = FindVariable(name);
    if (index == kLayerAlpha) {
        layerAlpha_.Set(std::clamp(value, 0.0f, 1.0f), 0.0f, frames, easing, stack_);
    } else if (index >= 0) {
        const psb::Variable& v = doc_.variables[static_cast<size_t>(index)];
        variables_[static_cast<size_t>(index)].Set(std::clamp(value, v.minValue, v.maxValue), 0.0f,
                                                   frames, easing, stack_);
    }
}

void PlayerImpl::FinishMotions() {
    position_.Finish();
    scale_.Finish();
    layerAlpha_.Finish();
    for (Channel& c : variables_) {
        c.Finish();
    }
}

void PlayerImpl::Advance(float frames) {
    // The negated test also turns away NaN, which would otherwise stay in the track times.
    if (!(frames > 0.0f)) {
        return;
    }
    position_.Advance(frames);
    scale_.Advance(frames);
    layerAlpha_.Advance(frames);
    for (Channel& c : variables_) {
        c.Advance(frames);
    }
    for (size_t i = 0; i < trackTime_.size(); ++i) {
        const psb::Track& t = doc_.tracks[i];
        trackTime_[i] += frames;
        // Parse ensures at least one key per track and a last frame above 0 for a looping one, so
        // the index and fmod hold. With last at 10, a time of 12 becomes 2 when looping and 10
        // when not.
        const double last = doc_.keys[t.firstKey + t.keyCount - 1].frame;
        if ((t.flags & psb::kTrackLoop) != 0) {
            trackTime_[i] = std::fmod(trackTime_[i], last);
        } else {
            trackTime_[i] = std::min(trackTime_[i], last);
        }
    }
}

float PlayerImpl::EffectiveValue(int variable) const {
    const auto index = static_cast<size_t>(variable);
    float v = variables_[index].X();
    for (size_t i = 0; i < doc_.tracks.size(); ++i) {
        if (doc_.tracks[i].variable == index) {
            v += TrackValue(doc_.tracks[i], doc_.keys, trackTime_[i]);
        }
    }
    const psb::Variable& def = doc_.variables[index];
    // NaN is caught first because std::clamp would return it. Huge but finite keys can overflow to
    // infinities of opposite sign, whose sum is NaN.
    return std::isnan(v) ? def.minValue : std::clamp(v, def.minValue, def.maxValue);
}

}  // namespace plat::emote
