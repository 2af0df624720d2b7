// Device rules: creation and its failures, scenes, the lost states, reference counts, Reset,
// the kept back buffer and presentation without a window.
#include "platform/d3d/testing/d3d_test_support.h"

namespace plat {
namespace {

using D3DDevice = D3DTest;

TEST_F(D3DDevice, CapsAndFormatChecks) {
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, 4096u);
    EXPECT_EQ(caps.TextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    D3DTestFaults faults;
    faults.maxTextureSize = 2048;
    faults.reportPow2 = true;
    D3DTestSetFaults(faults);
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_NE(caps.TextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    // The reported caps change nothing else: textures keep their size.
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(
        device->CreateTexture(300, 4000, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
        D3D_OK);
    D3DSURFACE_DESC desc;
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 300u);
    tex->Release();
    EXPECT_EQ(device->CreateTexture(4097, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3DERR_INVALIDCALL);
    D3DTestResetFaults();

    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1920u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        EXPECT_EQ(d3d->CheckDeviceFormat(0, type, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                         D3DRTYPE_SURFACE, D3DFMT_D24S8),
                  D3D_OK);
        EXPECT_EQ(
            d3d->CheckDepthStencilMatch(0, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
            D3D_OK);
    }
    faults = D3DTestFaults{};
    faults.failCheckDeviceFormat = true;
    faults.failDepthStencilMatchHal = true;
    D3DTestSetFaults(faults);
    EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, D3DFMT_D24S8),
              D3D_OK);
    EXPECT_NE(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                          D3DFMT_D24S8),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                          D3DFMT_D24S8),
              D3D_OK);
}

TEST_F(D3DDevice, CreationFallsBackAsFaultsAreInjected) {
    struct Case {
        D3DTestFaults faults;
        HRESULT hardware, software, reference;
    };
    D3DTestFaults none;
    D3DTestFaults noHardwareVp;
    noHardwareVp.failCreateHalFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    D3DTestFaults noHal;
    noHal.failCreateHal = true;
    D3DTestFaults nothing;
    nothing.failCreateHal = true;
    nothing.failCreateRef = true;
    const Case cases[] = {
        {none, D3D_OK, D3D_OK, D3D_OK},
        {noHardwareVp, D3DERR_NOTAVAILABLE, D3D_OK, D3D_OK},
        {noHal, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3D_OK},
        {nothing, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases) {
        D3DTestSetFaults(c.faults);
        const struct {
            D3DDEVTYPE type;
            DWORD flags;
            HRESULT expected;
        } attempts[] = {{D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, c.hardware},
                        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, c.software},
                        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, c.reference}};
        for (const auto& a : attempts) {
            IDirect3DDevice9* other = nullptr;
            EXPECT_EQ(d3d->CreateDevice(0, a.type, nullptr, a.flags | D3DCREATE_MULTITHREADED,
                                        &Params(), &other),
                      a.expected);
            if (other != nullptr)
                other->Release();
        }
    }
    D3DTestFaults noD3d;
    noD3d.failCreate = true;
    D3DTestSetFaults(noD3d);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    D3DTestResetFaults();
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

TEST_F(D3DDevice, StartUpOrderAndSceneRules) {
    D3DPRESENT_PARAMETERS p = Params();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
              D3D_OK);
    EXPECT_EQ(
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, Quad(0, 0, 4, 4).data(), sizeof(TestVertex)),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->Reset(&p), D3D_OK);  // a mode switch inside the scene leaves it open
    device->SetFVF(kFvf);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
              D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    Draw(Quad(0, 0, 4, 4, 0xFFFF0000));
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(ReadBackBuffer()[0], 0xFFFF0000u);
}

TEST_F(D3DDevice, LostStatesAndTheirTransitions) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    D3DTestSetDeviceState(device, D3DTestDeviceState::Lost);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    device->BeginScene();
    Draw(Quad(0, 0, 10, 10));
    device->EndScene();
    D3DPRESENT_PARAMETERS p = Params();
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
    EXPECT_EQ(ReadBackBuffer()[0], 0xFF0000FFu);  // nothing was drawn while lost

    D3DTestSetDeviceState(device, D3DTestDeviceState::NotReset);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DTestFaults faults;
    faults.failReset = true;
    D3DTestSetFaults(faults);
    EXPECT_TRUE(FAILED(device->Reset(&p)));
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DTestResetFaults();
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3DDevice, ObjectsMayBeReleasedInAnyOrder) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    EXPECT_EQ(tex->GetLevelCount(), 5u);
    IDirect3DSurface9* level = nullptr;
    tex->GetSurfaceLevel(2, &level);
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(level->GetContainer(&container), D3D_OK);
    EXPECT_EQ(container, tex);
    container->Release();
    IDirect3DSurface9* rtSurface = nullptr;
    IDirect3DTexture9* rt = nullptr;
    device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                          nullptr);
    rt->GetSurfaceLevel(0, &rtSurface);
    rt->Release();  // the level keeps its texture
    device->SetTexture(0, tex);
    device->SetRenderTarget(0, rtSurface);
    device->BeginScene();
    Draw(Quad(0, 0, 4, 4));  // queued: holds the texture and the target
    device->EndScene();
    IDirect3DDevice9* same = nullptr;
    level->GetDevice(&same);
    EXPECT_EQ(same, device);
    same->Release();
    // Device first, then the texture, then its level: every object goes, in any order (the
    // leak checker of the sanitizer build sees any that does not).
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    tex->Release();
    D3DSURFACE_DESC desc;
    EXPECT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    level->Release();
    rtSurface->Release();
}

// Queued draws keep their textures until they are replayed, also where the application
// releases every texture before the flush: runs of draws on one texture, and a texture that
// comes back after another.
TEST_F(D3DDevice, QueuedDrawsKeepTheirTexturesUntilReplayed) {
    const uint32_t colours[2] = {0xFFFF0000u, 0xFF00FF00u};
    IDirect3DTexture9* textures[2] = {MakeTexture(4, 4, std::vector<uint32_t>(16, colours[0])),
                                      MakeTexture(4, 4, std::vector<uint32_t>(16, colours[1]))};
    const int order[] = {0, 0, 1, 1, 0, 1};
    device->BeginScene();
    for (int k = 0; k < 6; ++k) {
        device->SetTexture(0, textures[order[k]]);
        Draw(Quad(static_cast<float>(10 * k), 0, 8, 8));
    }
    device->EndScene();
    device->SetTexture(0, nullptr);
    for (IDirect3DTexture9* t : textures)
        EXPECT_GE(t->Release(), 1u);  // the application's last reference: the queue holds on
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(pixels[static_cast<size_t>(1280 * 4 + 10 * k + 4)], colours[order[k]]) << k;
}

TEST_F(D3DDevice, ResetCountsDefaultPoolResourcesAndKeepsTheRest) {
    IDirect3DTexture9* rt = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* plain = nullptr;
    IDirect3DTexture9* managed = nullptr;
    device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt,
                          nullptr);
    device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                      nullptr);
    device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr);
    managed = MakeTexture(1, 1, {0x11223344});
    D3DPRESENT_PARAMETERS p = Params();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(D3DTestDefaultPoolAtLastReset(device), 3);
    rt->Release();
    depth->Release();
    plain->Release();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(D3DTestDefaultPoolAtLastReset(device), 0);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(lr.pBits), 0x11223344u);
    managed->UnlockRect(0);
    managed->Release();
    // States are back to their defaults after a Reset.
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &value);
    EXPECT_EQ(value, 0u);
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
}

TEST_F(D3DDevice, BackBufferKeepsItsPictureAcrossPresentAndSameSizeReset) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    int callbacks = 0;
    D3DSetPresentCallback([&] { ++callbacks; });
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3DSetPresentCallback(nullptr);
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(D3DTestPresentCount(device), 2);
    EXPECT_EQ(ReadBackBuffer()[1000], 0xFF204060u);
    D3DPRESENT_PARAMETERS p = Params();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(ReadBackBuffer()[1000], 0xFF204060u);
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 360;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    const auto small = ReadBackBuffer();
    EXPECT_EQ(small.size(), 640u * 360u);
    EXPECT_EQ(small[1000], 0u);

    // Locked back buffer: Present fails.
    IDirect3DSurface9* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    bb->UnlockRect();
    bb->Release();
    // Without the lockable flag the back buffer refuses locks.
    p.Flags = 0;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
    bb->Release();
}

TEST_F(D3DDevice, WindowFullScreenAndPresentAfterTheWindowIsGone) {
    WinResetForTests();
    WNDCLASSA wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "d3d test";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "d3d test", "d3d test", 0, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    D3DPRESENT_PARAMETERS p = Params();
    p.hDeviceWindow = hwnd;
    IDirect3DDevice9* windowed = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &windowed),
              D3D_OK);
    p.Windowed = FALSE;
    ASSERT_EQ(windowed->Reset(&p), D3D_OK);
    EXPECT_TRUE(WinIsFullScreen(hwnd));
    p.Windowed = TRUE;
    ASSERT_EQ(windowed->Reset(&p), D3D_OK);
    EXPECT_FALSE(WinIsFullScreen(hwnd));
    DestroyWindow(hwnd);
    EXPECT_EQ(windowed->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(windowed->Release(), 0u);
    WinResetForTests();
}

TEST_F(D3DDevice, CallsOutsideTheSubsetAreRefused) {
    EXPECT_EQ(device->SetRenderState(D3DRS_SRCBLEND, 9), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(200), 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(D3DRS_STENCILPASS, 4), D3DERR_INVALIDCALL);  // INCRSAT
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZRHW), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(0, D3DSAMP_ADDRESSU, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, nullptr), D3DERR_INVALIDCALL);
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, static_cast<D3DFORMAT>(20), D3DPOOL_MANAGED, &tex,
                                    nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_MANAGED, &tex, nullptr),
              D3DERR_INVALIDCALL);
    device->BeginScene();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    EXPECT_EQ(
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, Quad(0, 0, 4, 4).data(), sizeof(TestVertex)),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, Quad(0, 0, 4, 4).data(),
                                      sizeof(TestVertex)),
              D3DERR_INVALIDCALL);
    device->EndScene();
}

// A 2048 x 2048 target with its depth and a system-memory copy with mips, as the engine keeps
// for each animated character.
struct CharacterSet {
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* targetSurface = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DTexture9* system = nullptr;
    IDirect3DSurface9* systemSurface = nullptr;

    explicit CharacterSet(IDirect3DDevice9* device) {
        EXPECT_EQ(device->CreateTexture(2048, 2048, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        target->GetSurfaceLevel(0, &targetSurface);
        EXPECT_EQ(device->CreateDepthStencilSurface(2048, 2048, D3DFMT_D24S8, D3DMULTISAMPLE_NONE,
                                                    0, TRUE, &depth, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->CreateTexture(2048, 2048, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                        &system, nullptr),
                  D3D_OK);
        system->GetSurfaceLevel(0, &systemSurface);
    }
    ~CharacterSet() {
        for (IUnknown* p : std::initializer_list<IUnknown*>{systemSurface, system, depth,
                                                            targetSurface, target}) {
            p->Release();
        }
    }
};

constexpr int64_t kWholeSurface = int64_t{2048} * 2048 * 4;

// Frames of a character target: a clear of colour and depth and one small draw each, then the
// capture's read-back. Only the pages of the drawn rows take memory, in the target, its depth
// and the copy, and the pixels outside read as cleared.
TEST_F(D3DDevice, UndrawnPartsOfTargetsAndCopiesTakeNoMemory) {
    CharacterSet set(device);
    EngineStates();
    device->SetRenderTarget(0, set.targetSurface);
    device->SetDepthStencilSurface(set.depth);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
                  D3D_OK);
        Draw(Quad(100.0f + frame, 200, 64, 32, 0xFF336699, 0, 0, 1, 1, 0.5f));
        device->EndScene();
    }
    ASSERT_EQ(device->GetRenderTargetData(set.targetSurface, set.systemSurface), D3D_OK);
    const int64_t written = D3DTestWrittenBytes(set.depth);
    if (written < 0)
        GTEST_SKIP() << "no /proc/self/pagemap";
    // 32 rows, each within two pages of its own.
    constexpr int64_t kDrawnRows = 32 * 2 * 4096;
    for (IDirect3DSurface9* s : {set.targetSurface, set.depth, set.systemSurface}) {
        EXPECT_GT(D3DTestWrittenBytes(s), 0);
        EXPECT_LE(D3DTestWrittenBytes(s), kDrawnRows);
    }

    D3DLOCKED_RECT lr;
    ASSERT_EQ(set.systemSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&lr](int x, int y) {
        return static_cast<const uint32_t*>(lr.pBits)[static_cast<size_t>(y) * 2048 + x];
    };
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(2047, 2047), 0u);
    EXPECT_EQ(at(102, 199), 0u);
    EXPECT_EQ(at(102, 200), 0xFF336699u);
    EXPECT_EQ(at(165, 231), 0xFF336699u);
    EXPECT_EQ(at(166, 231), 0u);
    EXPECT_EQ(at(101, 200), 0u);  // drawn by the first two frames only, cleared by the third
    set.systemSurface->UnlockRect();
    // Reading never-written pixels costs nothing either.
    EXPECT_LE(D3DTestWrittenBytes(set.systemSurface), kDrawnRows);

    std::vector<uint32_t> depth;
    ASSERT_TRUE(D3DTestReadDepthStencil(set.depth, depth));
    EXPECT_EQ(depth[0], 0x00FFFFFFu);
    EXPECT_EQ(depth[size_t{2048} * 2048 - 1], 0x00FFFFFFu);
    EXPECT_EQ(depth[size_t{210} * 2048 + 110], 0x00800000u);  // z 0.5
    EXPECT_EQ(depth[size_t{210} * 2048 + 100], 0x00FFFFFFu);
}

// A read-back holds what the target holds now: the rows an earlier read-back wrote, where the
// target has nothing any more, go back to the system and read as cleared.
TEST_F(D3DDevice, AReadBackGivesBackTheRowsOnlyAnEarlierOneWrote) {
    CharacterSet set(device);
    EngineStates();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderTarget(0, set.targetSurface);
    device->SetDepthStencilSurface(nullptr);
    // Two frames each, so that the second one's whole clear gives back the rows left.
    auto draw = [this](float y) {
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
            Draw(Quad(100, y, 400, 200, 0xFF336699));
            device->EndScene();
        }
    };
    draw(100);
    ASSERT_EQ(device->GetRenderTargetData(set.targetSurface, set.systemSurface), D3D_OK);
    const int64_t first = D3DTestWrittenBytes(set.systemSurface);
    if (first < 0)
        GTEST_SKIP() << "no /proc/self/pagemap";
    EXPECT_GE(first, int64_t{200} * 400 * 4);
    draw(1200);
    ASSERT_EQ(device->GetRenderTargetData(set.targetSurface, set.systemSurface), D3D_OK);
    EXPECT_LE(D3DTestWrittenBytes(set.systemSurface), first + 2 * 4096);

    D3DLOCKED_RECT lr;
    ASSERT_EQ(set.systemSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* pixels = static_cast<const uint32_t*>(lr.pBits);
    EXPECT_EQ(pixels[size_t{150} * 2048 + 300], 0u);
    EXPECT_EQ(pixels[size_t{1250} * 2048 + 300], 0xFF336699u);
    EXPECT_EQ(pixels[size_t{1250} * 2048 + 600], 0u);
    set.systemSurface->UnlockRect();
}

// Each device lays its surfaces out alike: the n-th surface it makes starts at the same place
// in its page, so every start of the program touches the same pages for the same pictures.
TEST_F(D3DDevice, EveryDeviceLaysItsSurfacesOutAlike) {
    auto offsets = [this](IDirect3DDevice9* d) {
        std::vector<uintptr_t> in;
        for (int i = 0; i < 4; ++i) {
            IDirect3DTexture9* tex = nullptr;
            EXPECT_EQ(
                d->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
                D3D_OK);
            if (tex == nullptr)
                return in;
            D3DLOCKED_RECT lr;
            EXPECT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            in.push_back(reinterpret_cast<uintptr_t>(lr.pBits) % 4096);
            tex->UnlockRect(0);
            tex->Release();
        }
        return in;
    };
    IDirect3DDevice9* first = nullptr;
    IDirect3DDevice9* second = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &Params(), &first),
              D3D_OK);
    const std::vector<uintptr_t> a = offsets(first);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &Params(), &second),
              D3D_OK);
    const std::vector<uintptr_t> b = offsets(second);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.front(), a.back()) << "surfaces used together still start apart";
    first->Release();
    second->Release();
}

// A whole clear to 0 gives back the memory of the rows nothing was drawn on since the last
// whole clear: a target that held a large picture and now holds a small one, or none, takes
// only what it still draws, and the rows given back read as cleared and can be drawn again.
TEST_F(D3DDevice, AWholeClearGivesBackTheRowsNotDrawnSince) {
    CharacterSet set(device);
    EngineStates();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderTarget(0, set.targetSurface);
    device->SetDepthStencilSurface(nullptr);
    auto frame = [this](float y, float height, uint32_t colour) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        if (height > 0)
            Draw(Quad(0, y, 2048, height, colour));
        device->EndScene();
    };
    frame(0, 1024, 0xFF336699);
    frame(0, 1024, 0xFF336699);
    const int64_t large = D3DTestWrittenBytes(set.targetSurface);
    if (large < 0)
        GTEST_SKIP() << "no /proc/self/pagemap";
    EXPECT_GE(large, kWholeSurface / 2 - 4096);
    // The large picture's rows go at the first whole clear after a frame that drew less.
    // (Of a megabyte and more, as below that nothing is given back.)
    frame(1500, 160, 0xFF00FF00);
    frame(1500, 160, 0xFF00FF00);
    // With a row above and below, which the draw's bounds may include.
    constexpr int64_t kSmall = int64_t{162} * 2048 * 4 + 2 * 4096;
    EXPECT_LE(D3DTestWrittenBytes(set.targetSurface), kSmall);
    std::vector<uint32_t> pixels = Read(set.targetSurface);
    EXPECT_EQ(pixels[size_t{10} * 2048 + 10], 0u);
    EXPECT_EQ(pixels[size_t{1023} * 2048 + 2047], 0u);
    EXPECT_EQ(pixels[size_t{1510} * 2048 + 700], 0xFF00FF00u);
    frame(0, 0, 0);
    frame(0, 0, 0);
    EXPECT_LE(D3DTestWrittenBytes(set.targetSurface), 2 * 4096);
    pixels = Read(set.targetSurface);
    EXPECT_EQ(pixels[size_t{1510} * 2048 + 700], 0u);

    // Drawn on again, and cleared whole to another value: the rows read as what was done last.
    frame(100, 8, 0xFFFF0000);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Draw(Quad(0, 1200, 16, 16, 0xFF0000FF));
    device->EndScene();
    pixels = Read(set.targetSurface);
    EXPECT_EQ(pixels[size_t{104} * 2048 + 2000], 0xFFFF0000u);
    EXPECT_EQ(pixels[size_t{1208} * 2048 + 8], 0xFF0000FFu);
    EXPECT_EQ(pixels[size_t{1208} * 2048 + 16], 0u);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0), D3D_OK);
    device->EndScene();
    pixels = Read(set.targetSurface);
    EXPECT_EQ(pixels[size_t{104} * 2048 + 2000], 0x80102030u);
    EXPECT_EQ(pixels[size_t{1700} * 2048 + 9], 0x80102030u);
}

// Pixels never written hold the last whole clear's value for every reader: the depth test, a
// read-back, a lock, a copy to another target, and a texture drawn from.
TEST_F(D3DDevice, UnwrittenPixelsReadAsTheLastWholeClear) {
    CharacterSet set(device);
    EngineStates();
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderTarget(0, set.targetSurface);
    device->SetDepthStencilSurface(set.depth);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // An earlier whole clear to another value, then a depth-only clear over it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0x80102030, 0.0f, 7),
              D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    Draw(Quad(10, 10, 20, 20, 0xFFFF0000, 0, 0, 1, 1, 0.5f));    // behind 0.25: not drawn
    Draw(Quad(40, 10, 20, 20, 0xFF00FF00, 0, 0, 1, 1, 0.125f));  // in front: drawn
    device->EndScene();
    const std::vector<uint32_t> pixels = Read(set.targetSurface);
    EXPECT_EQ(pixels[size_t{15} * 2048 + 15], 0x80102030u);
    EXPECT_EQ(pixels[size_t{15} * 2048 + 45], 0xFF00FF00u);
    EXPECT_EQ(pixels[size_t{2000} * 2048 + 2000], 0x80102030u);
    std::vector<uint32_t> depth;
    ASSERT_TRUE(D3DTestReadDepthStencil(set.depth, depth));
    EXPECT_EQ(depth[size_t{1500} * 2048 + 1500], 0x07400000u);  // stencil 7 kept, depth 0.25
    EXPECT_EQ(depth[size_t{15} * 2048 + 45], 0x07200000u);

    // The copy takes the unwritten value along; a lock of it shows the value.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(device->GetRenderTargetData(set.targetSurface, set.systemSurface), D3D_OK);
    ASSERT_EQ(set.systemSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[size_t{1999} * 2048 + 7], 0x80102030u);
    set.systemSurface->UnlockRect();

    // Drawn from as a texture, and copied with StretchRect into the back buffer.
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetTexture(0, set.target);
    Draw(Quad(0, 0, 64, 64, 0xFFFFFFFF, 0, 0, 64.0f / 2048, 64.0f / 2048));
    device->SetTexture(0, nullptr);
    device->EndScene();
    const RECT from{1000, 1000, 1010, 1010};
    const RECT to{100, 100, 110, 110};
    ASSERT_EQ(device->StretchRect(set.targetSurface, &from, back, &to, D3DTEXF_NONE), D3D_OK);
    back->Release();
    const std::vector<uint32_t> shown = ReadBackBuffer();
    // The back buffer has no alpha: only the colour counts.
    EXPECT_EQ(shown[size_t{5} * 1280 + 5] & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(shown[size_t{15} * 1280 + 45] & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(shown[size_t{105} * 1280 + 105] & 0xFFFFFFu, 0x102030u);
}

}  // namespace
}  // namespace plat
