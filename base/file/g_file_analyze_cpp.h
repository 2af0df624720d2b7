// GFileAnalyzeCpp: the lexical layer of mira_sce.txt, mira_define.txt and the lip-sync ".csv"
// tables, on top of GFileAnalyze's separators and line count:
// - "//" up to and including the next LF and "/*" up to and including the next "*/" are removed
//   wherever the reader looks at a byte outside a quoted token, also in the middle of a token
//   ("abc//x" LF "def" reads as "abcdef");
// - a double quote before any byte of a token starts a quoted token, whose bytes up to the next
//   quote are taken as they are (separators and comment marks included, no escapes); after token
//   bytes a quote ends the token and starts the next one; "" is an empty token; an unterminated
//   quote or comment ends at the end of the text or a NUL byte;
// - number readers that read the next token into the caller's buffer and convert its leading
//   digits. They never fail on a malformed number: the value of the digits before the first
//   foreign byte comes back (0 without any) and the compilers check ranges themselves.
// Every LF the cursor passes is counted, inside comments and quoted tokens too.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/file/g_file_analyze.h"

class GFileAnalyzeCpp : public GFileAnalyze {
public:
    GFileAnalyzeCpp();
    ~GFileAnalyzeCpp() override;

    // Each reader calls NextToken(token) and keeps its result as GetStatus(); when that is not 0
    // the value is 0. Integers accumulate in 32 bits and wrap.
    //
    // "0x"/"0X": hexadecimal. "0b"/"0B": binary, 1 * o O are one bits, 0 - x X zero bits. A first
    // byte o x O X: a bit pattern (* o O one, - x X zero), first symbol highest. Otherwise
    // decimal with an optional leading '-'.
    virtual int32_t ReadInt(std::span<char> token);
    // As ReadInt, and a first '*' or '-' also starts a pattern; the decimal form has no sign.
    virtual int32_t ReadPatternInt(std::span<char> token);
    // Optional "0x"/"0X", then hexadecimal digits.
    virtual int32_t ReadHex(std::span<char> token);
    // Optional '-', digits with at most one '.'. The digits accumulate as a whole number in a
    // double, which is then divided by 10 once per digit after the point; the sign comes last.
    virtual double ReadFloat(std::span<char> token);
    // At most eight hexadecimal digits from the first byte, without prefix ("0x1F" reads as 0).
    virtual int32_t ReadHex8(std::span<char> token);

    // The result of the token read of the last number reader.
    FileResult GetStatus() const { return status_; }

protected:
    void SkipSeparators(const SeparatorSet& separators) override;
    void ReadTokenBounded(const SeparatorSet& separators, std::span<char> dst) override;
    void ReadToken(const SeparatorSet& separators, std::span<char> dst) override;

private:
    void SkipComments();
    void ReadWithRules(const SeparatorSet& separators, std::span<char> dst, bool splitQuoted);
    void ReadQuoted(std::span<char> dst, bool split);
    // Reads the next token for a number reader; false when there is none (status kept).
    bool TokenForNumber(std::span<char> token);

    FileResult status_ = FILE_OK;
};
