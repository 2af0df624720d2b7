// The frame: the per-layer animation step, the update over the table and the draw pass.
#include <cmath>
#include <cstdlib>

#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/layer_math.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kMovieWaitMs = 100;
// The screen rotation turns about the middle of the 1280 x 720 screen, so a turning picture
// stays in place.
constexpr float kScreenCentreX = 640.0f;
constexpr float kScreenCentreY = 360.0f;

// One axis of an accelerated move. Braking (acceleration against the speed), the limit is the
// least speed; otherwise it caps the speed.
void AxisSpeed(float accel, float& speed, float limit, float distance) {
    // The limit carries the sign of the travel. Braking towards a positive distance with speed 4,
    // accel -2 and limit 3 gives 2, raised to 3, so the layer can't stop short of its target.
    // Speeding up from 9 by 2 with limit 10 gives 11, cut to 10.
    const bool braking = (accel < 0.0f && speed > 0.0f) || (accel > 0.0f && speed < 0.0f);
    speed += accel;
    if (braking) {
        speed = distance < 0.0f ? std::min(speed, limit) : std::max(speed, limit);
    } else {
        speed = distance < 0.0f ? std::max(speed, limit) : std::min(speed, limit);
    }
}

// The roll of the vertex quaternion (X, Y, 0, 1) by θ, as D3DXQuaternionMultiply with
// D3DXQuaternionRotationYawPitchRoll (0, 0, θ) gives it; the half angle is the library's.
void Rotate(LayerRecord& r, float cx, float cy, float theta) {
    // An angle of 2 degrees turns the quad by 1. The vertices are turned in place, so repeated
    // calls add up.
    const float c = std::cos(theta * 0.5f);
    const float s = std::sin(theta * 0.5f);
    for (LayerVertex& v : r.vertices) {
        const float x = v.x - cx;
        const float y = v.y - cy;
        v.x = x * c - y * s + cx;
        v.y = x * s + y * c + cy;
    }
}

// The colour at r, the fraction of the period left: color, K0, K1, K2, K3 in four quarters.
LayerColor ColorAt(const LayerRecord& rec, float r) {
    const auto mix = [](const LayerColor& to, const LayerColor& from, float f) {
        LayerColor out;
        for (int i = 0; i < 4; ++i) {
            out[i] = to[i] + (from[i] - to[i]) * f;
        }
        return out;
    };
    const auto& k = rec.colorKeys;
    // r falls from 1 to 0, so the colours are passed from color to k[3]. At 0.875 the share is
    // 0.125 * 4 = 0.5, halfway between color and k[0].
    if (r > 0.75f) {
        return mix(k[0], rec.color, (r - 0.75f) * 4.0f);
    }
    if (r > 0.5f) {
        return mix(k[1], k[0], (r - 0.5f) * 4.0f);
    }
    if (r > 0.25f) {
        return mix(k[2], k[1], (r - 0.25f) * 4.0f);
    }
    return mix(k[3], k[2], r * 4.0f);
}

float TimeLeft(uint32_t now, uint32_t start, uint32_t end) {
    // The signed differences stay right when the millisecond clock wraps. From 1000 to 1400, a
    // clock of 1100 gives 0.75 and one of 1500 gives -0.25, which callers take as the end.
    const int32_t period = static_cast<int32_t>(end - start);
    if (period <= 0) {
        return -1.0f;  // a period of zero length ends at once
    }
    return static_cast<float>(static_cast<int32_t>(end - now)) / static_cast<float>(period);
}

void SetVertexColor(LayerRecord& r, const LayerColor& c) {
    const uint32_t argb = PackColor(c);
    for (LayerVertex& v : r.vertices) {
        v.diffuse = argb;
    }
}

// An amplitude in whole pixels; amplitudes from data are bounded before the conversion.
int32_t Amplitude(float a) {
    // Converting a float beyond the integer's range is undefined, hence the clamp first. Fractions
    // drop towards 0, so 0.9 becomes 0 and the callers skip that axis.
    return static_cast<int32_t>(std::clamp(a, -1.0e6f, 1.0e6f));
}

float ShakeOffset(int32_t amplitude) {
    // An amplitude of 10 gives -5.5 to 3.5, with the half-pixel shift included. An amplitude of 0
    // would divide by zero, so the callers test for it.
    return static_cast<float>(plat::rand() % amplitude) - 0.5f - static_cast<float>(amplitude / 2);
}

}  // namespace

void RQ2DLayerControl::StepAnimation(int32_t number) {
    if (!IsNumber(number)) {
        return;
    }
    LayerRecord& r = layers_[number];
    const float t = g_GraSystem.GetFrameTicks();
    const uint32_t now = plat::timeGetTime();
    auto& v = r.vertices;
    const float w = static_cast<float>(r.width);
    const float h = static_cast<float>(r.height);
    // A reference to the record's own bits: a block that clears a bit or ends the layer decides at
    // once what the blocks below still do. They run in a fixed order on the same vertices, so a
    // rotation turns the quad where the move has just put it.
    uint32_t& flags = r.animFlags;

    if ((flags & LANIM_DELAYED) != 0) {
        if (IsBefore(now, r.delay)) {
            return;
        }
        r.startTime = now;
        // StartTiming left duration as a length for delayed records. A start due at 5000 but seen
        // at 5008 with a length of 300 ends at 5308, so a late frame doesn't shorten the
        // animation.
        r.duration += r.startTime;
        flags &= ~LANIM_DELAYED;
        r.visible = 1;
    }

    if ((flags & LANIM_AXIS_MOVE) != 0) {
        // Acceleration goes in whole ticks: 2.7 gives two passes, and less than 1 gives none in
        // this frame.
        const int repeats = static_cast<int>(t);
        for (int i = 0; i < repeats && !(r.doneX != 0 && r.doneY != 0); ++i) {
            if (r.doneX == 0) {
                const float d = r.targetX - v[0].x;
                AxisSpeed(r.accelX, r.speedX, r.limitX, d);
                if (std::fabs(r.speedX) > std::fabs(d)) {
                    v[0].x = v[3].x = r.targetX - 0.5f;
                    v[1].x = v[2].x = r.targetX - 0.5f + w;
                    // Both coordinates are set although one axis may still be running; that axis
                    // goes on unharmed because it reads its place from the vertices.
                    r.x = r.targetX;
                    r.y = r.targetY;
                    r.doneX = 1;
                } else {
                    for (LayerVertex& p : v) {
                        p.x += r.speedX;
                    }
                }
            }
            if (r.doneY == 0) {
                const float d = r.targetY - v[0].y;
                AxisSpeed(r.accelY, r.speedY, r.limitY, d);
                if (std::fabs(r.speedY) > std::fabs(d)) {
                    v[0].y = v[1].y = r.targetY - 0.5f;
                    v[2].y = v[3].y = r.targetY - 0.5f + h;
                    r.x = r.targetX;
                    r.y = r.targetY;
                    r.doneY = 1;
                } else {
                    for (LayerVertex& p : v) {
                        p.y += r.speedY;
                    }
                }
            }
        }
        if (r.doneX != 0 && r.doneY != 0) {
            flags &= ~LANIM_AXIS_MOVE;
        }
    }

    if ((flags & LANIM_MOVE) != 0) {
        for (LayerVertex& p : v) {
            p.x += r.stepX * t;
            p.y += r.stepY * t;
        }
        r.elapsedTicks += t;
        // With a tick budget the move ends by time and lands exactly on the target, while x and y
        // keep the start. Without one, it ends by position and x and y follow.
        if (r.moveTicks != 0.0f) {
            if (r.elapsedTicks >= r.moveTicks) {
                PlaceRect(r, r.targetX, r.targetY, w, h);
                flags &= ~LANIM_MOVE;
                r.moveTicks = 0.0f;
            }
        } else {
            const float tx = r.targetX - 0.5f;
            const float ty = r.targetY - 0.5f;
            const bool passedX =
                (r.targetX > r.x && v[0].x > tx) || (r.targetX < r.x && v[0].x < tx);
            const bool passedY =
                (r.targetY > r.y && v[0].y > ty) || (r.targetY < r.y && v[0].y < ty);
            const bool noDistance = r.targetX == r.x && r.targetY == r.y;
            // One axis past its target ends both, since StartTiming chose the steps to arrive
            // together. Landing exactly on the target isn't past it, so the next step ends the
            // move. A move without distance could pass nothing and would keep its bit for ever.
            if (passedX || passedY || noDistance) {
                const float z = r.zoom == 0.0f ? 1.0f : r.zoom;
                PlaceRect(r, r.targetX, r.targetY, w * z, h * z);
                r.x = r.targetX;
                r.y = r.targetY;
                flags &= ~LANIM_MOVE;
            }
        }
    }

    if ((flags & LANIM_COLOR_ONCE) != 0) {
        float left = TimeLeft(now, r.startTime, r.duration);
        if (left < 0.0f) {
            // 1.0 gives the record's own color, so the layer returns to it after the last key.
            left = 1.0f;
            flags &= ~LANIM_COLOR_ONCE;
        }
        SetVertexColor(r, ColorAt(r, left));
    }

    if ((flags & LANIM_COLOR_CYCLE) != 0) {
        float left = TimeLeft(now, r.startTime, r.duration);
        if (left < 0.0f) {
            // duration is an end time here, so the length has to be won back before the cycle
            // starts again at now. A period of zero or less drops the bit, since it could not run
            // even one frame.
            const uint32_t period = r.duration - r.startTime;
            if (static_cast<int32_t>(period) <= 0) {
                left = 1.0f;
                flags &= ~LANIM_COLOR_CYCLE;
            } else {
                r.startTime = now;
                r.duration = now + period;
                left = TimeLeft(now, r.startTime, r.duration);
            }
        }
        SetVertexColor(r, ColorAt(r, left));
    }

    // The alpha block below sets this bit, so it lives from one step to the next. For that one
    // frame animFlags isn't 0 and the group still counts as animating.
    flags &= ~LANIM_HOLD_FRAME;

    if ((flags & LANIM_ALPHA) != 0) {
        r.alpha += r.stepAlpha * t;
        // LANIM_ALPHA without LANIM_FADE_IN is treated as a fade-out, whatever the target:
        // reaching it takes the layer out of use.
        if ((flags & LANIM_FADE_IN) != 0) {
            if (r.alpha >= r.targetAlpha) {
                r.alpha = r.targetAlpha;
                flags &= ~(LANIM_FADE_IN | LANIM_ALPHA);
                if (number == LAYER_STAGE_COVER) {
                    flags = LANIM_HOLD_FRAME;  // black one more frame before the switch
                }
            }
        } else if (r.alpha <= r.targetAlpha) {
            // A finished fade-out ends the layer whatever else it carried: otherwise slides and
            // rotations leave invisible layers in use, holding texture slots.
            r.alpha = r.targetAlpha;
            flags = 0;
            r.inUse = 0;
            r.visible = 0;
        }
        // Comes after the colour blocks, which write the whole diffuse value with the alpha of the
        // colour keys.
        SetVertexAlpha(r, r.alpha);
    }

    if ((flags & LANIM_SCALE) != 0) {
        r.zoom += r.stepZoom * t;
        r.elapsedTicks += t;
        const bool up = (flags & LANIM_SCALE_UP) != 0;
        r.zoom = up ? std::min(r.zoom, r.zoomTarget) : std::max(r.zoom, r.zoomTarget);
        // The quad grows from its top-left vertex, which stays put: a width of 200 at zoom 1.5
        // puts the right edge 300 further on.
        v[1].x = v[2].x = v[0].x + w * r.zoom;
        v[3].y = v[2].y = v[0].y + h * r.zoom;
        if (up && r.zoom >= r.zoomTarget) {
            flags &= ~(LANIM_SCALE_UP | LANIM_SCALE);
        } else if (!up && r.zoom <= r.zoomTarget) {
            flags &= ~(LANIM_SCALE_DOWN | LANIM_SCALE);
        }
    }

    if ((flags & LANIM_ROTATE_SCREEN) != 0) {
        // duration is the end time on the clock. The bit is cleared before the turn, so the ending
        // frame still turns once; LANIM_KEEP lets the turning outlast the end time.
        if (!IsBefore(now, r.duration) && (flags & LANIM_KEEP) == 0) {
            flags &= ~LANIM_ROTATE_SCREEN;
        }
        Rotate(r, kScreenCentreX, kScreenCentreY, r.angle * kDegreesToRadians);
    }

    if ((flags & LANIM_CIRCLE) != 0) {
        if (r.circleAngle >= r.circleEnd && (flags & LANIM_KEEP) == 0) {
            flags &= ~LANIM_CIRCLE;
            r.circleAngle = r.circleEnd;
        }
        for (int i = 0; i < 4; ++i) {
            // The corners are placed afresh from the angle, on a circle of radius 100, so earlier
            // blocks' changes to the position are replaced. circleAngle is in radians, and the end
            // angle is set before this, so the last frame lands on it.
            v[i].x = std::cos(r.circleAngle) * 100.0f + r.circleCenterX + r.circleOffsetX[i];
            v[i].y = std::sin(r.circleAngle) * 100.0f + r.circleCenterY + r.circleOffsetY[i];
        }
        r.circleAngle += r.angle * t;
    }

    if ((flags & LANIM_ROTATE_SELF) != 0) {
        if (!IsBefore(now, r.duration) && (flags & LANIM_KEEP) == 0) {
            flags &= ~LANIM_ROTATE_SELF;
        }
        Rotate(r, r.x + w * 0.5f, r.y + h * 0.5f, -r.angle * kDegreesToRadians);
    }

    if ((flags & LANIM_SHAKE) != 0) {
        r.shakeElapsed += t;
        if (r.shakeElapsed > r.shakeDuration) {
            PlaceRect(r, r.shakeBaseX, r.shakeBaseY, w, h);
            flags &= ~(LANIM_SHAKE | LANIM_SHAKE_X | LANIM_SHAKE_Y);
            r.shakeDuration = 0.0f;
            g_SysSave.GetCurrentRecord()->savedEffect = EffectParams{};
        } else {
            // At least 1, so that the division below can't be by zero.
            const int32_t interval = std::max(r.shakeInterval, 1);
            // k counts the intervals gone by and shakeCount the offsets drawn, which gives one new
            // offset an interval. With an interval of 4 and 9.5 ticks elapsed, k is 2, and an
            // offset is drawn while shakeCount is 2 or less. Between draws the quad stays where
            // the last offset put it.
            const int32_t k = static_cast<int32_t>(r.shakeElapsed) / interval;
            bool drew = false;
            if ((flags & LANIM_SHAKE_X) != 0 && k >= r.shakeCount) {
                if (r.shakeSeed != 0) {
                    // The same seed gives the same offset at the same k, whatever else drew
                    // from the generator in between.
                    plat::srand(static_cast<uint32_t>(r.shakeSeed));
                    for (int32_t i = 0; i < k; ++i) {
                        plat::rand();
                    }
                }
                const int32_t a = Amplitude(r.shakeAmplitudeX);
                if (a != 0) {
                    const float offset = ShakeOffset(a);
                    v[0].x = v[3].x = r.shakeBaseX + offset;
                    v[1].x = v[2].x = r.shakeBaseX + offset + w;
                }
                drew = true;
            }
            if ((flags & LANIM_SHAKE_Y) != 0 && k >= r.shakeCount) {
                const int32_t a = Amplitude(r.shakeAmplitudeY);
                if (a != 0) {
                    const float offset = ShakeOffset(a);
                    v[0].y = v[1].y = r.shakeBaseY + offset;
                    v[2].y = v[3].y = r.shakeBaseY + offset + h;
                }
                drew = true;
            }
            if (drew) {
                // Counted once even when both axes drew, so they keep the same rhythm.
                ++r.shakeCount;
            }
        }
    }
}

void RQ2DLayerControl::UpdateLayers() {
    const float delta = g_GraSystem.GetFrameDelta();
    size_t count = 0;
    // Ascending numbers make the list's order the drawing order, with higher numbers on top.
    for (int32_t n = LAYER_MASK_FIRST; n < LAYER_COUNT; ++n) {
        LayerRecord& r = layers_[n];
        if (r.inUse != 0) {
            if (r.animFlags != 0) {
                StepAnimation(n);
            }
            if (r.emotePlayer != nullptr) {
                r.emotePlayer->Advance(delta);
            }
            // inUse is asked again because StepAnimation may just have ended the layer.
            if (r.inUse != 0 && r.visible != 0) {
                drawList_[count++] = n;
            }
        }
        // Stands outside the in-use branch, so it catches both a fade that ended a moment ago and
        // a layer that RemoveLayer took out between frames. Clearing freeWhenDone makes it happen
        // once.
        if (r.inUse == 0 && r.freeWhenDone != 0) {
            if (r.emotePlayer != nullptr) {
                r.emotePlayer->FinishMotions();
            }
            DestroyPlayer(r);
            g_TextureControl.ReleaseTexture(r.texture);
            r.texture = nullptr;
            r.visible = 0;
            r.freeWhenDone = 0;
        }
    }
    // The loop starts at 100, so at most 9,900 entries are written and the end mark fits.
    drawList_[count] = -1;
}

void RQ2DLayerControl::UpdateAndDraw() {
    UpdateLayers();
    // Runs after the update, so the characters are drawn with their players already advanced. It
    // may leave another target on the device, hence the way back below. The stencil is cleared to
    // 0, the value the old scene is compared with.
    g_SysDrawEffect.RenderCharacters();
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    plat::IDirect3DSurface9* target = g_SysDrawEffect.GetKeptRenderTarget();
    plat::IDirect3DSurface9* depth = g_SysDrawEffect.GetKeptDepthSurface();
    if (device != nullptr && target != nullptr && depth != nullptr) {
        device->SetRenderTarget(0, target);
        device->SetDepthStencilSurface(depth);
        device->Clear(0, nullptr, plat::D3DCLEAR_ZBUFFER | plat::D3DCLEAR_STENCIL, 0, 1.0f, 0);
    }
    DrawLayers();
}

void RQ2DLayerControl::DrawQuad(plat::IDirect3DDevice9* device, const LayerRecord& r) {
    device->SetFVF(kLayerVertexFvf);
    device->SetTexture(0, r.texture);
    // The fan makes two triangles, 0-1-2 and 0-2-3, so the vertices must go round the quad in
    // order.
    device->DrawPrimitiveUP(plat::D3DPT_TRIANGLEFAN, 2, r.vertices.data(), sizeof(LayerVertex));
}

void RQ2DLayerControl::WaitForMovieFrame() {
    // Without a movie no frame can come: the layer mode may still name the movie layer after a
    // movie ended, and every frame would wait the whole bound.
    if (!g_DShow.IsInitialised()) {
        movieFrameReady_.store(0, std::memory_order_release);  // a finished movie's last frame
        return;
    }
    const uint32_t start = plat::timeGetTime();
    while (movieFrameReady_.load(std::memory_order_acquire) == 0 &&
           plat::timeGetTime() - start < kMovieWaitMs) {
        plat::Sleep(1);
    }
    // Lowered after the wait, so the next frame waits for a new picture. The acquire load pairs
    // with the release store in PollMovieFrame: once the flag is seen, what the streaming thread
    // wrote before raising it is visible too.
    movieFrameReady_.store(0, std::memory_order_release);
}

void RQ2DLayerControl::DrawLayers() {
    using namespace plat;
    IDirect3DDevice9* device = g_GraSystem.GetDevice();
    if (device == nullptr) {
        return;
    }
    const int32_t movieLayer = g_SysMain.GetMovieLayer();
    bool previousOldScene = false;
    for (int32_t n : drawList_) {
        if (n < 0) {
            break;
        }
        const LayerRecord& r = layers_[n];
        if (r.inUse == 0 || r.visible == 0) {
            continue;
        }
        const bool oldScene = n >= LAYER_OLD_SCENE_FIRST && n <= LAYER_OLD_SCENE_LAST;
        if (oldScene) {
            // The old scene shows only where no mask tile wrote the stencil.
            if (!previousOldScene) {
                // Set at the first layer of a run and valid for the rest of it. KEEP leaves the
                // mask unchanged, so overlapping old layers are all cut by the same tiles.
                device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
                device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
                device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
                device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
                device->SetRenderState(D3DRS_STENCILREF, 0);
            }
            DrawQuad(device, r);
        } else if (n >= LAYER_MASK_FIRST && n <= LAYER_MASK_LAST) {
            device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
            // A tile marks its pixels with 1 even where the depth test fails. The tiles have the
            // lowest drawn numbers, so their marks are in place before the old scene tests for 0,
            // and later layers paint over their colour.
            device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE);
            device->SetRenderState(D3DRS_STENCILREF, 1);
            device->SetRenderState(D3DRS_STENCILMASK, 0xFF);
            DrawQuad(device, r);
        } else {
            device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
            if (n == movieLayer) {
                // Waits before the quad is drawn, so that it samples the new frame.
                WaitForMovieFrame();
            }
            if (!IsCharacterLayer(n) && r.emotePlayer != nullptr) {
                // A character's quad carries its layer's alpha; any other player fades itself.
                r.emotePlayer->SetVariableTo("layer_alpha", r.alpha, 0.0f, 0.0f);
                r.emotePlayer->Draw();
            } else {
                DrawQuad(device, r);
            }
        }
        // After another kind of layer the stencil states have changed, and a new run of old-scene
        // layers must set them again.
        previousOldScene = oldScene;
    }
}
