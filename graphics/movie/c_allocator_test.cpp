/*
 * Drives CAllocator directly, with a fake notify in the renderer's place, and checks what ends up
 * in the layer table, the shown texture and the reference counts. FakeNotify's mode decides which
 * path InitializeDevice takes: refusing texture surfaces leads to the private texture, granting
 * them shows the surface's own container, and refusing everything has to leave the layer unused.
 * The notify must be advised before surfaces can be had, and the presenter is released while the
 * stack-held fake is still alive, because the destructor calls back into it.
 */
#include "graphics/movie/c_allocator.h"

#include <gtest/gtest.h>

#include <thread>

#include "graphics/movie/testing/movie_test_env.h"
#include "platform/d3d/d3d_control.h"

namespace {

using namespace plat;

// The renderer's side of the presenter, without FFmpeg: refuses texture surfaces of YUV
// formats as the graph's renderer does, grants them, or refuses everything.
class FakeNotify final : public IVMRSurfaceAllocatorNotify9 {
public:
    // LikeRenderer refuses only requests that carry the texture flag, so the presenter's second,
    // offscreen request succeeds. GrantTextures accepts the first request, and RefuseAll accepts
    // none.
    enum class Mode { LikeRenderer, GrantTextures, RefuseAll };
    explicit FakeNotify(Mode mode) : mode_(mode) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counter only records; nothing is deleted at zero, because the tests keep the fake on the
    // stack. It starts at 1 for the test's own hold, so an advised presenter makes it 2.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator9*) override { return S_OK; }
    HRESULT SetD3DDevice(IDirect3DDevice9* d, HMONITOR) override {
        device = d;
        return S_OK;
    }
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count,
                                  IDirect3DSurface9** surfaces) override {
        // A copy is stored before any decision, so refused requests are counted as well, and the
        // presenter's later change of the flags in its struct does not alter what was recorded.
        requests.push_back(*info);
        const bool texture = (info->dwFlags & VMR9AllocFlag_TextureSurface) != 0;
        if (mode_ == Mode::RefuseAll || (mode_ == Mode::LikeRenderer && texture)) {
            return E_FAIL;
        }
        for (DWORD i = 0; i < *count; ++i) {
            if (texture) {
                IDirect3DTexture9* t = nullptr;
                device->CreateTexture(info->dwWidth, info->dwHeight, 1, 0, D3DFMT_X8R8G8B8,
                                      D3DPOOL_MANAGED, &t, nullptr);
                t->GetSurfaceLevel(0, &surfaces[i]);
                // The level surface keeps its texture alive, so from here on the caller's surface
                // reference is what holds both.
                t->Release();
            } else {
                device->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, info->Format,
                                                    info->Pool, &surfaces[i], nullptr);
            }
        }
        return S_OK;
    }

    int refs = 1;
    IDirect3DDevice9* device = nullptr;
    std::vector<VMR9AllocationInfo> requests;

private:
    Mode mode_;
};

class PresenterTest : public MovieTest {
protected:
    // Returns the presenter with its initial count of 1. The destructor is private, so a test ends
    // the object's life with Release.
    CAllocator* Make() {
        HRESULT hr = E_FAIL;
        auto* p = new CAllocator(hr, window_, g_GraSystem.GetDirect3D(), device_);
        EXPECT_EQ(hr, S_OK);
        return p;
    }

    // An offscreen YUY2 request: it carries no render-target flag and its format is above the
    // presenter's FOURCC floor, so a refused texture request goes on to the private texture.
    static VMR9AllocationInfo Yuv(DWORD w, DWORD h) {
        VMR9AllocationInfo info;
        info.dwFlags = VMR9AllocFlag_OffscreenSurface;
        info.dwWidth = w;
        info.dwHeight = h;
        info.Format = D3DFMT_YUY2;
        info.Pool = D3DPOOL_DEFAULT;
        info.MinBuffers = 1;
        return info;
    }

    // Fills surface 0 with a picture whose every pixel is its own position.
    void Paint(CAllocator* p, DWORD w, DWORD h) {
        IDirect3DSurface9* s = nullptr;
        ASSERT_EQ(p->GetSurface(0, 0, 0, &s), S_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(s->LockRect(&locked, nullptr, 0), S_OK);
        for (DWORD y = 0; y < h; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (DWORD x = 0; x < w; ++x) {
                // Twelve bits for x keep every position distinct up to 4096 columns: x 7, y 5
                // gives 0xFF005007.
                row[x] = 0xFF000000u | (y << 12) | x;
            }
        }
        s->UnlockRect();
        s->Release();
    }
};

TEST_F(PresenterTest, CreationNeedsAWindowAndAnswersItsInterfaces) {
    HRESULT hr = S_OK;
    auto* dead =
        new CAllocator(hr, reinterpret_cast<HWND>(0x1234), g_GraSystem.GetDirect3D(), device_);
    EXPECT_EQ(hr, E_INVALIDARG);
    dead->Release();
    // The same bad window makes the graph build fail halfway, after the filter graph and the
    // renderer exist; the live count of zero shows that Init released them.
    EXPECT_EQ(g_DShow.Init(reinterpret_cast<HWND>(0x1234)), E_INVALIDARG);
    EXPECT_FALSE(g_DShow.IsInitialised());
    EXPECT_EQ(DShowLiveObjectCount(), 0);

    CAllocator* p = Make();
    void* out = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_IVMRSurfaceAllocator9, &out), S_OK);
    EXPECT_EQ(out, static_cast<IVMRSurfaceAllocator9*>(p));
    EXPECT_EQ(p->QueryInterface(IID_IVMRImagePresenter9, &out), S_OK);
    EXPECT_EQ(out, static_cast<IVMRImagePresenter9*>(p));
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(p->QueryInterface(IID_IGraphBuilder, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Three successful queries raised the count from 1 to 4, and the refused and null-pointer ones
    // added nothing, so this Release leaves 3 and three more are needed.
    EXPECT_EQ(p->Release(), 3u);
    p->Release();
    p->Release();
    p->Release();
}

TEST_F(PresenterTest, InitializeDeviceMakesTheMovieLayer) {
    struct Case {
        bool pow2;
        uint32_t texW, texH;
    };
    // The reported capability alone changes the texture size: with it 640x480 grows to 1024x512,
    // without it the size stays.
    for (const Case c : {Case{true, 1024, 512}, Case{false, 640, 480}}) {
        SCOPED_TRACE(c.pow2);
        D3DTestFaults faults;
        faults.reportPow2 = c.pow2;
        D3DTestSetFaults(faults);
        CAllocator* p = Make();
        FakeNotify notify(FakeNotify::Mode::LikeRenderer);
        VMR9AllocationInfo info = Yuv(640, 480);
        DWORD count = 1;
        EXPECT_EQ(p->InitializeDevice(0, &info, nullptr), E_POINTER);
        EXPECT_EQ(p->InitializeDevice(0, &info, &count), E_FAIL) << "no notify yet";
        ASSERT_EQ(p->AdviseNotify(&notify), S_OK);
        EXPECT_EQ(notify.device, device_);
        ASSERT_EQ(p->InitializeDevice(0, &info, &count), S_OK);
        // The refused texture attempt is followed by an offscreen one at the same rounded size,
        // which makes two requests.
        ASSERT_EQ(notify.requests.size(), 2u);
        EXPECT_NE(notify.requests[0].dwFlags & VMR9AllocFlag_TextureSurface, 0u);
        EXPECT_EQ(notify.requests[1].dwFlags & VMR9AllocFlag_TextureSurface, 0u);
        EXPECT_NE(notify.requests[1].dwFlags & VMR9AllocFlag_OffscreenSurface, 0u);
        EXPECT_EQ(notify.requests[1].dwWidth, c.texW);

        const LayerRecord* r = g_2DLayerControl.GetLayer(LAYER_MOVIE);
        ASSERT_EQ(r->inUse, 1);
        EXPECT_EQ(r->group, GROUP_ANIME);
        EXPECT_EQ(r->x, 0.0f);
        EXPECT_EQ(r->y, 0.0f);
        EXPECT_EQ(r->width, 1280u);
        EXPECT_EQ(r->height, 720u);
        EXPECT_EQ(r->srcX, 0u);
        // The source rectangle stays the movie's 640x480 even when the texture is 1024x512, so the
        // padding is not drawn.
        EXPECT_EQ(r->srcWidth, 640u);
        EXPECT_EQ(r->srcHeight, 480u);
        EXPECT_EQ(r->alpha, 1.0f);
        EXPECT_EQ(r->visible, 1);
        EXPECT_EQ(r->color, (LayerColor{255, 255, 255, 255}));
        ASSERT_NE(r->texture, nullptr);
        EXPECT_EQ(r->texture, p->GetShownTexture());
        D3DSURFACE_DESC desc;
        r->texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.texW);
        EXPECT_EQ(desc.Height, c.texH);
        EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(p->GetSurface(0, 1, 0, &s), E_FAIL) << "index = count";
        EXPECT_EQ(p->GetSurface(0, 0, 0, nullptr), E_POINTER);
        p->Release();
        EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->inUse, 0);
        EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->texture, nullptr);
        D3DTestResetFaults();
    }
}

// Refused texture surfaces with nothing allocated after them commit nothing.
TEST_F(PresenterTest, NoSuccessWithoutSurfaces) {
    struct Case {
        DWORD flags;
        D3DFORMAT format;
    };
    // Each case trips one half of the presenter's early way out: the render-target flag with a
    // FOURCC format, then an ordinary RGB format without that flag.
    for (const Case c : {Case{VMR9AllocFlag_3DRenderTarget, D3DFMT_YUY2},
                         Case{VMR9AllocFlag_OffscreenSurface, D3DFMT_X8R8G8B8}}) {
        CAllocator* p = Make();
        FakeNotify notify(FakeNotify::Mode::RefuseAll);
        p->AdviseNotify(&notify);
        VMR9AllocationInfo info = Yuv(64, 32);
        info.dwFlags = c.flags;
        info.Format = c.format;
        DWORD count = 1;
        EXPECT_EQ(p->InitializeDevice(0, &info, &count), E_FAIL);
        EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->inUse, 0);
        EXPECT_EQ(p->GetShownTexture(), nullptr);
        p->Release();
    }
}

TEST_F(PresenterTest, GrantedTextureSurfacesAreShownByTheirContainer) {
    CAllocator* p = Make();
    FakeNotify notify(FakeNotify::Mode::GrantTextures);
    p->AdviseNotify(&notify);
    VMR9AllocationInfo info = Yuv(64, 32);
    DWORD count = 1;
    ASSERT_EQ(p->InitializeDevice(0, &info, &count), S_OK);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(p->GetSurface(0, 0, 0, &s), S_OK);
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(s->GetContainer(&container), S_OK);
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->texture, container);
    container->Release();
    VMR9PresentationInfo present;
    present.lpSurf = s;
    // No private texture exists here, so PresentImage makes no copy and its visible effect is the
    // frame flag.
    ASSERT_EQ(p->PresentImage(0, &present), S_OK);
    EXPECT_TRUE(g_2DLayerControl.IsMovieFrameReady());
    s->Release();
    p->Release();
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE)->texture, nullptr);
}

TEST_F(PresenterTest, PresentImageCopiesTheFrameUnlessTheDeviceIsLost) {
    CAllocator* p = Make();
    FakeNotify notify(FakeNotify::Mode::LikeRenderer);
    p->AdviseNotify(&notify);
    VMR9AllocationInfo info = Yuv(112, 48);
    DWORD count = 1;
    ASSERT_EQ(p->InitializeDevice(0, &info, &count), S_OK);
    EXPECT_EQ(p->PresentImage(0, nullptr), E_POINTER);
    VMR9PresentationInfo present;
    EXPECT_EQ(p->PresentImage(0, &present), E_POINTER);
    Paint(p, 112, 48);
    IDirect3DSurface9* s = nullptr;
    p->GetSurface(0, 0, 0, &s);
    present.lpSurf = s;

    g_2DLayerControl.WaitForMovieFrame();  // no graph: only clears an earlier flag
    D3DTestSetDeviceState(device_, D3DTestDeviceState::Lost);
    // S_OK hides the dropped frame from the renderer; the flag staying down is what shows that it
    // was dropped.
    EXPECT_EQ(p->PresentImage(0, &present), S_OK);
    EXPECT_FALSE(g_2DLayerControl.IsMovieFrameReady());
    D3DTestSetDeviceState(device_, D3DTestDeviceState::Working);
    std::vector<uint32_t> pixels;
    uint32_t width = 0;
    ASSERT_TRUE(ReadTexture(p->GetShownTexture(), pixels, width));
    // A copied frame would have 0x5007 here, which is (5 << 12) | 7, so zero means the texture was
    // not touched.
    EXPECT_EQ(pixels[5 * width + 7] & 0xFFFFFF, 0u) << "nothing copied while lost";

    // Presented from another thread because the renderer does so too. The join comes before the
    // checks, so they see the finished copy.
    std::thread streaming([&] { EXPECT_EQ(p->PresentImage(0, &present), S_OK); });
    streaming.join();
    EXPECT_TRUE(g_2DLayerControl.IsMovieFrameReady());
    ASSERT_TRUE(ReadTexture(p->GetShownTexture(), pixels, width));
    // The samples include the first and last row and column, 47 and 111 being the last, so a
    // shifted or scaled copy fails. The mask drops the unused top byte.
    for (uint32_t y : {0u, 5u, 47u}) {
        for (uint32_t x : {0u, 7u, 111u}) {
            EXPECT_EQ(pixels[y * width + x] & 0xFFFFFF, (y << 12) | x);
        }
    }
    s->Release();
    p->Release();
}

TEST_F(PresenterTest, LastReleaseClearsBothMovieLayers) {
    CAllocator* p = Make();
    FakeNotify notify(FakeNotify::Mode::LikeRenderer);
    p->AdviseNotify(&notify);
    VMR9AllocationInfo info = Yuv(112, 48);
    DWORD count = 1;
    ASSERT_EQ(p->InitializeDevice(0, &info, &count), S_OK);
    // The system main's copy on the top layer, as PlayMovie makes it.
    LayerRecord top = *g_2DLayerControl.GetLayer(LAYER_MOVIE);
    // The copy carries the same texture pointer, and that is what ForgetShownTexture matches on
    // when it clears this layer.
    top.layer = LAYER_MOVIE_TOP;
    g_2DLayerControl.SetLayer(top);
    LayerRecord other = Quad(LAYER_BACKGROUND, GROUP_SCENE, 0, 0, 16, 16);
    // A layer with a texture of its own, to show that the clearing stops at the presenter's
    // layers.
    other.texture = SolidTexture(16, 16, 0xFF00FF00);
    g_2DLayerControl.SetLayer(other);
    EXPECT_EQ(notify.refs, 2);
    p->Release();
    EXPECT_EQ(notify.refs, 1) << "the notify is let go";
    for (int32_t n : {int32_t{LAYER_MOVIE}, int32_t{LAYER_MOVIE_TOP}}) {
        EXPECT_EQ(g_2DLayerControl.GetLayer(n)->inUse, 0) << n;
        EXPECT_EQ(g_2DLayerControl.GetLayer(n)->texture, nullptr) << n;
    }
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_BACKGROUND)->inUse, 1) << "other layers stay";
}

}  // namespace
