/*
 * Checks the definition table alone, on local RQSysAnime objects, so no device, clock or slot is
 * involved. Definitions are added, looked up by name and cleared, and the table is filled to its
 * capacity to see the next one refused.
 */
#include "graphics/anime/rq_sys_anime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

AnimeDefinition Named(const char* name, int32_t wait) {
    AnimeDefinition d;
    // Copies no terminator, so it relies on the name array starting out zeroed.
    std::memcpy(d.name.data(), name, std::strlen(name));
    d.wait = wait;
    d.frames[0] = -1;
    return d;
}

TEST(RQSysAnime, FindDefinitionGivesTheFirstMatchIgnoringCase) {
    RQSysAnime anime;
    EXPECT_EQ(anime.FindDefinition("CursorAnime"), nullptr);
    EXPECT_TRUE(anime.AddDefinition(Named("CursorAnime", 1)));
    EXPECT_TRUE(anime.AddDefinition(Named("cursoranime", 2)));
    EXPECT_TRUE(anime.AddDefinition(Named("\x83\x41", 3)));  // ア

    const AnimeDefinition* found = anime.FindDefinition("CURSORANIME");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->wait, 1);
    // The two names differ only in their trail bytes, 0x41 and 0x61, which are A and a in ASCII.
    // Folding byte by byte would wrongly match them.
    EXPECT_EQ(anime.FindDefinition("\x83\x61"), nullptr);  // ヂ: trail bytes are never folded
    EXPECT_EQ(anime.FindDefinition(""), nullptr);
    EXPECT_EQ(anime.GetDefinitionCount(), 3);

    anime.ClearDefinitions();
    EXPECT_EQ(anime.GetDefinitionCount(), 0);
    EXPECT_EQ(anime.FindDefinition("CursorAnime"), nullptr);
}

TEST(RQSysAnime, TableRefusesThe1072nd) {
    RQSysAnime anime;
    for (int i = 0; i < kAnimeDefinitionCapacity; ++i) {
        ASSERT_TRUE(anime.AddDefinition(Named(("a" + std::to_string(i)).c_str(), i)));
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(anime.AddDefinition(Named("extra", 0)));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("extra"), std::string::npos);
    EXPECT_EQ(anime.GetDefinitionCount(), kAnimeDefinitionCapacity);
    EXPECT_EQ(anime.FindDefinition("extra"), nullptr);
}

}  // namespace
