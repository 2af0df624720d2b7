#include "scenario/compiler/sce_text_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Equal texts may be added again (text lines are never merged); a lookup must keep answering the
// first of them, also after the index has grown and been rebuilt several times.
TEST(SceTextTable, FindGivesTheFirstEqualEntryAcrossGrowth) {
    SceTextTable table;
    EXPECT_EQ(table.Find("a"), -1);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = "text" + std::to_string(i % 1500);
        EXPECT_EQ(table.Add(text), i);
    }
    ASSERT_EQ(table.Size(), 5000);
    for (int i = 0; i < 1500; ++i) {
        EXPECT_EQ(table.Find("text" + std::to_string(i)), i);
    }
    EXPECT_EQ(table.Find("text1500"), -1);
    EXPECT_EQ(table.Find("text"), -1);
    EXPECT_EQ(table.At(4999), "text499");
    EXPECT_STREQ(table.CStr(1501), "text1");
}

TEST(SceTextTable, BytesAreTheEntriesWithTheirTerminators) {
    SceTextTable table;
    table.Reserve(2, 4);
    table.Add("ab");
    table.Add("");
    table.Add("ab");
    const std::span<const char> bytes = table.Bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("ab\0\0ab\0", 7));
    EXPECT_EQ(table.Find(""), 1);
    EXPECT_EQ(table.Find("ab"), 0);
}

}  // namespace
