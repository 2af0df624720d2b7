/*
 * Starts, steps and ends the real program inside a test process, with clock, desktop, pointer and
 * input under the test's control. The constructor prepares the folder, the stderr log and the
 * platform switches; Start() launches the program and puts the probes in; Run() moves the clock
 * and makes one main loop pass at a time; Finish() ends the program once. Input helpers post
 * messages that wait for a later pass, except for the click and press helpers that dispatch them
 * at once. The free functions at the end write the images, texts and compiled data that a test
 * game needs.
 */
#include "tests/harness/harness.h"

#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_other_effect.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/mm_timer.h"
#include "platform/core/program.h"
#include "platform/d3d/d3d_control.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/entry/services.h"
#include "system/entry/win_main.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kClockStart = 50000;

// mkdtemp replaces the six X characters in place, so the pattern has to be a writable string. The
// result ends in a slash, as the other paths here are built by concatenation; it is empty when no
// folder could be made.
std::string MakeTempFolder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern + "/";
}

}  // namespace

Harness::Harness(HarnessOptions options) : options_(std::move(options)) {
    if (options_.inPlace) {
        // Made absolute so that a later change of the working directory does not move it.
        folder_ = fs::absolute(options_.fixtureFolder).string();
        if (folder_.empty() || folder_.back() != '/') {
            folder_ += '/';
        }
    } else {
        folder_ = MakeTempFolder("velmora_e2e");
    }
    if (!options_.inPlace && !options_.fixtureFolder.empty()) {
        std::error_code ec;
        // A copy error goes into ec and does not throw; the lack of data then shows when the
        // program starts.
        fs::copy(options_.fixtureFolder, folder_, fs::copy_options::recursive, ec);
    }
    logPath_ = folder_ + ".diagnostics.log";
    // Text still buffered belongs to the old stderr, so it is written out before descriptor 2 is
    // turned to the log.
    std::fflush(stderr);
    // Keeps the original stderr open, so that the destructor can put it back.
    savedStderr_ = ::dup(2);
    const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log >= 0) {
        ::dup2(log, 2);
        ::close(log);
    }
    // With freshProcess set, the globals are left just as the process start made them.
    if (!options_.freshProcess) {
        ResetGlobals();
    }
    plat::WinSetHeadless(!options_.window);
    plat::InstallManualClock(kClockStart);
    // The sound device plays on the manual clock: streams refill, fades end and one-shot sounds
    // stop as virtual time passes.
    plat::DsRequestSink(plat::DsSinkKind::Offline);
    plat::DsSetFollowClock(true);
    plat::D3DSetHeadlessPacing(false);
    plat::SetProgramFolder(folder_);
    plat::WinHeadlessSetDesktop(options_.desktopWidth, options_.desktopHeight);
    if (options_.otherCopyRunning) {
        // Another copy holds the single-instance lock of the title: lock files live in the
        // temporary folder, and the harness holds the lock itself.
        ::setenv("XDG_RUNTIME_DIR", folder_.substr(0, folder_.size() - 1).c_str(), 1);
        plat::WinHeadlessUseInstanceLock(true);
        // An flock lock belongs to the open file description, so a second open of this path finds
        // the lock taken even within the same process.
        lockFd_ = ::open(plat::WinInstanceLockPath(g_SysMain.GetTitle()).c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ >= 0) {
            ::flock(lockFd_, LOCK_EX | LOCK_NB);
        }
    }
}

// Takes things down in the reverse sense of the constructor. The program is ended first, while
// clock, folder and globals are still in place, and the folder goes last because the log lies in
// it.
Harness::~Harness() {
    if (running_ && !finished_) {
        Finish();
    }
    if (!options_.freshProcess) {
        ResetGlobals();
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
    plat::DsSetFollowClock(false);
    plat::DsRequestSink(plat::DsSinkKind::Auto);
    plat::RemoveManualClock();
    plat::SetProgramFolder("");
    // Sends what is still buffered to the log before descriptor 2 points at the original stderr
    // again.
    std::fflush(stderr);
    if (savedStderr_ >= 0) {
        ::dup2(savedStderr_, 2);
        ::close(savedStderr_);
    }
    std::error_code ec;
    // An in-place run works in the caller's own folder, so only the log is deleted there.
    if (options_.inPlace) {
        fs::remove(logPath_, ec);
    } else {
        fs::remove_all(folder_, ec);
    }
}

// Runs before and after each Harness that is not freshProcess, so state passes neither in from an
// earlier test nor out to the next.
void Harness::ResetGlobals() {
    ResetServices();
    plat::WinResetForTests();
    plat::WinClearRecordedMessageBoxes();
}

bool Harness::Start() {
    started_ = true;
    // StartProgram gets a writable, null-terminated buffer. It is a member, so the pointer stays
    // valid after Start() has returned.
    commandLine_.assign(options_.commandLine.begin(), options_.commandLine.end());
    commandLine_.push_back('\0');
    plat::WinSetHeadlessDialogs(options_.headlessDialogs);
    // StartProgram runs Init, which builds the table; the probes go in right after it, before
    // the first frame, through the test-only setter.
    exitCode_ = StartProgram(nullptr, nullptr, commandLine_.data(), plat::SW_SHOWDEFAULT);
    // Any value other than kProgramContinues is the exit code of a start that was refused.
    // running_ then stays false, so Run() makes no pass and Finish() returns this code without
    // calling EndProgram.
    if (exitCode_ != kProgramContinues) {
        return false;
    }
    for (const auto& [index, stage] : options_.probes) {
        g_SysMain.SetStage(index, stage);
        // A null entry is allowed and puts an empty slot into the table. Probes get their Init
        // here because they arrive after the program's own Init.
        if (stage != nullptr) {
            stage->Init();
        }
    }
    running_ = true;
    return true;
}

// Returns the number of passes made. The pass that ends the loop is counted too, so Run(5) after a
// close may return less than 5, and later calls return 0.
int Harness::Run(int passes) {
    int done = 0;
    while (running_ && !loopEnded_ && done < passes) {
        // Timers fire as the clock passes their deadlines, so a headless run streams music too.
        plat::AdvanceManualClockAndTimers(options_.frameStepMs);
        ++done;
        if (!RunMainLoopPass()) {
            loopEnded_ = true;
            break;
        }
    }
    return done;
}

// Ends the program at most once; a second call gives the stored exit code again. This lets a test
// call it and the destructor find nothing left to do.
int Harness::Finish() {
    if (running_ && !finished_) {
        finished_ = true;
        exitCode_ = EndProgram();
    }
    return exitCode_;
}

plat::HWND Harness::Window() const {
    return g_SysMain.GetWindowHandle();
}

// Only queues the message; it takes effect in the next pass or Dispatch().
void Harness::Post(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    plat::PostMessageA(Window(), message, wParam, lParam);
}

// Through the input translation, so the key state that GetAsyncKeyState reads follows too.
void Harness::KeyDown(int vk) {
    plat::WinInjectInput(plat::KeyEventForVirtualKey(vk, true));
}
void Harness::KeyUp(int vk) {
    plat::WinInjectInput(plat::KeyEventForVirtualKey(vk, false));
}

// The title's new game.
void Harness::StartNewGame() {
    g_SysMessage.ClearBacklog();
    g_SysSave.ResetCurrent();
    g_SceMain.Rewind();
    // This switch is not immediate, so the caller has to run passes before the play screen is the
    // current one.
    g_SysMain.RequestStage(STAGE_PLAY, STAGE_TITLE, false);
    if (RQStage* play = g_SysMain.GetStage(STAGE_PLAY)) {
        play->SetPlayState(0);
    }
}

// A left click on the message window away from its bar: the advance after a line once it has
// typed (true when it advanced), or the end of a key wait.
bool Harness::Continue() {
    RQStage* play = g_SysMain.GetStage(STAGE_PLAY);
    if (play == nullptr) {
        return false;
    }
    const int32_t mode = play->GetPlayMode();
    if (mode == PLAYMODE_TEXT_WAIT && g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) {
        return false;  // the click would only complete the typing
    }
    if (mode != PLAYMODE_TEXT_WAIT && mode != PLAYMODE_KEY_WAIT) {
        return false;
    }
    // ClickAt dispatches its messages before it returns, so the play mode can be compared on the
    // next line without running a pass.
    ClickAt(kTextClickX, kTextClickY);
    return play->GetPlayMode() != mode;
}

// A left click on the button of shown choice k; true when the menu took it.
bool Harness::Choose(int k) {
    RQStage* play = g_SysMain.GetStage(STAGE_PLAY);
    // k counts the choices on show from 0, so a value equal to the count is already out of range.
    if (play == nullptr || k < 0 || k >= g_SysSelect.GetShownCount()) {
        return false;
    }
    const int32_t mode = play->GetPlayMode();
    if (!ClickWidget(CHOICE_BUTTON_FIRST + k)) {
        return false;
    }
    return play->GetPlayMode() != mode;
}

// Delivers the waiting messages without moving the clock or running a pass of the main loop.
void Harness::Dispatch() {
    plat::MSG msg;
    while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
        plat::TranslateMessage(&msg);
        plat::DispatchMessageA(&msg);
    }
}

// The pointer arrives first, as it does on a real screen, so the hover follows it.
void Harness::ClickAt(int x, int y, int button) {
    Move(x, y, false);
    ButtonDown(button, x, y);
    ButtonUp(button, x, y);
    Dispatch();
}

bool Harness::WidgetCentre(int id, int& x, int& y) const {
    const HotSpot* spot = g_InputControl.GetHotSpot(id);
    // A disabled or empty hot spot cannot be clicked; x and y are left untouched in that case.
    if (spot == nullptr || spot->enabled == 0 || spot->width <= 0 || spot->height <= 0) {
        return false;
    }
    // For a button at (20, 20) of size 40 by 20 this gives the point (40, 30).
    x = spot->x + spot->width / 2;
    y = spot->y + spot->height / 2;
    return true;
}

bool Harness::ClickWidget(int id, int button) {
    int x = 0;
    int y = 0;
    if (!WidgetCentre(id, x, y)) {
        return false;
    }
    ClickAt(x, y, button);
    return true;
}

void Harness::Press(int vk) {
    KeyDown(vk);
    KeyUp(vk);
    Dispatch();
}

namespace {

// Moves the pointer itself, since code that asks for the cursor position does not see the
// coordinates in a message. The pointer lives in screen coordinates, hence the conversion from the
// client area.
void MovePointer(plat::HWND window, int x, int y) {
    plat::POINT p{x, y};
    plat::ClientToScreen(window, &p);
    plat::WinHeadlessSetPointer(p.x, p.y);
}

}  // namespace

void Harness::ButtonDown(int button, int x, int y) {
    MovePointer(Window(), x, y);
    // 1 is the left button and 2 the right one; any other number counts as the middle button.
    const plat::UINT msg = button == 1   ? plat::WM_LBUTTONDOWN
                           : button == 2 ? plat::WM_RBUTTONDOWN
                                         : plat::WM_MBUTTONDOWN;
    Post(msg, button == 1 ? plat::MK_LBUTTON : 0, plat::MAKELPARAM(x, y));
}

void Harness::ButtonUp(int button, int x, int y) {
    MovePointer(Window(), x, y);
    const plat::UINT msg = button == 1   ? plat::WM_LBUTTONUP
                           : button == 2 ? plat::WM_RBUTTONUP
                                         : plat::WM_MBUTTONUP;
    Post(msg, 0, plat::MAKELPARAM(x, y));
}

void Harness::Move(int x, int y, bool leftHeld) {
    MovePointer(Window(), x, y);
    Post(plat::WM_MOUSEMOVE, leftHeld ? plat::MK_LBUTTON : 0, plat::MAKELPARAM(x, y));
}

void Harness::Wheel(int delta) {
    // The delta travels as a signed 16-bit value in the high word. Going through uint16_t turns
    // -120 into 0xFF88 and the message value into 0xFF880000, with no sign bits spilling over; 120
    // gives 0x00780000.
    Post(plat::WM_MOUSEWHEEL,
         static_cast<plat::WPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16), 0);
}

void Harness::Close() {
    Post(plat::WM_CLOSE, 0, 0);
}

// Copies the back buffer into pixels row by row, 1280 by 720. Returns false when there is no
// device or a step fails, and pixels then keeps its old content.
bool Harness::ReadBackBuffer(std::vector<uint32_t>& pixels) {
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    if (device == nullptr) {
        return false;
    }
    plat::IDirect3DSurface9* back = nullptr;
    if (device->GetBackBuffer(0, 0, plat::D3DBACKBUFFER_TYPE_MONO, &back) != plat::D3D_OK) {
        return false;
    }
    plat::IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system memory surface of the same size and format as its source.
    bool ok = device->CreateOffscreenPlainSurface(1280, 720, plat::D3DFMT_X8R8G8B8,
                                                  plat::D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr) == plat::D3D_OK &&
              device->GetRenderTargetData(back, copy) == plat::D3D_OK;
    if (ok) {
        plat::D3DLOCKED_RECT locked{};
        ok = copy->LockRect(&locked, nullptr, 0) == plat::D3D_OK;
        if (ok) {
            pixels.resize(1280 * 720);
            for (int y = 0; y < 720; ++y) {
                // Pitch is the length of a row in bytes and may exceed 1280 * 4, so rows are found
                // by byte offset and not by counting pixels.
                const auto* row = reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (int x = 0; x < 1280; ++x) {
                    // The top byte of an X8R8G8B8 pixel has no defined value, so it is set to 0xFF
                    // to make whole colours comparable.
                    pixels[static_cast<size_t>(y) * 1280 + x] = row[x] | 0xFF000000u;
                }
            }
            copy->UnlockRect();
        }
    }
    if (copy != nullptr) {
        copy->Release();
    }
    // GetBackBuffer has added a reference, which has to be given back whether or not the copy
    // worked.
    back->Release();
    return ok;
}

uint32_t Harness::Pixel(int x, int y) {
    std::vector<uint32_t> pixels;
    // 0 cannot be mistaken for a black pixel, which reads 0xFF000000. Each call copies the whole
    // frame, so a test that needs many pixels does better with ReadBackBuffer.
    if (!ReadBackBuffer(pixels) || x < 0 || y < 0 || x >= 1280 || y >= 720) {
        return 0;
    }
    return pixels[static_cast<size_t>(y) * 1280 + x];
}

plat::HWND Harness::FindDialog(const char* captionCp932) const {
    return plat::WinFindDialog(captionCp932);
}

std::string Harness::DialogText(plat::HWND dialog, int control) const {
    char text[1024];
    plat::GetDlgItemTextA(dialog, control, text, sizeof text);
    return text;
}

void Harness::DialogClick(plat::HWND dialog, int x, int y) {
    plat::WinDialogInjectClick(dialog, x, y);
}

void Harness::DialogClickControl(plat::HWND dialog, int control) {
    plat::RECT r;
    plat::RECT d;
    plat::GetWindowRect(plat::GetDlgItem(dialog, control), &r);
    plat::GetWindowRect(dialog, &d);
    // Takes the middle of the control relative to the corner of the dialog: a control from 110 to
    // 150 in a dialog that starts at 100 is clicked at 30.
    DialogClick(dialog, (r.left + r.right) / 2 - d.left, (r.top + r.bottom) / 2 - d.top);
}

void Harness::DialogKeys(plat::HWND dialog, const std::string& digits) {
    for (char c : digits) {
        // The virtual key codes of the digits equal their ASCII codes, so they pass through as
        // they are. The code of the minus sign would mean the Insert key, so it is mapped to the
        // keypad's minus.
        plat::WinDialogInjectKey(dialog, c == '-' ? plat::VK_SUBTRACT : c);
    }
}

void Harness::DialogClose(plat::HWND dialog) {
    plat::WinDialogInjectClose(dialog);
}

bool Harness::SaveDialogPng(plat::HWND dialog, const std::string& path) const {
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = plat::WinDialogPixels(dialog, &width, &height);
    if (pixels.empty()) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    // A 0xAARRGGBB value lies in memory as blue, green, red, alpha on a little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

bool Harness::SavePng(const std::string& path) {
    std::vector<uint32_t> pixels;
    if (!ReadBackBuffer(pixels)) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 1280;
    image.height = 720;
    image.format = PNG_FORMAT_BGRA;
    // The stride of 0 tells libpng that the rows follow each other without gaps. The result is
    // nonzero on success.
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

std::vector<plat::RecordedMessageBox> Harness::MessageBoxes() const {
    return plat::WinRecordedMessageBoxes();
}

std::vector<std::string> Harness::DiagnosticLines() {
    // The program writes through the same stderr buffer, so it is flushed first or the newest
    // lines would be missing. The file is read from its beginning each time.
    std::fflush(stderr);
    std::ifstream in(logPath_);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

bool WriteSheet(const std::string& folder, const std::string& name, int width, int height,
                uint32_t background, const std::vector<SheetRect>& rects) {
    std::error_code ec;
    fs::create_directories(folder + "cg", ec);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, background);
    // Rectangles are painted in order, so a later one covers an earlier one where they overlap.
    for (const SheetRect& r : rects) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, height); ++y) {
            // Parts outside the sheet are cut off: x = -5 with a width of 20 paints columns 0 to
            // 14.
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, width); ++x) {
                pixels[static_cast<size_t>(y) * width + x] = r.argb;
            }
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    const std::string path = folder + "cg/" + name + ".png";
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

bool WriteMessageBoxSheets(const std::string& folder) {
    std::vector<SheetRect> rects = {
        {2, 2, 640, 330, 0xFF204060},      // panel
        {2, 334, 280, 100, 0xFF00C000},    // Yes
        {284, 334, 280, 100, 0xFFC00000},  // No
        {2, 436, 280, 100, 0xFF80FF80},    // Yes hover (below)
        {284, 436, 280, 100, 0xFFFF8080},  // No hover
    };
    for (int type = 0; type <= 10; ++type) {
        // One strip per box type, two to a row. Type 5 lands at x = 1 * 511 + 2 = 513 and y = 2 *
        // 57 + 734 = 848 with the colour 0x606060. Type 10 ends at 1019 + 55 = 1074, exactly the
        // height of the sheet, so a further row would need a taller one.
        rects.push_back({(type % 2) * 511 + 2, (type / 2) * 57 + 734, 509, 55,
                         0xFF000000u | static_cast<uint32_t>(0x101010 * (type + 1))});
    }
    return WriteSheet(folder, "spMsgboxBase", 1280, 720, 0xFF303030, {}) &&
           WriteSheet(folder, "spMsgbox", 1024, 1074, 0xFF808080, rects);
}

bool WriteCp932Source(const std::string& path, std::string_view utf8) {
    std::string crlf;
    crlf.reserve(utf8.size() + utf8.size() / 16);
    for (char c : utf8) {
        if (c == '\n') {
            // The input is expected with bare line feeds; text that already has CRLF would end up
            // with two carriage returns.
            crlf += '\r';
        }
        crlf += c;
    }
    std::string cp932;
    // Converts before the file is opened, so text with a character that CP932 lacks leaves no file
    // behind.
    if (!plat::Utf8ToCp932(crlf, cp932)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out << cp932;
    // Flushes first, so that a write error still shows in the result.
    return static_cast<bool>(out.flush());
}

// Writes the define and scenario sources into the folder, which must end in a slash, and compiles
// both. It uses the global scenario objects and changes the working directory meanwhile, so it
// must not run beside a started program.
bool WriteMinimalGame(const std::string& folder, const std::string& scenarioUtf8) {
    std::error_code ec;
    fs::create_directories(folder + "cg", ec);
    const fs::path define = fs::path(VELMORA_SOURCE_DIR) / "scenario" / "define" / "testing" /
                            "every_keyword_define.utf8.txt";
    std::ifstream master(define, std::ios::binary);
    if (!master.is_open()) {
        return false;
    }
    const std::string defineUtf8((std::istreambuf_iterator<char>(master)),
                                 std::istreambuf_iterator<char>());
    if (!WriteCp932Source(folder + "mira_define.txt", defineUtf8) ||
        !WriteCp932Source(folder + "mira_sce.txt", scenarioUtf8)) {
        return false;
    }
    char cwd[4096] = {};
    // The old working directory is kept, and both it and the program folder are put back after
    // compiling, whether that worked or not.
    if (::getcwd(cwd, sizeof(cwd)) == nullptr || ::chdir(folder.c_str()) != 0) {
        return false;
    }
    plat::SetProgramFolder(folder);
    // The define data comes before the scenario, and && stops at the first step that fails.
    const bool ok = g_SceSystem.LoadOrCompile("mira_define", 4) == 0 &&
                    !g_SceSystem.CompileFailed() && g_SceMain.LoadOrCompile("mira_sce", 2) == 0 &&
                    !g_SceMain.CompileFailed();
    plat::SetProgramFolder("");
    ::chdir(cwd);
    return ok && fs::exists(folder + "mira_sce.dat") && fs::exists(folder + "mira_define.dat");
}
