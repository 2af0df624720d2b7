#include "platform/core/debug_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// What one call writes to stderr, caught in a file of this process's own.
std::string Written(const char* text) {
    const std::string path = "/tmp/velmora_debug_out_" + std::to_string(::getpid());
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    plat::OutputDebugStringA(text);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path.c_str());
    return s.str();
}

TEST(DebugOut, PathsReachTheConsoleInThisSystemsForm) {
    // "\tmp\表\mira_define.txt": the 0x5C inside 表 is its second byte, not a separator.
    EXPECT_EQ(Written("\\tmp\\\x95\x5c\\mira_define.txt: source not loaded\n"),
              "/tmp/\xe8\xa1\xa8/mira_define.txt: source not loaded\n");
    // Bytes that do not convert still leave, separators turned the same way.
    EXPECT_EQ(Written("a\\\xff\n"), "a/\xff\n");
}

}  // namespace
