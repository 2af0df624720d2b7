// The script runner on the smallest game: every step, each failure's report and failed.png,
// each malformed form refused before anything runs, and input after the program's end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_script_runner.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a small game, an empty output folder and a report of its own. Run plays a script
// on them, and the tests then look at the result code, the report text and the files left in the
// output folder.
class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::temp_directory_path() /
                ("velmora_script_" + std::to_string(::getpid()) + "_" + test);
        // A run with the same process id may have left a folder behind; the tests check that files
        // are absent, so it has to go.
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
        // The trailing slash matters: file names are appended to this string directly.
        game_ = (root_ / "game").string() + "/";
        ASSERT_TRUE(WriteMinimalGame(game_));
        // The logo's page, in one colour.
        ASSERT_TRUE(WriteSheet(game_, "spLogo", 1280, 720, 0xFF336699u, {}));
    }
    void TearDown() override { fs::remove_all(root_); }

    int Run(const std::string& script, const std::string& commandLine = "") {
        ScriptRun run{game_, script, commandLine, (root_ / "out").string() + "/"};
        // Cleared so that Report holds the text of the latest run alone.
        report_.str("");
        return RunScript(run, report_);
    }
    bool Out(const std::string& name) const { return fs::exists(root_ / "out" / name); }
    std::string Report() const { return report_.str(); }
    // Read from the source game rather than written as a constant, so the tests hold when the
    // minimal game changes.
    std::string SceSize() const { return std::to_string(fs::file_size(game_ + "mira_sce.dat")); }

    fs::path root_;
    std::string game_;
    std::ostringstream report_;
};

// Also covers the lenient readings: a comment and a blank line, a key name in mixed case, and a
// colour whose blue is off by exactly the allowed 3. The final click leaves its release without a
// later frame.
TEST_F(ScriptRunnerTest, EveryStepOncePasses) {
    const std::string script =
        "# every step once\n"
        "\n"
        "frames 60\n"
        "expect-stage 0\n"
        "expect-pixel 640 360 336699\n"
        "expect-pixel 640 360 33669C 3\n"
        "move 100 100\n"
        "wheel -1\n"
        "hold Shift\n"
        "release shift\n"
        "key vk65\n"
        "rclick 10 10\n"
        "shot page.png\n"
        "expect-file mira_sce.dat " +
        SceSize() + "\n" + "click 640 360\n";
    EXPECT_EQ(Run(script), 0) << Report();
    EXPECT_EQ(Report(), "");
    EXPECT_TRUE(Out("page.png"));
    EXPECT_FALSE(Out("failed.png"));
    EXPECT_TRUE(Out("game/mira_sce.dat")) << "the played copy is kept";
}

TEST_F(ScriptRunnerTest, AFailedExpectationNamesItsLineAndWhatWasSeen) {
    // The report is a part of the expected text, so a case may leave out its tail.
    struct Case {
        std::string script;
        std::string report;
    };
    const Case cases[] = {
        {"frames 2\nexpect-stage 5\n", "line 2: stage 0, expected 5"},
        {"frames 60\nexpect-pixel 640 360 336690 8\n",
         "line 2: pixel (640,360) is 336699, expected 336690 within 8"},
        {"expect-file mira_sce.dat 1\n",
         "line 1: mira_sce.dat holds " + SceSize() + " bytes, expected 1"},
        {"frames 1\n\nexpect-file nothing.bin 0\n", "line 3: nothing.bin missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Left over from the case before, it would make the check for a new failed.png pass by
        // itself.
        fs::remove(root_ / "out" / "failed.png");
        // The appended shot is a step that would succeed, so its missing file shows that playing
        // stopped at the failure.
        EXPECT_EQ(Run(c.script + "shot after.png\n"), 1);
        EXPECT_NE(Report().find(c.report), std::string::npos) << Report();
        EXPECT_TRUE(Out("failed.png"));
        EXPECT_FALSE(Out("after.png")) << "nothing runs after the failure";
    }
}

TEST_F(ScriptRunnerTest, AMalformedScriptRunsNothing) {
    const char* const scripts[] = {
        "frames 1\njump 3\n",                  // unknown step
        "frames 1\nclick 10\n",                // too few operands
        "frames 1\nframes 1 2\n",              // too many
        "frames 1\nframes ten\n",              // not a number
        "frames 1\nkey Hyper\n",               // no such key
        "frames 1\nkey vk999\n",               // a code out of range
        "frames 1\nexpect-pixel 1 1 12345\n",  // five digits
        "frames 1\nclick 1280 0\n",            // off the screen
        "frames 1\nshot ../x.png\n",           // a shot leaves the folder
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_EQ(Run(script), 2);
        // Searching backwards from position 0 can match just at the start, so the report has to
        // begin with the line number.
        EXPECT_EQ(Report().rfind("line 2: ", 0), 0u) << Report();
        // A play leaves its copy under this name, even after a failed step.
        EXPECT_FALSE(Out("game")) << "the program never started";
    }
}

TEST_F(ScriptRunnerTest, InputAfterTheProgramsEndFails) {
    // Launch mode 2 compiles and ends without a frame; only file checks may follow.
    const std::string sizeCheck = "expect-file mira_sce.dat " + SceSize() + "\n";
    EXPECT_EQ(Run(sizeCheck, "2"), 0) << Report();
    EXPECT_EQ(Run(sizeCheck + "click 10 10\n", "2"), 1);
    EXPECT_NE(Report().find("line 2: the program has ended (exit code 0)"), std::string::npos)
        << Report();
    // Even a step that sends no input needs a running program.
    EXPECT_EQ(Run("frames 3\n", "2"), 1);
}

}  // namespace
