#include "platform/text/cp932_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* path;
    int expected;  // index of the separator found, -1 for none
};

TEST(FindLastPathSeparator, WalksCharactersAndTakesBothSeparators) {
    const Case cases[] = {
        {"dir\\\x83\x5c.psb", 3},  // dir\ソ.psb: the 0x5C of ソ is a second byte
        {"\x95\x5c\\a", 2},        // 表\a
        {"\x95\x5c", -1},          // 表 alone has no separator
        {"a/b\\c/d", 5},          {"name.eog", -1}, {"", -1}, {"\\", 0},
        {"a\\\x83", 1},  // a lone lead byte at the end stops the walk
    };
    for (const Case& c : cases) {
        const char* found = plat::FindLastPathSeparator(c.path);
        const int index = found == nullptr ? -1 : static_cast<int>(found - c.path);
        EXPECT_EQ(index, c.expected) << c.path;
    }
    EXPECT_EQ(plat::FindLastPathSeparator(nullptr), nullptr);
}

}  // namespace
