// Two programs in one process: the second, after the services' reset, sees exactly what the
// first saw and leaves exactly the files the first left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/local_time.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    std::vector<uint32_t> opening;             // the first line on screen
    std::vector<uint32_t> later;               // after one advance
    std::map<std::string, std::string> files;  // every file the run left, by relative name
};

RunResult PlayOnce() {
    RunResult r;
    // The save record keeps the movie's full path, so both runs play in one folder of one name.
    const fs::path folder =
        fs::temp_directory_path() / ("velmora_rerun_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::copy(VELMORA_DEMO_GAME, folder, fs::copy_options::recursive);
    HarnessOptions o;
    o.fixtureFolder = folder.string();
    o.inPlace = true;
    Harness h(o);
    if (!h.Start()) {
        ADD_FAILURE() << "no start";
        return r;
    }
    h.Run(2);
    h.StartNewGame();
    h.Run(120);
    EXPECT_TRUE(h.ReadBackBuffer(r.opening));
    h.Continue();
    h.Run(60);
    EXPECT_TRUE(h.ReadBackBuffer(r.later));
    EXPECT_EQ(h.Finish(), 0);
    for (const auto& entry : fs::recursive_directory_iterator(h.Folder())) {
        const std::string name = fs::relative(entry.path(), h.Folder()).string();
        // The diagnostics log names the run's own temporary folder.
        if (!entry.is_regular_file() || name == ".diagnostics.log") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        r.files[name] = bytes.str();
    }
    fs::remove_all(folder);
    return r;
}

TEST(Rerun, TheSecondProgramInAProcessBehavesAsTheFirst) {
    ASSERT_TRUE(fs::exists(fs::path(VELMORA_DEMO_GAME) / "mira_sce.dat"))
        << VELMORA_DEMO_GAME << ": build the demo target";
    // The story's auto-save stamps its record with the date: both runs see the same one.
    plat::SYSTEMTIME fixed{};
    fixed.wYear = 2026;
    fixed.wMonth = 12;
    fixed.wDay = 19;
    fixed.wHour = 21;
    fixed.wMinute = 30;
    plat::SetFixedLocalTime(&fixed);
    const RunResult first = PlayOnce();
    const RunResult second = PlayOnce();
    plat::SetFixedLocalTime(nullptr);
    ASSERT_FALSE(first.opening.empty());
    EXPECT_TRUE(first.opening == second.opening);
    EXPECT_TRUE(first.later == second.later);
    EXPECT_NE(first.opening, first.later);  // the advance changed the picture
    EXPECT_EQ(first.files.count("mira_system.dat"), 1u);
    ASSERT_EQ(first.files.size(), second.files.size());
    for (const auto& [name, bytes] : first.files) {
        auto it = second.files.find(name);
        ASSERT_NE(it, second.files.end()) << name;
        size_t at = 0;
        while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) {
            ++at;
        }
        EXPECT_TRUE(it->second == bytes)
            << name << " differs from byte " << at << " of " << bytes.size();
    }
}

}  // namespace
