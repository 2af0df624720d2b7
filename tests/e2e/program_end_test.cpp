// Every end of program, run as a process of its own: its exit code, no sanitizer report, and
// for a close by signal the settings file the normal end writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("velmora_end_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Starts the probe on the folder; its stderr goes to a file, its stdout to a pipe. `env`
    // replaces the environment when given.
    bool Spawn(const std::vector<std::string>& words, char** env = environ) {
        int out[2];
        if (::pipe(out) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, ErrPath().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A compile writes into the current folder: the test's own, not the shared build folder.
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        std::vector<std::string> args{VELMORA_END_PROBE, folder_.string() + "/"};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, VELMORA_END_PROBE, &actions, nullptr, argv.data(), env);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        readFd_ = out[0];
        return spawned == 0;
    }
    // Blocks until the probe says "ready" (or ends).
    bool WaitReady() {
        std::string line;
        char c;
        while (::read(readFd_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line == "ready";
    }
    // The exit code, or -signal.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(readFd_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string ErrPath() const { return folder_.string() + "/.stderr"; }
    std::string Err() const {
        std::ifstream in(ErrPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool HasSanitizerReport(const std::string& text) {
        return text.find("Sanitizer") != std::string::npos ||
               text.find("runtime error") != std::string::npos;
    }

    fs::path folder_;
    pid_t pid_ = -1;
    int readFd_ = -1;
};

TEST_F(ProgramEnd, EarlyEndsGiveTheirExitCodes) {
    struct Case {
        const char* what;
        bool game;
        const char* mode;
        int exitCode;
    };
    const Case cases[] = {
        {"no scenario: the loader ends the program", false, "0", 1},
        {"compile the define file, then end", true, "4", 0},
        {"compile both, then end", true, "2", 0},
        {"compile with no sources: nothing failed", false, "2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        if (c.game) {
            ASSERT_TRUE(WriteMinimalGame(folder_.string() + "/"));
        }
        ASSERT_TRUE(Spawn({c.mode}));
        EXPECT_EQ(Wait(), c.exitCode);
        const std::string err = Err();
        EXPECT_FALSE(HasSanitizerReport(err)) << err;
    }
}

TEST_F(ProgramEnd, LinesForAPersonUseThisSystemsPaths) {
    ASSERT_TRUE(Spawn({"2"}));
    Wait();
    const std::string err = Err();
    EXPECT_NE(err.find(folder_.string() + "/mira_define.txt: source not loaded"), std::string::npos)
        << err;
    EXPECT_EQ(err.find('\\'), std::string::npos) << err;
}

// Without a display the program says so and what to do, instead of calling the desktop small.
TEST_F(ProgramEnd, NoDisplayIsSaidOnStderr) {
    ASSERT_TRUE(WriteMinimalGame(folder_.string() + "/"));
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        const bool display =
            var.rfind("DISPLAY=", 0) == 0 || var.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            var.rfind("VELMORA_HEADLESS=", 0) == 0 || var.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
            var.rfind("XDG_RUNTIME_DIR=", 0) == 0;
        if (!display) {
            vars.push_back(var);
        }
    }
    // X11 with no display named: the video start fails on any machine.
    vars.push_back("SDL_VIDEODRIVER=x11");
    vars.push_back("VELMORA_HEADLESS=0");
    // A windowed run takes the single-instance lock: in the test's folder, so that a copy of
    // the program running on this machine cannot answer for this one.
    vars.push_back("XDG_RUNTIME_DIR=" + folder_.string());
    std::vector<char*> env;
    for (std::string& v : vars) {
        env.push_back(v.data());
    }
    env.push_back(nullptr);
    ASSERT_TRUE(Spawn({"0"}, env.data()));
    EXPECT_EQ(Wait(), 1);
    const std::string err = Err();
    EXPECT_NE(err.find("no display found: set DISPLAY, or VELMORA_HEADLESS=1 for a headless run\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

TEST_F(ProgramEnd, TerminateSignalEndsThroughTheNormalEnd) {
    ASSERT_TRUE(WriteMinimalGame(folder_.string() + "/"));
    ASSERT_FALSE(fs::exists(folder_ / "mira_system.dat"));
    ASSERT_TRUE(Spawn({"0"}));
    ASSERT_TRUE(WaitReady());
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(fs::exists(folder_ / "mira_system.dat"));
    const std::string err = Err();
    EXPECT_FALSE(HasSanitizerReport(err)) << err;
}

}  // namespace
