// Shared fixture of the sound tests: a scratch folder as the current folder (files are named as
// the engine names them), the headless window service, the offline sound sink and the manual
// clock, and helpers to write fixtures and packs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/file/g_file_mem.h"
#include "base/file/g_file_pack.h"
#include "platform/core/clock.h"
#include "platform/core/mm_timer.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/win/win_control.h"

namespace soundtest {

class SoundFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora_sound_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        plat::WinSetHeadless(true);
        plat::WinResetForTests();
        plat::DsClearFailures();
        plat::DsRequestSink(plat::DsSinkKind::Offline);
        plat::InstallManualClock(100000);
    }

    void TearDown() override {
        plat::RemoveManualClock();
        plat::DsRequestSink(plat::DsSinkKind::Auto);
        plat::DsClearFailures();
        plat::WinResetForTests();
        chdir(oldCwd_.c_str());
        std::string cmd = "rm -rf '" + folder_ + "'";
        std::system(cmd.c_str());
    }

    static void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static bool Exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

    // A pack holding the entries in order; `lead` bytes of filler come first so that every entry
    // sits at a non-zero offset.
    static void WritePack(const std::string& path,
                          const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
                          uint32_t lead = 0) {
        GFilePack pack;
        ASSERT_EQ(pack.BeginBuild(static_cast<uint32_t>(entries.size() + (lead ? 1 : 0))), FILE_OK);
        std::vector<GFileMem> mems(entries.size() + 1);
        if (lead > 0) {
            mems.back().Alloc(lead);
            mems.back().Fill(0x5A);
            ASSERT_EQ(pack.AddFromMemoryNoKey("lead.bin", &mems.back()), FILE_OK);
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& bytes = entries[i].second;
            mems[i].Alloc(static_cast<uint32_t>(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), mems[i].GetBuffer());
            ASSERT_EQ(pack.AddFromMemoryNoKey(entries[i].first.c_str(), &mems[i]), FILE_OK);
        }
        ASSERT_EQ(pack.WriteAll(path.c_str()), FILE_OK);
    }

    std::string folder_;
    std::string oldCwd_;
};

}  // namespace soundtest
