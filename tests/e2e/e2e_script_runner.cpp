/*
 * Turns a text script into a list of checked steps and plays them one by one on a harness. Parse
 * matches each line against the table of step words, converts its operands and stops at the first
 * bad line, so playing can rely on operand counts and on the ranges checked there. Player then
 * owns the harness for one run: it starts the program, carries out steps until one fails, ends the
 * program and copies the played folder out. The program may end by itself in the middle of a
 * script, so the player tracks whether it still runs; from then on a file check is the one step
 * that can pass.
 */
#include "tests/e2e/e2e_script_runner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// A new step needs an entry here, a row in kForms and a case in Player::Do; Parse needs a case of
// its own unless the operands are plain numbers.
enum class Op {
    Frames,
    Click,
    RClick,
    Key,
    Move,
    Wheel,
    Hold,
    Release,
    Shot,
    ExpectStage,
    ExpectFile,
    ExpectPixel,
};

// A checked line, ready to play. Its line number is kept for failure reports and for the afterStep
// callback.
struct Step {
    Op op;
    int line;
    // For expect-pixel these are x, y, the colour and the tolerance, the last one present even
    // when the script leaves it out.
    std::vector<int64_t> n;  // numbers (a key's virtual-key code as n[0])
    std::string text;        // file name
};

// The operand limits leave out the step word itself.
struct Form {
    const char* name;
    Op op;
    int minArgs;
    int maxArgs;
};

// Parse looks words up here exactly, case included, and WordOf reads the table the other way
// round.
constexpr Form kForms[] = {
    {"frames", Op::Frames, 1, 1},
    {"click", Op::Click, 2, 2},
    {"rclick", Op::RClick, 2, 2},
    {"key", Op::Key, 1, 1},
    {"move", Op::Move, 2, 2},
    {"wheel", Op::Wheel, 1, 1},
    {"hold", Op::Hold, 1, 1},
    {"release", Op::Release, 1, 1},
    {"shot", Op::Shot, 1, 1},
    {"expect-stage", Op::ExpectStage, 1, 1},
    {"expect-file", Op::ExpectFile, 2, 2},
    {"expect-pixel", Op::ExpectPixel, 3, 4},
};

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold for non-ASCII bytes.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The whole word has to be a number. "12x" stops before the end, "ten" does not convert and a
// value beyond 64 bits sets an error, so they give nullopt. A leading '+' or a "0x" prefix is
// refused as well.
std::optional<int64_t> Number(const std::string& word, int base = 10) {
    int64_t v = 0;
    const char* end = word.data() + word.size();
    const auto [p, ec] = std::from_chars(word.data(), end, v, base);
    if (ec != std::errc() || p != end || word.empty()) {
        return std::nullopt;
    }
    return v;
}

// A key name as a virtual-key code; nullopt for an unknown name.
std::optional<int64_t> KeyCode(const std::string& name) {
    const std::string k = Lower(name);
    // Virtual-key codes of letters and digits equal their upper-case ASCII codes, so "a" gives 65.
    // A lone "f" is taken here as the letter, before the function keys are tried.
    if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) {
        return std::toupper(static_cast<unsigned char>(k[0]));
    }
    struct Named {
        const char* name;
        int vk;
    };
    static constexpr Named kNamed[] = {
        {"esc", 0x1B},      {"enter", 0x0D}, {"space", 0x20}, {"up", 0x26},
        {"down", 0x28},     {"left", 0x25},  {"right", 0x27}, {"pageup", 0x21},
        {"pagedown", 0x22}, {"ctrl", 0x11},  {"alt", 0x12},   {"shift", 0x10},
    };
    for (const Named& n : kNamed) {
        if (k == n.name) {
            return n.vk;
        }
    }
    // F1 to F12 have consecutive codes from 0x70: "f5" gives 0x70 + 5 - 1 = 0x74. "f13" falls
    // through and ends as an unknown key.
    if (k.size() >= 2 && k[0] == 'f') {
        const auto f = Number(k.substr(1));
        if (f && *f >= 1 && *f <= 12) {
            return 0x70 + *f - 1;
        }
    }
    // A raw decimal code for keys without a name here: "vk65" is the same key as "a".
    if (k.size() > 2 && k.starts_with("vk")) {
        const auto v = Number(k.substr(2));
        if (v && *v >= 1 && *v <= 254) {
            return *v;
        }
    }
    return std::nullopt;
}

// The script's steps, or the first malformed line on `report`.
bool Parse(const std::string& text, std::vector<Step>& steps, std::ostream& report) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so reported numbers match those in a text editor.
        ++number;
        // getline leaves the '\r' of a CRLF file in place; it is dropped so that it does not end
        // up in a report.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        // A '#' marks a comment just at the start of the first word; later in a line it is part of
        // an operand.
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        // Returns false so that a caller can report and leave Parse in one statement.
        auto fail = [&](const std::string& what) {
            report << "line " << number << ": " << what << ": " << line << "\n";
            return false;
        };
        const Form* form = nullptr;
        for (const Form& f : kForms) {
            if (w[0] == f.name) {
                form = &f;
            }
        }
        if (form == nullptr) {
            return fail("unknown step '" + w[0] + "'");
        }
        const int args = static_cast<int>(w.size()) - 1;
        // Has to come before the switch, which indexes the operands without checking how many
        // there are.
        if (args < form->minArgs || args > form->maxArgs) {
            return fail("wrong number of operands");
        }
        Step s{form->op, number, {}, {}};
        switch (form->op) {
            case Op::Key:
            case Op::Hold:
            case Op::Release: {
                const auto vk = KeyCode(w[1]);
                if (!vk) {
                    return fail("unknown key '" + w[1] + "'");
                }
                s.n.push_back(*vk);
                break;
            }
            case Op::Shot:
                // Without a '/', the picture stays directly in the output folder.
                if (w[1].find('/') != std::string::npos || !w[1].ends_with(".png")) {
                    return fail("a shot is a file name ending in .png, without folders");
                }
                s.text = w[1];
                break;
            case Op::ExpectFile: {
                const auto bytes = Number(w[2]);
                if (!bytes || *bytes < 0) {
                    return fail("bad byte count '" + w[2] + "'");
                }
                s.text = w[1];
                s.n.push_back(*bytes);
                break;
            }
            case Op::ExpectPixel: {
                const auto x = Number(w[1]);
                const auto y = Number(w[2]);
                // The length is checked apart from the conversion, since "12345" is a valid
                // hexadecimal number but not a full RRGGBB.
                const auto rgb = w[3].size() == 6 ? Number(w[3], 16) : std::nullopt;
                // A missing tolerance becomes 0, an exact match; one that is present but
                // unreadable stays empty and fails the test below.
                const auto tolerance = args == 4 ? Number(w[4]) : std::optional<int64_t>(0);
                if (!x || !y || !rgb || !tolerance || *x < 0 || *x >= 1280 || *y < 0 || *y >= 720 ||
                    *tolerance < 0 || *tolerance > 255) {
                    return fail("expect-pixel takes X Y RRGGBB [tolerance] inside 1280x720");
                }
                s.n = {*x, *y, *rgb, *tolerance};
                break;
            }
            // The remaining forms take plain numbers: they are converted first, then checked by
            // the range of their own step.
            default:
                for (int i = 1; i <= args; ++i) {
                    const auto v = Number(w[static_cast<size_t>(i)]);
                    if (!v) {
                        return fail("bad number '" + w[static_cast<size_t>(i)] + "'");
                    }
                    s.n.push_back(*v);
                }
                if (form->op == Op::Frames && (s.n[0] < 0 || s.n[0] > 1000000)) {
                    return fail("frames takes 0-1000000");
                }
                if ((form->op == Op::Click || form->op == Op::RClick || form->op == Op::Move) &&
                    (s.n[0] < 0 || s.n[0] >= 1280 || s.n[1] < 0 || s.n[1] >= 720)) {
                    return fail("the point lies outside the 1280x720 screen");
                }
                // Do multiplies notches by 120: 273 * 120 = 32760 still fits a signed 16-bit wheel
                // delta, 274 * 120 = 32880 does not.
                if (form->op == Op::Wheel && (s.n[0] < -273 || s.n[0] > 273)) {
                    return fail("wheel takes -273 to 273 notches");
                }
                break;
        }
        steps.push_back(std::move(s));
    }
    return true;
}

// Six digits with leading zeros, as a script writes a colour. The mask drops the alpha, so the
// text and its terminator take 7 of the 8 bytes.
std::string Hex(uint32_t rgb) {
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), "%06X", rgb & 0xFFFFFFu);
    return buffer;
}

// The view points into the static table and stays valid after the call.
std::string_view WordOf(Op op) {
    for (const Form& f : kForms) {
        if (f.op == op) {
            return f.name;
        }
    }
    return {};
}

// One play of a script. It holds references to the run and the report, so both have to outlive it,
// and it owns the harness, whose folder stays readable after the program has ended.
class Player {
public:
    Player(const ScriptRun& run, std::ostream& report) : run_(run), report_(report) {
        HarnessOptions options;
        options.fixtureFolder = run.gameFolder;
        options.commandLine = run.commandLine;
        options.window = run.window;
        harness_ = std::make_unique<Harness>(options);
    }

    // A failed start is not reported here. running_ stays false, so file checks can still pass and
    // the first other step fails with the exit code.
    int Play(const std::vector<Step>& steps) {
        running_ = harness_->Start();
        int result = 0;
        for (const Step& s : steps) {
            if (!Do(s)) {
                result = 1;
                break;
            }
            // Runs while the harness is still at the point the step reached, before the next step
            // changes anything.
            if (run_.afterStep) {
                run_.afterStep(s.line, WordOf(s.op), s.text);
            }
        }
        // The program is ended before the folder is copied. Its exit code counts just when the
        // steps held, so a failed step keeps its own report.
        const int code = End();
        if (result == 0 && code != 0) {
            report_ << "the program exited with code " << code << "\n";
            result = 1;
        }
        KeepCopy();
        return result;
    }

private:
    // Returns false for Do to hand on. The picture is taken while the program still runs, as there
    // is nothing to photograph afterwards.
    bool Fail(const Step& s, const std::string& what) {
        report_ << "line " << s.line << ": " << what << "\n";
        if (running_) {
            harness_->SavePng(run_.outFolder + "failed.png");
        }
        return false;
    }

    // One pass; false when the program ended in it.
    bool Pass() {
        harness_->Run(1);
        if (harness_->LoopEnded()) {
            End();
            return false;
        }
        return true;
    }

    // Can be called repeatedly: the first call finishes a running program, or fetches the code of
    // one that did not start, and later calls return the stored code. running_ is cleared first,
    // so Finish is called once.
    int End() {
        if (running_) {
            running_ = false;
            exitCode_ = harness_->Finish();
        } else if (!finished_) {
            exitCode_ = harness_->ExitCode();
        }
        finished_ = true;
        return exitCode_;
    }

    bool Do(const Step& s) {
        // File checks are let through because they read the played folder and not the program.
        if (!running_ && s.op != Op::ExpectFile) {
            return Fail(s, "the program has ended (exit code " + std::to_string(End()) + ")");
        }
        // Shared by the cases below: x is also the key code or the notch count, and a missing
        // number reads as 0.
        const int x = s.n.empty() ? 0 : static_cast<int>(s.n[0]);
        const int y = s.n.size() < 2 ? 0 : static_cast<int>(s.n[1]);
        switch (s.op) {
            case Op::Frames:
                for (int64_t i = 0; i < s.n[0]; ++i) {
                    if (!Pass()) {
                        // A program that ends during the frames does not fail this step; the next
                        // step that needs it does.
                        break;
                    }
                }
                return true;
            case Op::Click:
            case Op::RClick: {
                const int button = s.op == Op::Click ? 1 : 2;
                // Press and release are a pass apart, so the program sees the button held for one
                // frame. If it ends in that pass the harness is already finished and no release is
                // sent. The release is handled by the next pass, which a later step has to run.
                harness_->ButtonDown(button, x, y);
                if (Pass()) {
                    harness_->ButtonUp(button, x, y);
                }
                return true;
            }
            case Op::Key:
                harness_->KeyDown(x);
                if (Pass()) {
                    harness_->KeyUp(x);
                }
                return true;
            case Op::Move:
                // Runs no pass of its own; the pointer's new place shows once a later step runs a
                // frame.
                harness_->Move(x, y, false);
                return true;
            case Op::Wheel:
                harness_->Wheel(x * 120);
                return true;
            case Op::Hold:
                // Stays down across the following steps until a release step names the key.
                harness_->KeyDown(x);
                return true;
            case Op::Release:
                harness_->KeyUp(x);
                return true;
            case Op::Shot:
                if (!harness_->SavePng(run_.outFolder + s.text)) {
                    return Fail(s, "no back buffer to write " + s.text);
                }
                return true;
            case Op::ExpectStage: {
                const int stage = g_SysMain.GetStageIndex();
                if (stage != s.n[0]) {
                    return Fail(s, "stage " + std::to_string(stage) + ", expected " +
                                       std::to_string(s.n[0]));
                }
                return true;
            }
            case Op::ExpectFile: {
                const fs::path path = fs::path(harness_->Folder()) / s.text;
                std::error_code ec;
                // The overload with an error code turns a missing file into a report in place of
                // an exception.
                const auto size = fs::file_size(path, ec);
                if (ec) {
                    return Fail(s,
                                s.text + " missing, expected " + std::to_string(s.n[0]) + " bytes");
                }
                if (static_cast<int64_t>(size) != s.n[0]) {
                    return Fail(s, s.text + " holds " + std::to_string(size) + " bytes, expected " +
                                       std::to_string(s.n[0]));
                }
                return true;
            }
            case Op::ExpectPixel: {
                const uint32_t seen = harness_->Pixel(x, y) & 0xFFFFFFu;
                const auto want = static_cast<uint32_t>(s.n[2]);
                const int tolerance = static_cast<int>(s.n[3]);
                // The channels are compared apart, so the tolerance holds for each of them. Seen
                // 336699 against 336690, blue differs by 0x99 - 0x90 = 9: within 9 it passes,
                // within 8 it fails.
                for (int shift : {0, 8, 16}) {
                    const int a = static_cast<int>((seen >> shift) & 0xFF);
                    const int b = static_cast<int>((want >> shift) & 0xFF);
                    if (std::abs(a - b) > tolerance) {
                        return Fail(s, "pixel (" + std::to_string(x) + "," + std::to_string(y) +
                                           ") is " + Hex(seen) + ", expected " + Hex(want) +
                                           " within " + std::to_string(tolerance));
                    }
                }
                return true;
            }
        }
        return true;
    }

    // The played folder, for a script that goes on from here.
    void KeepCopy() {
        const fs::path to = fs::path(run_.outFolder) / "game";
        std::error_code ec;
        // An earlier play's copy is removed first, so its files cannot mix with the new ones. A
        // copy that fails is reported, but the result of the script stays as it was.
        fs::remove_all(to, ec);
        fs::copy(harness_->Folder(), to, fs::copy_options::recursive, ec);
        if (ec) {
            report_ << "could not keep the played folder as " << to.string() << ": " << ec.message()
                    << "\n";
        }
    }

    const ScriptRun& run_;
    std::ostream& report_;
    std::unique_ptr<Harness> harness_;
    // True from a successful start until End, and the condition for sending input or taking
    // pictures.
    bool running_ = false;
    // Tells End that exitCode_ already holds the program's code.
    bool finished_ = false;
    int exitCode_ = 0;
};

}  // namespace

int RunScript(const ScriptRun& run, std::ostream& report) {
    std::vector<Step> steps;
    // The whole text is checked first, so a mistake in the last line stops the script before its
    // first step plays.
    if (!Parse(run.scriptText, steps, report)) {
        return 2;
    }
    if (!fs::is_directory(run.gameFolder)) {
        report << "no game folder " << run.gameFolder << "\n";
        return 1;
    }
    Player player(run, report);
    return player.Play(steps);
}
