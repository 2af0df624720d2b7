// The end-to-end harness: starts the program headless in a temporary program folder filled from
// a fixture folder, runs main-loop passes on a manual clock, posts window messages, reads the
// back buffer, and finishes with the shut-down. Later screen tests use it the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/win_control.h"
#include "system/main/stage.h"

struct HarnessOptions {
    std::string fixtureFolder;  // copied into the program folder; empty for none
    // Plays the fixture folder itself, kept afterwards, in place of a temporary copy (for a
    // process that made its own copy, as the start-up benchmark's child does).
    bool inPlace = false;
    // The process is new and runs the program once, as the start-up benchmark's child does: the
    // services are as they were built before main, so they are not built again around the run.
    bool freshProcess = false;
    std::string commandLine;
    int desktopWidth = 1920;
    int desktopHeight = 1080;
    bool otherCopyRunning = false;
    uint32_t frameStepMs = 16;
    // The developer windows of the debug launch modes, as headless dialogs.
    bool headlessDialogs = false;
    // A real window on the display (and the device presenting into it) in place of headless;
    // input is still injected and the clock still manual. For measurements under Xvfb.
    bool window = false;
    // Screens put into the table after Init (not owned).
    std::vector<std::pair<int, RQStage*>> probes;
};

class Harness {
public:
    explicit Harness(HarnessOptions options);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // The start-up; true when the main loop is to run, else ExitCode() holds the result.
    bool Start();
    // Passes of the main loop, the clock advanced by the frame step before each; stops early
    // when the loop ends. Returns the passes run.
    int Run(int passes);
    // The shut-down (when the loop ran); the exit code.
    int Finish();
    int ExitCode() const { return exitCode_; }
    // True once a pass ended the main loop (the program asked to end).
    bool LoopEnded() const { return loopEnded_; }

    // Keys go through the input translation, so GetAsyncKeyState sees them held.
    void KeyDown(int vk);
    void KeyUp(int vk);

    // The player's input on the play screen, as posted window messages dispatched at once:
    // the title's new game (play requested, play state 0); a click on the message window after
    // a line once it has typed (true when it advanced) or at a key wait; a click on shown
    // choice k's button (true when the menu took it).
    void StartNewGame();
    bool Continue();
    bool Choose(int k);
    // Dispatches the waiting window messages without running a frame.
    void Dispatch();
    // A move to a client point, a press and a release there, dispatched.
    void ClickAt(int x, int y, int button = 1);
    // The same at the centre of widget id's hot spot; false when it has none.
    bool ClickWidget(int id, int button = 1);
    bool WidgetCentre(int id, int& x, int& y) const;
    // A key pressed and let go, dispatched.
    void Press(int vk);
    // A point of the message window's text, clear of the bar.
    static constexpr int kTextClickX = 640;
    static constexpr int kTextClickY = 640;
    // Button 1 left, 2 right, 3 middle, at a client point; the cursor moves there.
    void ButtonDown(int button, int x, int y);
    void ButtonUp(int button, int x, int y);
    void Move(int x, int y, bool leftHeld);
    void Wheel(int delta);
    void Close();
    void Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);

    // The back buffer as 0xAARRGGBB (alpha forced to 0xFF); false without a device.
    bool ReadBackBuffer(std::vector<uint32_t>& pixels);
    uint32_t Pixel(int x, int y);
    bool SavePng(const std::string& path);

    const std::string& Folder() const { return folder_; }
    std::string FilePath(const std::string& name) const { return folder_ + name; }
    std::vector<plat::RecordedMessageBox> MessageBoxes() const;
    // Diagnostic lines written so far (OutputDebugStringA and the services' stderr lines).
    std::vector<std::string> DiagnosticLines();
    plat::HWND Window() const;

    // Developer windows (with headlessDialogs): the newest dialog of a caption (CP932), a
    // control's text, input at client points delivered by the next passes, and the painted
    // client area as a PNG.
    plat::HWND FindDialog(const char* captionCp932) const;
    std::string DialogText(plat::HWND dialog, int control) const;
    void DialogClick(plat::HWND dialog, int x, int y);
    void DialogClickControl(plat::HWND dialog, int control);
    void DialogKeys(plat::HWND dialog, const std::string& digits);
    void DialogClose(plat::HWND dialog);
    bool SaveDialogPng(plat::HWND dialog, const std::string& path) const;

private:
    void ResetGlobals();

    HarnessOptions options_;
    std::string folder_;
    std::string logPath_;
    int savedStderr_ = -1;
    int lockFd_ = -1;
    bool started_ = false;
    bool running_ = false;
    bool finished_ = false;
    bool loopEnded_ = false;
    int exitCode_ = 0;
    std::vector<char> commandLine_;
};

// Fixture writers. Each writes into a folder (created when needed).
// UTF-8 text ("\n" lines) as the compilers read their sources: CP932 with CR LF. False when a
// character has no CP932 form or the file cannot be written.
bool WriteCp932Source(const std::string& path, std::string_view utf8);
// The smallest game the program starts on: compiled define data and scenario (UTF-8, "\n"
// lines; by default one label).
bool WriteMinimalGame(const std::string& folder, const std::string& scenarioUtf8 = "Label start\n");
// A PNG under folder + "cg/" + name + ".png": one background colour, and rectangles of their own
// colours (x, y, w, h, 0xAARRGGBB).
struct SheetRect {
    int x, y, w, h;
    uint32_t argb;
};
bool WriteSheet(const std::string& folder, const std::string& name, int width, int height,
                uint32_t background, const std::vector<SheetRect>& rects);
// "spMsgboxBase" and "spMsgbox" (1024x1074) with every rectangle the box uses in its own colour,
// the eleven strips included.
bool WriteMessageBoxSheets(const std::string& folder);
