// Helpers shared by the Direct3D tests: a headless device with the engine's states, quads,
// textures filled from arrays, and read-backs of any target.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3d_control.h"
#include "platform/win/win_control.h"

namespace plat {

// A test built on this fixture draws in screen pixels and checks the outcome as packed 32-bit
// pixels. Quad lays out pre-transformed corners, Draw passes them to the device from user memory,
// and Read or ReadBackBuffer copies a surface into a vector. The helper methods share the device
// that SetUp creates, so they work only between SetUp and TearDown. Render states stay at the
// device's defaults until a test calls EngineStates.
struct TestVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(TestVertex) == 28);

// The flags must follow TestVertex's field order: four position floats, the diffuse colour, then
// one texture pair, 16 + 4 + 8 = 28 bytes.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A quad from (x, y) of w x h pixels with the engine's -0.5 offset, texture (u0, v0)-(u1, v1).
inline std::vector<TestVertex> Quad(float x, float y, float w, float h,
                                    D3DCOLOR colour = 0xFFFFFFFF, float u0 = 0, float v0 = 0,
                                    float u1 = 1, float v1 = 1, float z = 0) {
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lays edges
    // between pixels: x = 10, w = 4 spans 9.5 to 13.5 and covers pixels 10 to 13.
    const float l = x - 0.5f;
    const float t = y - 0.5f;
    // Corners run clockwise from the top left, so a fan splits them into triangles 0-1-2 and
    // 0-2-3.
    return {{l, t, z, 1, colour, u0, v0},
            {l + w, t, z, 1, colour, u1, v0},
            {l + w, t + h, z, 1, colour, u1, v1},
            {l, t + h, z, 1, colour, u0, v1}};
}

class D3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinSetHeadless(true);
        D3DSetStopOnInvalidCall(false);
        D3DTestResetFaults();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                    &Params(), &device),
                  D3D_OK);
        device->SetFVF(kFvf);
    }

    // Runs even when an assertion stops SetUp early, hence the null checks. A final count other
    // than zero fails the test, which exposes references it kept.
    void TearDown() override {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
        // These settings outlive the fixture, so they are put back here to keep one test's choices
        // out of the next.
        D3DTestResetFaults();
        D3DSetWorkerThreads(0);
        D3DSetStopOnInvalidCall(true);
    }

    // Returns a static because CreateDevice needs an address. Each call resets the one shared
    // object, dropping changes made through an earlier reference.
    static D3DPRESENT_PARAMETERS& Params() {
        static D3DPRESENT_PARAMETERS p;
        p = D3DPRESENT_PARAMETERS{};
        p.BackBufferWidth = 1280;
        p.BackBufferHeight = 720;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        return p;
    }

    // The fixed states of the engine's graphics device.
    void EngineStates() {
        // With GREATER and a reference of 0, pixels of alpha 0 are dropped before they can write
        // colour or depth; alpha 1 passes.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 0);
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Texel times diffuse, so a white diffuse leaves the texture unchanged.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }

    // The caller owns the returned reference. texels must hold at least w * h values, and the
    // format must take 4 bytes per texel.
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& texels,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &tex, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Rows are copied singly because Pitch may exceed w * 4.
        for (UINT y = 0; y < h; ++y) {
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels.data() + y * w,
                        w * 4);
        }
        tex->UnlockRect(0);
        return tex;
    }

    void Draw(const std::vector<TestVertex>& v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLEFAN) {
        // Four fan vertices give 2 triangles; other types are counted as a list, where six
        // vertices give 2.
        const UINT count = type == D3DPT_TRIANGLEFAN ? static_cast<UINT>(v.size() - 2)
                                                     : static_cast<UINT>(v.size() / 3);
        ASSERT_EQ(device->DrawPrimitiveUP(type, count, v.data(), sizeof(TestVertex)), D3D_OK);
    }

    // Pixels of any colour surface: render targets through GetRenderTargetData, others by lock.
    std::vector<uint32_t> Read(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        std::vector<uint32_t> out(static_cast<size_t>(desc.Width) * desc.Height);
        IDirect3DSurface9* readable = surface;
        IDirect3DSurface9* copy = nullptr;
        // GetRenderTargetData needs a system-memory surface of the same size and format, which can
        // then be locked.
        if (desc.Pool == D3DPOOL_DEFAULT && (desc.Usage & D3DUSAGE_RENDERTARGET) != 0) {
            EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                          D3DPOOL_SYSTEMMEM, &copy, nullptr),
                      D3D_OK);
            EXPECT_EQ(device->GetRenderTargetData(surface, copy), D3D_OK);
            readable = copy;
        }
        D3DLOCKED_RECT lr;
        EXPECT_EQ(readable->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Drops the pitch padding, so pixel (x, y) lands at out[y * Width + x]; this too assumes
        // 4-byte pixels.
        for (UINT y = 0; y < desc.Height; ++y) {
            std::memcpy(out.data() + static_cast<size_t>(y) * desc.Width,
                        static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, desc.Width * 4);
        }
        readable->UnlockRect();
        if (copy != nullptr)
            copy->Release();
        return out;
    }

    std::vector<uint32_t> ReadBackBuffer() {
        IDirect3DSurface9* bb = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        std::vector<uint32_t> out = Read(bb);
        // GetBackBuffer added a reference, which must go before TearDown checks the device's
        // count.
        bb->Release();
        return out;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

}  // namespace plat
