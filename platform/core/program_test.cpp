#include "platform/core/program.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora_program_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = std::filesystem::canonical(pattern).string();
        oldCwd_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(oldCwd_);
        plat::SetProgramFolder("");
        std::filesystem::remove_all(folder_);
    }
    void Touch(const std::string& name) {
        std::FILE* f = std::fopen((folder_ + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::string ExecutableFolder() {
        return std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    }

    std::string folder_;
    std::filesystem::path oldCwd_;
};

TEST_F(ProgramFolder, CurrentFolderWithScenarioWinsOverExecutableFolder) {
    std::filesystem::current_path(folder_);
    plat::SetProgramFolder("");
    EXPECT_EQ(plat::GetProgramFolder(), ExecutableFolder());  // no scenario here yet

    Touch("MIRA_SCE.TXT");
    plat::SetProgramFolder("");
    EXPECT_EQ(plat::GetProgramFolder(), folder_ + "/");
}

TEST_F(ProgramFolder, ModuleFileNameIsTheFolderInWindowsShapeAndIsCutToTheBuffer) {
    plat::SetProgramFolder(folder_);
    char path[260];
    const plat::DWORD n = plat::GetModuleFileNameA(nullptr, path, sizeof path);
    std::string expected = folder_ + "/";
    for (char& c : expected) {
        c = c == '/' ? '\\' : c;
    }
    ASSERT_GT(n, expected.size());
    EXPECT_EQ(std::string(path, expected.size()), expected);
    EXPECT_EQ(std::strchr(path + expected.size(), '\\'), nullptr);
    EXPECT_EQ(std::strlen(path), n);

    char small[5];
    EXPECT_EQ(plat::GetModuleFileNameA(nullptr, small, sizeof small), 4u);
    EXPECT_STREQ(small, "\\tmp");
    EXPECT_EQ(plat::GetModuleFileNameA(reinterpret_cast<plat::HMODULE>(1), path, 260), 0u);
}

TEST(CommandLine, JoinsTheArgumentsAfterTheProgramName) {
    const char* none[] = {"velmora"};
    plat::InitProgram(1, none);
    EXPECT_STREQ(plat::GetCommandLineArgs(), "");

    // "モード" in UTF-8 becomes CP932 83 82 81 5B 83 68.
    const char* args[] = {"velmora", "3", "two words", "\xE3\x83\xA2\xE3\x83\xBC\xE3\x83\x89"};
    plat::InitProgram(4, args);
    EXPECT_STREQ(plat::GetCommandLineArgs(), "3 \"two words\" \x83\x82\x81\x5B\x83\x68");
}

TEST(Headless, FollowsTheEnvironmentUnlessSetFirst) {
    const char* before = std::getenv("VELMORA_HEADLESS");
    const std::string kept = before != nullptr ? before : "";
    setenv("VELMORA_HEADLESS", "0", 1);
    plat::ResetHeadlessForTests();
    EXPECT_FALSE(plat::IsHeadless());
    setenv("VELMORA_HEADLESS", "1", 1);
    EXPECT_FALSE(plat::IsHeadless());  // decided once, so no service sees another answer
    plat::ResetHeadlessForTests();
    EXPECT_TRUE(plat::IsHeadless());
    setenv("VELMORA_HEADLESS", "0", 1);
    plat::ResetHeadlessForTests();
    plat::SetHeadless(true);
    EXPECT_TRUE(plat::IsHeadless());
    setenv("VELMORA_HEADLESS", kept.c_str(), 1);
    plat::ResetHeadlessForTests();
}

// A block of 128 KB or more is mapped for itself and unmapped when freed, also after a larger
// block was freed before it (glibc's own rule would then keep the smaller one in the heap).
TEST(LargeBlocks, ComeFromTheSystemAndGoBackWhenFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator serves every block";
#else
    plat::ReturnLargeBlocksToSystem();
    auto keep = [](void* p) { asm volatile("" : : "r"(p) : "memory"); };
    void* larger = std::malloc(size_t{16} << 20);
    keep(larger);
    std::free(larger);
    // A movie's picture is a few hundred kilobytes; a screen's pictures are megabytes.
    for (const size_t bytes : {size_t{128} << 10, size_t{240} << 10, size_t{2} << 20}) {
        SCOPED_TRACE(bytes);
        const size_t before = mallinfo2().hblkhd;
        void* block = std::malloc(bytes);
        keep(block);
        EXPECT_GE(mallinfo2().hblkhd, before + bytes);
        std::free(block);
        EXPECT_EQ(mallinfo2().hblkhd, before);
    }
#endif
}

// Pages of a zero-filled block that are resident, by mincore.
size_t ResidentPages(const void* block, size_t bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(block) / page * page;
    const size_t length = reinterpret_cast<uintptr_t>(block) + bytes - begin;
    std::vector<unsigned char> present((length + page - 1) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), length, present.data()), 0);
    size_t count = 0;
    for (unsigned char p : present) {
        count += p & 1u;
    }
    return count;
}

// A zero-filled block reads as zero and holds no memory until written, also when taken right
// after a written block of the same size was freed (calloc would hand that memory out again
// and clear it by writing every page). Small blocks are zero too.
TEST(ZeroedBlocks, HoldNoMemoryUntilWritten) {
    constexpr size_t kBytes = size_t{4} << 20;
    auto* first = static_cast<unsigned char*>(plat::AllocateZeroed(kBytes));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ResidentPages(first, kBytes), 0u);
    std::memset(first, 0x5A, kBytes);
    EXPECT_GT(ResidentPages(first, kBytes), 0u);
    plat::FreeZeroed(first, kBytes);
    auto* second = static_cast<unsigned char*>(plat::AllocateZeroed(kBytes));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ResidentPages(second, kBytes), 0u);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(second[kBytes / 2], 0);
    EXPECT_EQ(second[kBytes - 1], 0);
    plat::FreeZeroed(second, kBytes);

    for (size_t bytes : {size_t{1}, size_t{100}, size_t{64} << 10}) {
        auto* small = static_cast<unsigned char*>(plat::AllocateZeroed(bytes));
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(small[0], 0);
        EXPECT_EQ(small[bytes - 1], 0);
        plat::FreeZeroed(small, bytes);
    }
}

}  // namespace
