// Control flow, value operands and the refusals that keep the stream readable.
#include <string>
#include <vector>

#include "scenario/compiler/testing/sce_compile_fixture.h"
#include "scenario/rq_sce_main.h"

namespace {

// Each case pairs a short source with the stream listing or the log it must produce, and RunCases
// compiles them one after another. In the listing "=1" is a literal and "@21" a jump target
// counted from the start of the image. Refused sources are judged by their messages, including the
// line number; successful ones must also match the listing.
struct FlowCase {
    const char* name;
    const char* source;  // UTF-8, "\n" becomes CR LF
    int result;
    const char* stream;            // when the result is 1
    std::vector<std::string> log;  // message lines; empty: no log at all
};

class FlowTest : public SceCompileFixture {
protected:
    void RunCases(const std::vector<FlowCase>& cases) {
        for (const FlowCase& c : cases) {
            SCOPED_TRACE(c.name);
            // A wrong result ends RunCases, so the remaining cases of that list do not run; the
            // log is printed to show why.
            ASSERT_EQ(CompileText(c.source), c.result) << Log();
            if (c.result == 1) {
                EXPECT_EQ(Stream(), c.stream);
            }
            // An empty list demands that no log exists, so an unexpected warning fails the case
            // even when the stream is right.
            EXPECT_EQ(Log(), c.log.empty() ? "" : ExpectedLog(c.log, c.result == 1));
        }
    }
};

// The part of the message behind the token; a case puts 「 and the token in front and the line
// number at the end.
const std::string kFlagToken = "」を検索してください。　--- フラグの指定に誤りがあります。 ---";
// Logged by the range check. A value operand such as g1000 gets this message first and then the
// one above, while the flag of a FlagCheck gets this one alone.
const std::string kFlagNumber = "」が指定されています。 --- フラグ番号は「0-999」が有効です。 ---";

// The targets can be followed by hand. In the nested case each if takes 13 bytes, a plain text 9
// and a goto 5: the inner if starts at 21, text A at 34 and the goto at 43, so the else part is at
// 48 and both endifs at 57. In the two Selects the first ends at 40, where the second starts with
// ordinal 1 again but with choice id 2.
TEST_F(FlowTest, ControlFlow) {
    RunCases({
        {"nested if/else",
         "if f1 == 1\nif f2 != 2\nA\nelse\nB\nendif\nendif",
         1,
         "40 f1 =1 @57\n39 f2 =2 @48\n213 T:A 0\n11 @57\n213 T:B 1\n",
         {}},
        {"two Selects: ordinals restart, ids continue",
         "Select\ncase A\nbreak\ncase B\ncontinue\nendselect\nSelect\ncase C\nbreak\nendselect",
         1,
         "200 2 #0 T:A #1 T:B\n201 1\n11 @40\n201 2\n11 @8\n"
         "200 1 #2 T:C\n201 1\n11 @57\n",
         {}},
        {"first duplicate label wins", "$ A\n$ A\ng A", 1, "10 A\n10 A\n11 @8\n", {}},
        {"label after its jumps", "gs L\nReturn\n$ L", 1, "12 @14\n13\n10 L\n", {}},
        {"undefined labels, all logged",
         "g X\ng Y",
         0,
         "",
         {"飛び先ラベル「X」が発見できませんでした", "飛び先ラベル「Y」が発見できませんでした"}},
        {"missing endif",
         "\nif f1 == 1\nA",
         0,
         "",
         {"「endif」が存在しないため、「if」の終了が判別できません。(Line:2)"}},
        {"missing endselect",
         "Select\ncase A",
         0,
         "",
         {"「endselect」が存在しないため、「select」の終了が判別できません。(Line:1)"}},
        {"else without if", "else", 0, "", {"「else」に対応する「if」が存在しません。(Line:1)"}},
        {"endif without if", "endif", 0, "", {"「endif」に対応する「if」が存在しません。(Line:1)"}},
        {"case without Select",
         "case A",
         0,
         "",
         {"「case」に対応する「select」が存在しません。(Line:1)"}},
        {"break without Select",
         "break",
         0,
         "",
         {"「break」に対応する「select」が存在しません。(Line:1)"}},
        {"Select in Select",
         "Select\ncase A\nSelect\nendselect\nendselect",
         0,
         "",
         {"「select」の中に「select」は書けません。(Line:3)"}},
        {"Select without options",
         "Select\nendselect",
         0,
         "",
         {"「select」の選択肢の数は1～10にしてください。(Line:2)"}},
        {"SelectPrint refused",
         "SP A B end",
         0,
         "",
         {"「SP」は使用できません。「Select」を使用してください。(Line:1)"}},
        {"empty label name", "$ \"\"", 0, "", {"ラベル名が指定されていません。(Line:1)"}},
        {"text block",
         "{\n太郎「はい」\nTST 5\n}",
         1,
         "214\n211 T:太郎 T:「はい」 0\n216 5\n215\n",
         {}},
        {"command in a text block",
         "{\nWait 1\n}",
         0,
         "",
         {"「TextSet」の中には、話者付きの文と「TextStartTime」以外は書けません。(Line:2)"}},
        {"source ends in a text block",
         "\nTextSet\n太郎「はい」",
         0,
         "",
         {"「TextEnd」が存在しないため、「TextSet」の終了が判別できません。(Line:2)"}},
        {"quoted endif does not close",
         "if f1 == 1\n\"endif\"",
         0,
         "",
         {"「endif」が存在しないため、「if」の終了が判別できません。(Line:1)"}},
    });
}

TEST_F(FlowTest, IfNestingAndOptionLimits) {
    std::string nested;
    for (int i = 0; i < 19; ++i) {
        // CompileRaw does not convert line ends, so CR LF is written out here.
        nested += "if f1 == 1\r\n";
    }
    std::string closes;
    for (int i = 0; i < 19; ++i) {
        closes += "endif\r\n";
    }
    EXPECT_EQ(CompileRaw(nested + closes), 1);
    EXPECT_EQ(CompileRaw(nested + "if f1 == 1\r\nendif\r\n" + closes), 0);
    EXPECT_EQ(Log(), ExpectedLog({"「if」の入れ子が19段を超えています。(Line:20)"}, false));

    // Builds a Select of 2 + 2 * options lines, from which the line numbers below follow.
    auto select = [](int options) {
        std::string s = "Select\r\n";
        for (int i = 0; i < options; ++i) {
            s += "case O" + std::to_string(i) + "\r\nbreak\r\n";
        }
        return s + "endselect\r\n";
    };
    EXPECT_EQ(CompileRaw(select(10)), 1);
    EXPECT_EQ(CompileRaw(select(11)), 0);
    EXPECT_EQ(Log(),
              ExpectedLog({"「select」の選択肢の数は1～10にしてください。(Line:24)"}, false));

    // 300 case options over the script are the choice ids 0-299; the 301st is refused.
    std::string thirty;
    for (int i = 0; i < 30; ++i) {
        thirty += select(10);
    }
    // Passes although earlier compiles have used choice ids too, so the ids start from 0 with each
    // compile.
    EXPECT_EQ(CompileRaw(thirty), 1);
    EXPECT_EQ(CompileRaw(thirty + select(1)), 0);
    EXPECT_EQ(Log(),
              ExpectedLog({"選択肢の数が、スクリプト全体で300を超えています。(Line:662)"}, false));
}

// Both sides of the operand rules: bracket and long forms give the same stream as g12 and f12, and
// 4294967297, which is 2^32 + 1, is stored as 1. For flags nothing wraps: g65536 is refused with
// its full number in the message. In the hexadecimal case 0x78 is 120, and the flag names are
// built from that decimal value.
TEST_F(FlowTest, ValueOperands) {
    RunCases({
        {"g12", "FlagSet g12 1", 1, "30 g12 =1\n", {}},
        {"g[12]", "FlagSet g[12] 1", 1, "30 g12 =1\n", {}},
        {"global[12]", "FlagSet global[12] 1", 1, "30 g12 =1\n", {}},
        {"f12", "FlagSet f12 1", 1, "30 f12 =1\n", {}},
        {"flag[12]", "FlagSet flag[12] 1", 1, "30 f12 =1\n", {}},
        {"-3 and 12", "FlagAdd f1 -3\nFlagAdd f1 12", 1, "25 f1 =-3\n25 f1 =12\n", {}},
        {"literals wrap at 32 bits", "FlagSet f1 4294967297", 1, "30 f1 =1\n", {}},
        {"flag value", "FlagSet f1 g2", 1, "30 f1 g2\n", {}},
        {"bare number left of an if", "if 5 > 0\nendif", 1, "43 f5 =0 @21\n", {}},
        {"g1000",
         "FlagSet g1000 1",
         0,
         "",
         {"フラグ番号「1000" + kFlagNumber + "(Line:1)", "「g1000" + kFlagToken + "(Line:1)"}},
        {"g65536 is not flag 0",
         "FlagSet f1 g65536",
         0,
         "",
         {"フラグ番号「65536" + kFlagNumber + "(Line:1)", "「g65536" + kFlagToken + "(Line:1)"}},
        {"gx", "FlagSet gx 1", 0, "", {"「gx" + kFlagToken + "(Line:1)"}},
        {"g alone", "FlagSet f1 g", 0, "", {"「g" + kFlagToken + "(Line:1)"}},
        {"g[12 without ]", "FlagSet g[12 1", 0, "", {"「g[12" + kFlagToken + "(Line:1)"}},
        {"gl", "FlagSet gl 1", 0, "", {"「gl" + kFlagToken + "(Line:1)"}},
        {"c prefix", "FlagSet f1 c3", 0, "", {"「c3" + kFlagToken + "(Line:1)"}},
        {"target 12", "FlagSet 12 1", 0, "", {"「12" + kFlagToken + "(Line:1)"}},
        {"word left of an if", "if abc == 1\nendif", 0, "", {"「abc" + kFlagToken + "(Line:1)"}},
        {"FlagCheck flag without g or f",
         "FlagCheck x3 == 1 L\n$ L",
         0,
         "",
         {"「x3" + kFlagToken + "(Line:1)"}},
        {"FlagCheck flag 1000",
         "FlagCheckGosub G1000 == 1 L",
         0,
         "",
         {"フラグ番号「1000" + kFlagNumber + "(Line:1)"}},
        {"FlagCheckGosub global", "FlagCheckG G7 != f2 L\n$ L", 1, "46 g7 f2 @19\n10 L\n", {}},
        {"unknown operator",
         "if f1 =< 2\nendif",
         0,
         "",
         {"比較演算子「=<」は使用できません。(Line:1)"}},
        {"FlowOn in hexadecimal",
         "FlowOn 0x78",
         1,
         "30 g120 =1\n30 f120 =1\n30 f90 =120\n22 120\n",
         {}},
    });
}

}  // namespace
