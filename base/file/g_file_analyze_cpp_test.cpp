/*
 * Checks the tokeniser through its public readers on small texts placed straight in memory, so no
 * file is needed. Each test walks a table of cases and builds a fresh reader per row, which keeps
 * cursor, line count and flags of one row out of the next. The first test compares whole token
 * streams, the next two cover number values and their status, and the last covers tokens longer
 * than the destination.
 */
#include "base/file/g_file_analyze_cpp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The ASSERT macros return from this helper only; a test that calls it goes on after a failure
// here. The size comes from the string object, so a text may contain NUL bytes.
void SetText(GFileMem& file, const std::string& bytes) {
    ASSERT_EQ(file.Alloc(static_cast<uint32_t>(bytes.size())), FILE_OK);
    std::memcpy(file.GetBuffer(), bytes.data(), bytes.size());
    ASSERT_EQ(file.Seek(0), FILE_OK);
}

// One token as read: its text, the line counter after the read, and the flags.
struct Token {
    std::string text;
    int32_t line;
    // Defaulted so that table rows for plain tokens can leave it out.
    bool quoted = false;

    bool operator==(const Token&) const = default;
};

// Lets GoogleTest print readable tokens when two lists differ; without it a mismatch would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Token& t) {
    return out << '"' << t.text << "\"@" << t.line << (t.quoted ? " quoted" : "");
}

// Every token until FILE_END, then the line counter after FILE_END as a last pseudo-token.
std::vector<Token> ReadAll(GFileAnalyzeCpp& t) {
    std::vector<Token> tokens;
    std::array<char, 64> dst{};
    // Bounds the loop, so a reader that stopped advancing makes the comparison fail instead of
    // hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        const FileResult r = t.NextToken(dst);
        if (r != FILE_OK) {
            EXPECT_EQ(r, FILE_END);
            EXPECT_STREQ(dst.data(), "");
            tokens.push_back({"<end>", t.GetLine()});
            break;
        }
        tokens.push_back({dst.data(), t.GetLine(), t.LastTokenWasQuoted()});
    }
    return tokens;
}

TEST(GFileAnalyzeCpp, TokensAndLines) {
    struct Case {
        const char* name;
        // A std::string, because the NUL rows need an explicit length; a C string would stop at
        // the first NUL.
        std::string source;
        std::vector<Token> tokens;
    };
    // Lines count from 0 and are taken after the read, so a token joined across a comment's LF
    // already shows the later line. The two NUL rows differ by where the cursor stands: in "a\0b
    // c" the next read starts on the NUL and the text is over, while in "a \0b" it starts on the
    // space, passes the NUL as a separator and finds b.
    const Case cases[] = {
        {"crlf", "a\r\nb\r\nc\r\n", {{"a", 0}, {"b", 1}, {"c", 2}, {"<end>", 3}}},
        {"lf", "a\nb\nc\n", {{"a", 0}, {"b", 1}, {"c", 2}, {"<end>", 3}}},
        {"separators", "a,,b\t\t c ,d", {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"<end>", 0}}},
        {"empty quotes", "\"\" x", {{"", 0, true}, {"x", 0}, {"<end>", 0}}},
        {"comment joins", "abc//x\ndef g", {{"abcdef", 1}, {"g", 1}, {"<end>", 1}}},
        {"block joins", "ab/*\n*/cd", {{"abcd", 1}, {"<end>", 1}}},
        {"spaced comment", "abc //x\ndef", {{"abc", 0}, {"def", 1}, {"<end>", 1}}},
        {"comments in a row", "//a\n/*b*///c\nx", {{"x", 2}, {"<end>", 2}}},
        {"comment in quotes",
         "\"a//b /*c*/\" d",
         {{"a//b /*c*/", 0, true}, {"d", 0}, {"<end>", 0}}},
        {"quote after bytes", "ab\"c d\"e", {{"ab", 0}, {"c d", 0, true}, {"e", 0}, {"<end>", 0}}},
        {"lf in quotes", "\"a\nb\" c", {{"a\nb", 1, true}, {"c", 1}, {"<end>", 1}}},
        {"open comment", "a /* b\nc", {{"a", 0}, {"<end>", 1}}},
        {"open quote", "a \"b\nc", {{"a", 0}, {"b\nc", 1, true}, {"<end>", 1}}},
        {"lone slash", "a/b /", {{"a/b", 0}, {"/", 0}, {"<end>", 0}}},
        {"nul after token", std::string("a\0b c", 5), {{"a", 0}, {"<end>", 0}}},
        {"nul in a skip", std::string("a \0b", 4), {{"a", 0}, {"b", 0}, {"<end>", 0}}},
        {"nul ends quote", std::string("\"ab\0c\" d", 8), {{"ab", 0, true}, {"<end>", 0}}},
    };
    for (const Case& c : cases) {
        GFileAnalyzeCpp t;
        SetText(t, c.source);
        EXPECT_EQ(ReadAll(t), c.tokens) << c.name;
        // A NUL that ends the text must also move the cursor to the end, or loops that wait for
        // the end of the buffer would not stop.
        EXPECT_EQ(t.GetCursor(), t.GetBufferSize()) << c.name << ": the reader must reach the end";
    }
}

TEST(GFileAnalyzeCpp, NumberReaders) {
    using Reader = int32_t (GFileAnalyzeCpp::*)(std::span<char>);
    struct Case {
        Reader reader;
        const char* token;
        int32_t value;
    };
    // The same text can differ by reader: "-12" is -12 for ReadInt and 0 for ReadPatternInt, and
    // "0x1F" is 31 for ReadHex but 0 for ReadHex8, which stops at the x. The row "0b*o-x1" mixes
    // all symbol kinds into the bits 1, 1, 0, 0, 1.
    const Case cases[] = {
        {&GFileAnalyzeCpp::ReadInt, "0x1f", 31},
        {&GFileAnalyzeCpp::ReadInt, "0XfF", 255},
        {&GFileAnalyzeCpp::ReadInt, "0B101", 5},
        {&GFileAnalyzeCpp::ReadInt, "0b*o-x1", 0b11001},
        {&GFileAnalyzeCpp::ReadInt, "ooxo", 13},
        {&GFileAnalyzeCpp::ReadInt, "xo1", 1},  // a digit ends a pattern
        {&GFileAnalyzeCpp::ReadInt, "-12", -12},
        {&GFileAnalyzeCpp::ReadInt, "12a", 12},
        {&GFileAnalyzeCpp::ReadInt, "abc", 0},
        {&GFileAnalyzeCpp::ReadInt, "*-*", 0},  // a pattern only after o, x, O, X
        {&GFileAnalyzeCpp::ReadInt, "4294967297", 1},
        {&GFileAnalyzeCpp::ReadInt, "-2147483648", INT32_MIN},
        {&GFileAnalyzeCpp::ReadInt, "0xFFFFFFFF", -1},
        {&GFileAnalyzeCpp::ReadPatternInt, "*-**", 11},
        {&GFileAnalyzeCpp::ReadPatternInt, "-12", 0},
        {&GFileAnalyzeCpp::ReadPatternInt, "12", 12},
        {&GFileAnalyzeCpp::ReadHex8, "123456789", 0x12345678},
        {&GFileAnalyzeCpp::ReadHex8, "0x1F", 0},
        {&GFileAnalyzeCpp::ReadHex8, "fFg", 0xFF},
        {&GFileAnalyzeCpp::ReadHex, "0x1F", 31},
        {&GFileAnalyzeCpp::ReadHex, "1f", 31},
    };
    for (const Case& c : cases) {
        GFileAnalyzeCpp t;
        // The leading space makes the reader skip before it reads, and the word after the token
        // shows that it stops in time.
        SetText(t, std::string(" ") + c.token + " next");
        std::array<char, 32> buffer{};
        EXPECT_EQ((t.*c.reader)(buffer), c.value) << c.token;
        EXPECT_EQ(t.GetStatus(), FILE_OK) << c.token;
        EXPECT_STREQ(buffer.data(), c.token) << "the buffer holds the token";
        // The word "next" starts with no digit, sign or pattern symbol, so each of the readers
        // gives 0 for it.
        EXPECT_EQ((t.*c.reader)(buffer), 0) << "next";
    }

    // Exact comparison works for these values: each needs at most two divisions by 10 and lands on
    // the same double as the literal. The lone "-" gives negative zero, which compares equal to
    // 0.0.
    const std::pair<const char*, double> floats[] = {{"1.25", 1.25}, {"-0.5", -0.5}, {".5", 0.5},
                                                     {"1.2.3", 1.2}, {"7", 7.0},     {"-", 0.0}};
    for (const auto& [token, value] : floats) {
        GFileAnalyzeCpp t;
        SetText(t, token);
        std::array<char, 32> buffer{};
        EXPECT_EQ(t.ReadFloat(buffer), value) << token;
    }
}

TEST(GFileAnalyzeCpp, NumberReadersAtTheEnd) {
    GFileAnalyzeCpp t;
    // The trailing space makes the second read skip first and meet the end of the text only then.
    SetText(t, "5 ");
    std::array<char, 8> buffer{};
    ASSERT_EQ(t.ReadInt(buffer), 5);
    EXPECT_EQ(t.ReadInt(buffer), 0);
    EXPECT_EQ(t.GetStatus(), FILE_END);
    // The text stays at its end, so the other readers must fail in the same way, give 0 and leave
    // FILE_END as the status.
    EXPECT_EQ(t.ReadPatternInt(buffer), 0);
    EXPECT_EQ(t.ReadHex(buffer), 0);
    EXPECT_EQ(t.ReadHex8(buffer), 0);
    EXPECT_EQ(t.ReadFloat(buffer), 0.0);
    EXPECT_EQ(t.GetStatus(), FILE_END);
}

TEST(GFileAnalyzeCpp, BoundsOfAnEightByteSpan) {
    enum Read { kNext, kBounded };
    struct Case {
        std::string source;
        Read read;
        std::string token;
        bool cut;
        // An empty text doubles as the mark for FILE_END, so no row can expect an empty quoted
        // token here.
        std::string then;  // the next token, "" at the end
        int32_t line;      // after the next token
    };
    // Two bytes in CP932, so the seventh and last usable byte of the span falls on a lead byte,
    // which has to be dropped or given back.
    const std::string a = "\x82\xA0";  // あ
    // An 8-byte span keeps 7 bytes. NextToken drops the rest and reports a cut, while the bounded
    // read of the same quoted text stops after "abc def", and the next read skips the space and
    // finds "ghij". In the last row the LF lies in the first part, so it must be counted once
    // across both reads.
    const Case cases[] = {
        {"abcdefghij x", kNext, "abcdefg", true, "x", 0},
        {"\"abc def ghij\" x", kNext, "abc def", true, "x", 0},
        {"\"abc def ghij\" x", kBounded, "abc def", false, "ghij", 0},
        {"\"abc def\" x", kBounded, "abc def", false, "x", 0},  // exactly fits: no split
        {a + a + a + a, kNext, a + a + a, true, "", 0},
        {"\"" + a + a + a + a + "\"", kBounded, a + a + a, false, a, 0},
        {"abcdefgh/*\n*/ij x", kNext, "abcdefg", true, "x", 1},
        {"\"ab\ncdefghij\" x", kBounded, "ab\ncdef", false, "ghij", 1},
    };
    for (const Case& c : cases) {
        GFileAnalyzeCpp t;
        SetText(t, c.source);
        std::array<char, 8> dst{};
        const FileResult r = c.read == kNext ? t.NextToken(dst) : t.NextTokenBounded(dst);
        ASSERT_EQ(r, FILE_OK) << c.source;
        EXPECT_EQ(dst.data(), c.token) << c.source;
        EXPECT_EQ(t.TokenWasCut(), c.cut) << c.source;
        // The second read is bounded in each row. It shows where the first one left the cursor,
        // and that its cut flag was cleared.
        const FileResult next = t.NextTokenBounded(dst);
        EXPECT_EQ(next, c.then.empty() ? FILE_END : FILE_OK) << c.source;
        EXPECT_EQ(dst.data(), c.then) << c.source;
        EXPECT_FALSE(t.TokenWasCut()) << c.source << ": the flag lasts one read";
        EXPECT_EQ(t.GetLine(), c.line) << c.source;
    }
}

}  // namespace
