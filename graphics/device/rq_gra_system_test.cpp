/*
 * Exercises the global g_GraSystem on a test Direct3D device: creation under injected faults, the
 * fixed states and camera, frame timing and the way out of a lost device. The base fixture is told
 * to make no device, so the tests that need one call Create themselves, and both overloads leave
 * it in device_ for State and ExpectFixedStates to read. Time comes from a manual clock, so tick
 * counts and pauses can be compared exactly.
 */
#include "graphics/device/rq_gra_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "graphics/device/testing/graphics_test_env.h"
#include "platform/d3d/d3dx9.h"

namespace {

class DeviceTest : public GraphicsTest {
protected:
    // Keeps SetUp from creating a faultless device, so that each test decides which faults its own
    // creation meets.
    bool WantsDevice() const override { return false; }

    // Creation with these faults; the lines logged on the way.
    bool Create(const plat::D3DTestFaults& faults, std::string& log) {
        plat::D3DTestSetFaults(faults);
        ::testing::internal::CaptureStderr();
        bool ok = g_GraSystem.CreateDevice(nullptr, 1280, 720);
        log = ::testing::internal::GetCapturedStderr();
        // Fetched again after every creation, since a pointer from before a Release no longer
        // counts; after a failed creation it is null.
        device_ = g_GraSystem.GetDevice();
        return ok;
    }

    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void Create() {
        std::string log;
        ASSERT_TRUE(Create({}, log)) << log;
    }

    plat::DWORD State(plat::D3DRENDERSTATETYPE state) {
        // Starts from a value that no check expects, so a GetRenderState that writes nothing fails
        // the comparison instead of passing as 0, which ALPHAREF would accept.
        plat::DWORD value = 0xDEADBEEF;
        device_->GetRenderState(state, &value);
        return value;
    }

    void ExpectFixedStates() {
        using namespace plat;
        // With GREATER and a reference of 0, a pixel of alpha 0 is dropped before it touches
        // colour, depth or stencil, while alpha 1 still passes.
        EXPECT_EQ(State(D3DRS_ALPHATESTENABLE), 1u);
        EXPECT_EQ(State(D3DRS_ALPHAFUNC), D3DCMP_GREATER);
        EXPECT_EQ(State(D3DRS_ALPHAREF), 0u);
        EXPECT_EQ(State(D3DRS_ZENABLE), D3DZB_TRUE);
        EXPECT_EQ(State(D3DRS_STENCILENABLE), 1u);
        EXPECT_EQ(State(D3DRS_CULLMODE), D3DCULL_NONE);
        EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(State(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
        EXPECT_EQ(State(D3DRS_DESTBLEND), D3DBLEND_INVSRCALPHA);
        EXPECT_EQ(State(D3DRS_AMBIENT), 0xFFFFFFFFu);
        D3DMATRIX projection;
        device_->GetTransform(D3DTS_PROJECTION, &projection);
        // The y scale of 1 is a 90-degree vertical field of view and the x scale is 0.5625. From
        // an eye 360 away, the z = 0 plane then shows 2 * 360 = 720 units in height and 2 * 360 /
        // 0.5625 = 1280 in width: one unit per pixel.
        EXPECT_FLOAT_EQ(projection._11, 720.0f / 1280.0f);
        EXPECT_FLOAT_EQ(projection._22, 1.0f);
        EXPECT_FLOAT_EQ(projection._34, 1.0f);
        EXPECT_FLOAT_EQ(projection._44, 0.0f);
        D3DXMATRIX look;
        const D3DXVECTOR3 eye{-0.5f, 0.5f, -360.0f};
        const D3DXVECTOR3 at{-0.5f, 0.5f, 0.0f};
        const D3DXVECTOR3 up{0.0f, -1.0f, 0.0f};
        D3DXMatrixLookAtLH(&look, &eye, &at, &up);
        D3DMATRIX view;
        device_->GetTransform(D3DTS_VIEW, &view);
        // An up vector along -y makes look._11 equal to -1, which would mirror the picture. The
        // view must turn that element back to +1, so x grows to the right while y grows downwards;
        // _43 stays 360, the distance of the eye.
        EXPECT_FLOAT_EQ(view._11, -look._11);
        EXPECT_FLOAT_EQ(view._43, look._43);
    }
};

TEST_F(DeviceTest, SetUpFailuresReleaseEverythingAndLogTheirCode) {
    struct Case {
        const char* code;
        plat::D3DTestFaults faults;
    };
    plat::D3DTestFaults create, mode, format, depth, devices;
    create.failCreate = true;
    mode.failAdapterMode = true;
    format.failCheckDeviceFormat = true;
    // Depth matching and device creation each have a HAL and a REF variant, so both must fail
    // before CreateDevice gives up.
    depth.failDepthStencilMatchHal = depth.failDepthStencilMatchRef = true;
    devices.failCreateHal = devices.failCreateRef = true;
    for (const Case& c :
         {Case{"(ERR:I001)", create}, Case{"(ERR:I002)", mode}, Case{"(ERR:I003)", format},
          Case{"(ERR:I005)", depth}, Case{"(ERR:I004)", devices}}) {
        SCOPED_TRACE(c.code);
        std::string log;
        EXPECT_FALSE(Create(c.faults, log));
        EXPECT_EQ(g_GraSystem.GetDevice(), nullptr);
        EXPECT_NE(log.find(std::string("PLX MESSAGE: ") + c.code), std::string::npos) << log;
        EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty()) << "errors are never shown";
    }
}

TEST_F(DeviceTest, CreationFallsBackToSoftwareProcessingThenReference) {
    struct Case {
        plat::D3DTestFaults faults;
        plat::D3DDEVTYPE type;
    };
    plat::D3DTestFaults hardwareOnly, halAll, refOnlyDepth;
    hardwareOnly.failCreateHalFlags = plat::D3DCREATE_HARDWARE_VERTEXPROCESSING;
    halAll.failCreateHal = true;
    // A depth format refused for HAL but accepted for REF does not push creation to the reference
    // device: HAL is still expected.
    refOnlyDepth.failDepthStencilMatchHal = true;
    for (const Case& c :
         {Case{hardwareOnly, plat::D3DDEVTYPE_HAL}, Case{halAll, plat::D3DDEVTYPE_REF},
          Case{refOnlyDepth, plat::D3DDEVTYPE_HAL}}) {
        std::string log;
        ASSERT_TRUE(Create(c.faults, log)) << log;
        plat::D3DCAPS9 caps;
        device_->GetDeviceCaps(&caps);
        EXPECT_EQ(caps.DeviceType, c.type);
        // Each pass has to start without a device, as the next one creates its own.
        g_GraSystem.Release();
    }
}

TEST_F(DeviceTest, SmallTextureLimitWarnsOnceAndGoesOn) {
    for (plat::DWORD size : {2048u, 4096u}) {
        // Without this the 4096 pass would still find the box recorded by the 2048 pass.
        plat::WinClearRecordedMessageBoxes();
        plat::D3DTestFaults faults;
        faults.maxTextureSize = size;
        std::string log;
        // Creation succeeds at both limits: the small one is only a warning, and unlike the set-up
        // errors it is shown in a message box.
        ASSERT_TRUE(Create(faults, log));
        auto boxes = plat::WinRecordedMessageBoxes();
        if (size == 2048) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "\x82\xb2\x92\x8d\x88\xd3");  // ご注意
            EXPECT_EQ(boxes[0].type, plat::MB_ICONWARNING);
            EXPECT_NE(boxes[0].text.find("2048"), std::string::npos);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        g_GraSystem.Release();
    }
}

TEST_F(DeviceTest, StatesAndCameraAreSetAtCreationAndAgainAfterAReset) {
    Create();
    ExpectFixedStates();
    EXPECT_EQ(g_GraSystem.GetPresentParameters()->AutoDepthStencilFormat, plat::D3DFMT_D24S8);
    EXPECT_EQ(g_GraSystem.GetPresentParameters()->Flags, plat::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    // Two states are spoiled first, so the second check cannot pass on what creation left behind.
    // Reset itself returns Direct3D 9 render states to their defaults, which is why they have to
    // be set again.
    device_->SetRenderState(plat::D3DRS_STENCILENABLE, plat::FALSE);
    device_->SetRenderState(plat::D3DRS_DESTBLEND, plat::D3DBLEND_ZERO);
    g_GraSystem.ResetDevice();
    ExpectFixedStates();
}

// The delta runs from the previous frame end, not from the tick base: the second step gives 30 *
// 60 / 1000 = 1.8 although 40 ms have passed since the base. The last step's 50 ms make 3 ticks
// and leave 2 ms over.
TEST_F(DeviceTest, TicksCountWhole16MsPeriodsAndCarryTheRemainder) {
    Create();
    g_GraSystem.EndFrame();  // starts the timing
    struct Step {
        uint32_t advanceMs;
        float ticks;
        float delta;
    };
    // The base moves by whole ticks only: 10 ms leave it, 30 more make 40 = 2 ticks + 8 ms,
    // and those 8 ms with 8 more make the next tick.
    for (Step s :
         {Step{10, 0.0f, 0.6f}, Step{30, 2.0f, 1.8f}, Step{8, 1.0f, 0.48f}, Step{50, 3.0f, 3.0f}}) {
        SCOPED_TRACE(s.advanceMs);
        plat::AdvanceManualClock(s.advanceMs);
        g_GraSystem.EndFrame();
        EXPECT_EQ(g_GraSystem.GetFrameTicks(), s.ticks);
        EXPECT_NEAR(g_GraSystem.GetFrameDelta(), s.delta, 1e-5);
    }
}

TEST_F(DeviceTest, TimingSurvivesTheClockWrap) {
    Create();
    // This is 16 ms below the wrap, so 40 ms later the clock reads 24. The unsigned difference is
    // still 40: 2 ticks, with the base moved on by 32 to 16.
    plat::SetManualClock(0xFFFFFFF0u);
    g_GraSystem.EndFrame();
    g_GraSystem.EndFrame();  // the base sits just below the wrap
    plat::AdvanceManualClock(40);
    g_GraSystem.EndFrame();
    EXPECT_EQ(g_GraSystem.GetFrameTicks(), 2.0f);
    plat::AdvanceManualClock(8);
    // The clock now reads 32, a full 16 ms after the base, so the remainder was carried across the
    // wrap too.
    g_GraSystem.EndFrame();
    EXPECT_EQ(g_GraSystem.GetFrameTicks(), 1.0f);
}

TEST_F(DeviceTest, LostDeviceOnlyPollsUntilItCanBeResetThenDrawsAgain) {
    Create();
    g_GraSystem.BeginFrame();
    // Lost in the middle of a frame, so EndFrame is the call that has to notice it.
    plat::D3DTestSetDeviceState(device_, plat::D3DTestDeviceState::Lost);
    g_GraSystem.EndFrame();
    EXPECT_TRUE(g_GraSystem.IsDeviceLost());

    // A marker: a reset would set the blend back to INVSRCALPHA, so finding ZERO after BeginFrame
    // shows that none ran.
    device_->SetRenderState(plat::D3DRS_DESTBLEND, plat::D3DBLEND_ZERO);
    const plat::DWORD before = plat::timeGetTime();
    g_GraSystem.BeginFrame();  // still lost: returns at once, nothing reset
    EXPECT_TRUE(g_GraSystem.IsDeviceLost());
    EXPECT_EQ(plat::timeGetTime(), before);
    EXPECT_EQ(State(plat::D3DRS_DESTBLEND), plat::D3DBLEND_ZERO);

    // Direct3D 9 accepts a Reset only once the lost device reports that it is ready for one, which
    // this state stands for.
    plat::D3DTestSetDeviceState(device_, plat::D3DTestDeviceState::NotReset);
    g_GraSystem.BeginFrame();
    EXPECT_FALSE(g_GraSystem.IsDeviceLost());
    EXPECT_EQ(plat::timeGetTime(), before + 100) << "the reset is followed by the 100 ms pause";
    EXPECT_EQ(State(plat::D3DRS_DESTBLEND), plat::D3DBLEND_INVSRCALPHA) << "states set again";
    EXPECT_EQ(device_->TestCooperativeLevel(), plat::D3D_OK);

    // Read beforehand, so presents from the earlier frames do not matter.
    const int presents = plat::D3DTestPresentCount(device_);
    g_GraSystem.EndFrame();
    EXPECT_EQ(plat::D3DTestPresentCount(device_), presents + 1);
}

TEST_F(DeviceTest, PresentFailingWithNotResetResetsAtTheFrameEnd) {
    Create();
    g_GraSystem.BeginFrame();
    plat::D3DTestSetDeviceState(device_, plat::D3DTestDeviceState::NotReset);
    // Another marker that only setting the states again can undo.
    device_->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_CW);
    const plat::DWORD before = plat::timeGetTime();
    g_GraSystem.EndFrame();
    EXPECT_FALSE(g_GraSystem.IsDeviceLost());
    EXPECT_EQ(State(plat::D3DRS_CULLMODE), plat::D3DCULL_NONE) << "reset and states set again";
    EXPECT_EQ(plat::timeGetTime(), before) << "no pause at this end";
}

TEST_F(DeviceTest, DeviceThatRecoversByItselfRunsFramesAgain) {
    Create();
    g_GraSystem.BeginFrame();
    // The device goes from Lost straight to Working without ever asking for a reset, so BeginFrame
    // has to clear the flag on a good poll as well.
    plat::D3DTestSetDeviceState(device_, plat::D3DTestDeviceState::Lost);
    g_GraSystem.EndFrame();
    ASSERT_TRUE(g_GraSystem.IsDeviceLost());
    plat::D3DTestSetDeviceState(device_, plat::D3DTestDeviceState::Working);
    g_GraSystem.BeginFrame();
    EXPECT_FALSE(g_GraSystem.IsDeviceLost());
}

TEST_F(DeviceTest, ReportErrorLogsOneLineAndShowsNothing) {
    ::testing::internal::CaptureStderr();
    // No device was created, so reporting has to work without one, as it must when creation fails.
    // The caption comes after the text here but before it in the log.
    g_GraSystem.ReportError(nullptr, "text", "caption", plat::MB_ICONERROR);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("caption: text"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty());
}

}  // namespace
