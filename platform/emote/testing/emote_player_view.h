// Test-only inspection of a library player: its channels' values, their queue lengths and its
// tracks' times. Only for players made by the library's own device.
#pragma once

#include <limits>

#include "platform/emote/emote_player.h"

namespace plat::emote::testing {

class PlayerView {
public:
    explicit PlayerView(EmotePlayer* player) : p_(static_cast<const PlayerImpl*>(player)) {}

    // A variable's own value (without its tracks), "layer_alpha" included; NaN when unknown.
    float Variable(const char* name) const {
        const int i = p_->FindVariable(name);
        return i >= PlayerImpl::kLayerAlpha ? p_->ChannelOf(i).X()
                                            : std::numeric_limits<float>::quiet_NaN();
    }
    // The value its bindings see: with the tracks, clamped to the range.
    float Effective(const char* name) const {
        const int i = p_->FindVariable(name);
        return i >= 0 ? p_->EffectiveValue(i) : Variable(name);
    }
    int VariableQueue(const char* name) const {
        const int i = p_->FindVariable(name);
        return i >= PlayerImpl::kLayerAlpha ? p_->ChannelOf(i).QueueLength() : -1;
    }
    float X() const { return p_->ChannelOf(PlayerImpl::kPosition).X(); }
    float Y() const { return p_->ChannelOf(PlayerImpl::kPosition).Y(); }
    int PositionQueue() const { return p_->ChannelOf(PlayerImpl::kPosition).QueueLength(); }
    float Scale() const { return p_->ChannelOf(PlayerImpl::kScale).X(); }
    int ScaleQueue() const { return p_->ChannelOf(PlayerImpl::kScale).QueueLength(); }
    double TrackTime(size_t track) const { return p_->TrackTime(track); }

private:
    const PlayerImpl* p_;
};

}  // namespace plat::emote::testing
