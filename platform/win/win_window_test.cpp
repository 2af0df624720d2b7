/*
 * Drives the window layer through its Win32 calls, mostly headless with a scripted desktop,
 * pointer and mode list, so that exact coordinates can be expected. The lock and pointer tests
 * fork, because an instance lock conflicts only between processes and a switch to SDL's dummy
 * display should not leak into other tests. Parent and child keep in step through pipes or report
 * through the exit status, and children leave with _exit so they do not run the rest of the test
 * program. Where a test changes the scripted state midway, WinResetForTests comes first, since it
 * would undo the new settings.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <SDL.h>

#include "platform/core/program.h"
#include "platform/win/testing/win_test_fixture.h"

namespace plat {
namespace {

using WinWindow = HeadlessWindowTest;

// Follows one window through its life. Creation is refused twice for different reasons: first the
// class is unknown, later the class is right but a window already lives.
TEST_F(WinWindow, ClassesAndTheOneWindow) {
    WNDCLASSA wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Main";
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(CreateWindowExA(0, "Other", "t", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    HWND hwnd = CreateWindowExA(0, "Main", "t", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(CreateWindowExA(0, "Main", "t", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // Hidden until shown, so it cannot take the focus yet.
    SetFocus(hwnd);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(hwnd);
    EXPECT_EQ(GetActiveWindow(), hwnd);
    // Taking the focus away clears it at once, though the window stays visible.
    WinHeadlessSetFocus(false);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_TRUE(DestroyWindow(hwnd));
    // The handle died with the first call, so the second finds nothing to destroy.
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

// The default position centres 1280x720 on 1920x1080, which gives the corner (320, 180). The zero
// caption and frame metrics match a window rectangle that is just the client area.
TEST_F(WinWindow, PlacementCentresTheClientAreaAndReadsBack) {
    HWND hwnd = MakeWindow();
    RECT rect;
    ASSERT_TRUE(GetWindowRect(hwnd, &rect));
    EXPECT_EQ(rect.left, (1920 - 1280) / 2);
    EXPECT_EQ(rect.top, (1080 - 720) / 2);
    EXPECT_EQ(rect.right - rect.left, 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    SetWindowPos(hwnd, nullptr, -5, 40, 1280, 720, SWP_SHOWWINDOW);
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, -5);
    EXPECT_EQ(rect.top, 40);
    WinSetFullScreen(hwnd, true);
    // In full screen the call succeeds but moves nothing, so left is still -5 below and not 100.
    SetWindowPos(hwnd, nullptr, 100, 100, 1280, 720, SWP_SHOWWINDOW);
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, -5);
}

TEST_F(WinWindow, CursorMapsThroughTheLetterboxInFullScreen) {
    struct Case {
        int desktopW, desktopH;
        POINT desktop;
        POINT client;
    };
    // The picture is scaled by the smaller ratio and centred. On 1920x1200 the scale is 1.5 and
    // the picture 1080 high, leaving bars of 60: y 10 gives (10 - 60) / 1.5 = -33.3, rounded down
    // to -34. On 2560x1080 the side bars are 320 wide: x 2400 gives 2080 / 1.5 = 1386.7, so 1386.
    // Points on the bars fall outside the client area and are not clamped.
    const Case cases[] = {
        {1920, 1080, {0, 0}, {0, 0}},
        {1920, 1080, {1919, 1079}, {1279, 719}},
        {1920, 1080, {3, 3}, {2, 2}},
        {1920, 1200, {0, 60}, {0, 0}},
        {1920, 1200, {1919, 1139}, {1279, 719}},
        {1920, 1200, {0, 10}, {0, -34}},
        {2560, 1080, {320, 0}, {0, 0}},
        {2560, 1080, {2239, 1079}, {1279, 719}},
        {2560, 1080, {2400, 0}, {1386, 0}},
    };
    for (const Case& c : cases) {
        // Packs the point into one number for the failure message: (1919, 1139) shows as 19191139.
        SCOPED_TRACE(c.desktop.x * 10000 + c.desktop.y);
        // The reset removes the previous round's window, as only one may live, and puts the
        // desktop back to 1920x1080. It therefore has to come before the new desktop size is set.
        WinResetForTests();
        WinHeadlessSetDesktop(c.desktopW, c.desktopH);
        HWND hwnd = MakeWindow();
        ASSERT_TRUE(WinSetFullScreen(hwnd, true));
        WinHeadlessSetPointer(c.desktop.x, c.desktop.y);
        POINT p;
        ASSERT_TRUE(GetCursorPos(&p));
        ASSERT_TRUE(ScreenToClient(hwnd, &p));
        EXPECT_EQ(p.x, c.client.x);
        EXPECT_EQ(p.y, c.client.y);
    }
    // In a window it is only the client origin.
    WinResetForTests();
    // The window sits centred at (320, 180), so the desktop point (400, 200) becomes (80, 20).
    HWND hwnd = MakeWindow();
    POINT p{400, 200};
    ScreenToClient(hwnd, &p);
    EXPECT_EQ(p.x, 400 - 320);
    EXPECT_EQ(p.y, 200 - 180);
}

// The scripted list has 1280x720 only at 16 bits, so a 32-bit entry is added after the three given
// ones, at index 3.
TEST_F(WinWindow, ModeListAddsThePictureModeAndOnlyTests) {
    const DisplayModeEntry modes[] = {
        {1920, 1080, 32, 60}, {1280, 720, 16, 60}, {800, 600, 32, 60}};
    WinHeadlessSetModes(modes);
    std::vector<DEVMODEA> listed;
    DEVMODEA mode;
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i)
        listed.push_back(mode);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[3].dmPelsWidth, 1280u);
    EXPECT_EQ(listed[3].dmBitsPerPel, 32u);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_STREQ(mode.dmDeviceName, listed[0].dmDeviceName);
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    EXPECT_EQ(ChangeDisplaySettingsA(&listed[3], CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    // Trying the same mode out succeeds, but really switching to it is refused.
    EXPECT_EQ(ChangeDisplaySettingsA(&listed[3], CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    DEVMODEA odd = listed[0];
    // No listed mode is 1234 wide, so even the trial is turned down.
    odd.dmPelsWidth = 1234;
    EXPECT_NE(ChangeDisplaySettingsA(&odd, CDS_TEST), DISP_CHANGE_SUCCESSFUL);

    // The added entry has the desktop's depth: a 16-bit desktop shows no 32-bit picture.
    WinResetForTests();
    WinHeadlessSetDesktop(1920, 1080, 16);
    const DisplayModeEntry shallow[] = {{1920, 1080, 16, 60}};
    WinHeadlessSetModes(shallow);
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmBitsPerPel, 16u);
    // Index 0 is the one scripted mode and index 1 the added one; index 2 ends the list.
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 1, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmBitsPerPel, 16u);
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 2, &mode));

    // A desktop too small for the picture gets no added mode.
    WinResetForTests();
    // 1024x768 is narrower than the 1280 the picture needs, so the list ends after the scripted
    // entry.
    WinHeadlessSetDesktop(1024, 768);
    const DisplayModeEntry small[] = {{1024, 768, 32, 60}};
    WinHeadlessSetModes(small);
    EXPECT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 1, &mode));
}

TEST_F(WinWindow, MessageBoxesAreRecordedAndAnswerOk) {
    HWND hwnd = MakeWindow();
    // "ご注意" in CP932.
    const char caption[] = "\x82\xb2\x92\x8d\x88\xd3";
    EXPECT_EQ(MessageBoxA(hwnd, "line1\r\nline2", caption, MB_ICONWARNING), IDOK);
    // The recorded box answers IDOK even for MB_YESNO, which offers no OK button on a real
    // display. Code run headless has to cope with that answer.
    EXPECT_EQ(MessageBoxA(nullptr, "x", "SYSTEM", MB_YESNO), IDOK);
    const auto boxes = WinRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, hwnd);
    // Caption and text are recorded as the bytes passed in, still in CP932 and with "\r\n"
    // untouched.
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].text, "line1\r\nline2");
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING);
    EXPECT_EQ(boxes[1].owner, nullptr);
}

// The title ends in a space and a two-byte CP932 character. Each becomes one '_', hence the double
// underscore expected in the lock path.
TEST_F(WinWindow, SecondProcessFindsTheFirstThroughTheLock) {
    const char title[] = "Velmora lock test \x82\xb2";
    // Set before the fork, so the child inherits it and its window takes the lock although it is
    // headless.
    WinHeadlessUseInstanceLock(true);
    // This process checks only after the other copy runs: its own check would take the lock.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HWND hwnd = MakeWindow(title);
        char byte = hwnd != nullptr ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has made its window, and so until it has tried for the lock.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    HWND other = FindWindowA(title, title);
    EXPECT_NE(other, nullptr);
    // The handle stands only for "another copy runs"; it is not a window this process can use.
    EXPECT_FALSE(IsWindow(other));
    (void)!write(release[1], &byte, 1);
    int status = 0;
    // The child's end is what frees its lock, so the next check must wait for it.
    waitpid(child, &status, 0);
    // This check finds the lock free and takes it. MakeWindow below then meets a lock this process
    // already holds, which is no conflict.
    EXPECT_EQ(FindWindowA(title, title), nullptr);
    HWND mine = MakeWindow(title);
    EXPECT_EQ(FindWindowA(title, title), mine);
    const std::string path = WinInstanceLockPath(title);
    EXPECT_NE(path.find("Velmora_lock_test__.lock"), std::string::npos);
    DestroyWindow(mine);
    // Destroying the window does not give up the lock, so it is released here before its file is
    // removed.
    WinReleaseInstanceLocks();
    ::unlink(path.c_str());
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(WinWindow, TheWindowsHeadlessSwitchIsThePlatformsOne) {
    // Works only because no window is live. The switch goes back on before the test ends, and no
    // window is made while it is off.
    ASSERT_TRUE(WinSetHeadless(false));
    EXPECT_FALSE(IsHeadless());
    ASSERT_TRUE(WinSetHeadless(true));
    EXPECT_TRUE(IsHeadless());
    EXPECT_TRUE(WinIsHeadless());
}

// Two copies checking at the same moment: the check itself takes the lock, so exactly one
// finds no other copy, however their steps interleave.
TEST_F(WinWindow, TwoCopiesStartedTogetherLetExactlyOneRun) {
    const char title[] = "Velmora lock race";
    WinHeadlessUseInstanceLock(true);
    // The outcome depends on timing, so the race is repeated to give different interleavings a
    // chance.
    for (int round = 0; round < 20; ++round) {
        int go[2];
        int answers[2];
        int done[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(answers), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t children[2];
        for (pid_t& child : children) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                char byte = 0;
                (void)!read(go[0], &byte, 1);  // the barrier: both wait for the same write
                // 'r' means the child found no other copy and would run, 'w' that it found one.
                // The parent itself never checks: it would take the lock and both children would
                // answer 'w'.
                byte = FindWindowA(title, title) == nullptr ? 'r' : 'w';
                (void)!write(answers[1], &byte, 1);
                (void)!read(done[0], &byte, 1);  // hold what was taken until both answered
                _exit(0);
            }
        }
        const char both[2] = {1, 1};
        // Two bytes, one for each child, since each reads a single byte from the shared pipe.
        ASSERT_EQ(write(go[1], both, 2), 2);
        int running = 0;
        for (int i = 0; i < 2; ++i) {
            char byte = 0;
            ASSERT_EQ(read(answers[0], &byte, 1), 1);
            running += byte == 'r' ? 1 : 0;
        }
        EXPECT_EQ(running, 1) << "round " << round;
        ASSERT_EQ(write(done[1], both, 2), 2);
        // Both children must be gone before the next round. One still holding the lock would make
        // both new children answer 'w', and the count would be 0.
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
        }
        for (int fd : {go[0], go[1], answers[0], answers[1], done[0], done[1]})
            close(fd);
    }
    ::unlink(WinInstanceLockPath(title).c_str());
}

// On a real display the pointer is where the window's own mouse events put it: SDL's desktop
// pointer, which the dummy display leaves at (0,0) as injected input leaves it on X11, is not
// consulted once an event has come.
TEST_F(WinWindow, ThePointerFollowsTheWindowsMouseEvents) {
    // The child keeps the driver setting and the switch away from headless mode to itself. A
    // failed expectation there would not reach the parent, so misses are counted and returned as
    // the exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!WinSetHeadless(false)) {
            _exit(2);
        }
        HWND hwnd = MakeWindow("Velmora pointer test");
        // SDL numbers its windows from 1, so this is the window just made, provided no SDL window
        // was created earlier in the process.
        SDL_Window* window = SDL_GetWindowFromID(1);
        if (hwnd == nullptr || window == nullptr) {
            _exit(3);
        }
        int failures = 0;
        const int points[][2] = {{300, 200}, {5, 700}};
        for (const auto& at : points) {
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = SDL_GetWindowID(window);
            e.motion.x = at[0];
            e.motion.y = at[1];
            SDL_PushEvent(&e);
            // The pushed event takes effect only when the queue is pumped, so this has to come
            // before the pointer is read.
            Pump();
            POINT p{};
            GetCursorPos(&p);
            // Motion events carry client coordinates, while GetCursorPos answers in desktop ones.
            // Converting back must give exactly the numbers pushed, wherever the window was
            // placed.
            ScreenToClient(hwnd, &p);
            failures += p.x == at[0] && p.y == at[1] ? 0 : 1;
        }
        DestroyWindow(hwnd);
        ::unlink(WinInstanceLockPath("Velmora pointer test").c_str());
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a point missed; 2, 3: no dummy display";
}

}  // namespace
}  // namespace plat
