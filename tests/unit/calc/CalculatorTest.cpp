/*
 * Table tests for Calculator. Each Sequence runs its steps in order on one Calculator: the step's
 * mode and operator are set and its entry is committed. An accepted step is checked for its
 * outcome texts, result text and scale. A refused step must give its reason and leave the text and
 * scale unchanged. The result list's invariants are checked after every step. Other suites check
 * the starting state, empty entries, clearing, GroupDigits, CheckNumberText against the commit's
 * refusals, and Restore from saved result texts.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CalcTestSupport.h"
#include "calc/Calculator.h"

namespace ruvaro::calc {
namespace {

using test::ResultInvariantsHold;

// Forty characters is the most an entry may have; one character more is refused as TooLong.
const std::string kForty9(40, '9');

// One step: mode and operator in force, the entry typed, and what must come out.
// A step with a refusal must be refused for that reason and change nothing.
struct Step {
    char mode;  // 'k' fast, 'z' normal
    char op;
    std::string entry;
    std::string re;  // result text after the step
    int scale = 0;   // fraction digits of the running result after the step
    // An empty fdata or mdata means that text is not checked for the step.
    std::string fdata = {};
    std::string mdata = {};
    // None means the step must be accepted; any other reason means it must be refused for exactly
    // that reason.
    Refusal refusal = Refusal::None;
};

// Builds a step that must be refused; its expected texts and scale are never read.
Step Refused(char mode, char op, std::string entry, Refusal why) {
    return Step{mode, op, std::move(entry), {}, 0, {}, {}, why};
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// gtest prints the parameter by its name alone instead of dumping its bytes.
void PrintTo(const Sequence& c, std::ostream* os) {
    *os << c.name;
}

class CommitSequenceTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(CommitSequenceTest, GivesTheExpectedRowsAndResults) {
    Calculator calc;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        // The trace puts the step index, operator and entry into every failure message of the
        // step.
        SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.op + " " + step.entry);
        calc.SetMode(step.mode);
        calc.SetOperator(step.op);
        // Both are kept so a refused step can be shown to change neither the result text nor its
        // scale.
        const std::string before = calc.ResultText();
        const int scaleBefore = calc.ResultScale();
        const StepOutcome outcome = calc.CommitEntry(step.entry);
        if (step.refusal != Refusal::None) {
            EXPECT_EQ(outcome.kind, StepOutcome::Kind::Refused);
            EXPECT_EQ(outcome.refusal, step.refusal);
            EXPECT_EQ(calc.ResultText(), before);
            EXPECT_EQ(calc.ResultScale(), scaleBefore);
        } else {
            // ASSERT ends the sequence here, since every later step computes from this result.
            ASSERT_EQ(outcome.kind, StepOutcome::Kind::Accepted)
                << static_cast<int>(outcome.refusal);
            EXPECT_EQ(outcome.op, step.op);
            EXPECT_EQ(outcome.re, step.re);
            EXPECT_EQ(outcome.resultScale, step.scale);
            if (!step.fdata.empty()) {
                EXPECT_EQ(outcome.fdata, step.fdata);
            }
            if (!step.mdata.empty()) {
                EXPECT_EQ(outcome.mdata, step.mdata);
            }
            // The calculator's own state must agree with what the outcome reported.
            EXPECT_EQ(calc.ResultText(), step.re);
            EXPECT_EQ(calc.ResultScale(), step.scale);
        }
        // Mode and operator stay as set even when the entry is refused.
        EXPECT_EQ(calc.Operator(), step.op);
        EXPECT_EQ(calc.Mode(), step.mode);
        EXPECT_TRUE(ResultInvariantsHold(calc));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Normal, CommitSequenceTest,
    ::testing::Values(
        Sequence{"TrailingZerosDropAndScaleFollows",
                 {{'z', '+', "12.5", "12.5", 1, "12.5", "12.5"},
                  {'z', '+', "0.50", "13", 0, "0.50", "0.50"},
                  {'z', '*', "2", "26", 0, "2", "2"},
                  {'z', '-', "100", "-74", 0, "100", "100"},
                  {'z', '*', "0.001", "-0.074", 3, "0.001", "0.001"}}},
        Sequence{"GroupingOfEntryAndResult",
                 {{'z', '+', "1234567.891", "1,234,567.891", 3, "1234567.891", "1,234,567.891"},
                  {'z', '-', "-1", "1,234,568.891", 3, "-1", "-1"},
                  {'z', '*', "-3", "-3,703,706.673", 3, "-3", "-3"}}},
        Sequence{
            "TenthsCancelToPlainZero",
            {{'z', '+', "0.1", "0.1", 1}, {'z', '+', "0.2", "0.3", 1}, {'z', '-', "0.3", "0", 0}}},
        Sequence{"LeadingZerosLeaveTheEntry",
                 {{'z', '+', "007", "7", 0, "7", "7"},
                  {'z', '+', "-007.50", "-0.5", 1, "-7.50", "-7.50"},
                  {'z', '+', "000.5", "0", 0, "0.5", "0.5"},
                  {'z', '+', "00", "0", 0, "0", "0"},
                  {'z', '+', "-0", "0", 0, "-0", "-0"}}},
        Sequence{"OperandPaddedToResultScale",
                 {{'z', '+', "12.5", "12.5", 1}, {'z', '+', "3", "15.5", 1}}},
        Sequence{"ResultPaddedToOperandScale",
                 {{'z', '+', "3", "3", 0}, {'z', '+', "0.25", "3.25", 2}}},
        Sequence{"ZeroOperandLeavesResult",
                 {{'z', '+', "1.25", "1.25", 2},
                  {'z', '+', "0.000", "1.25", 2, "0.000", "0.000"},
                  {'z', '-', "-0.0", "1.25", 2, "-0.0", "-0.0"}}},
        Sequence{"ProductScaleIsSumOfScales",
                 {{'z', '+', "6.383", "6.383", 3}, {'z', '*', "2.5", "15.9575", 4}}},
        Sequence{
            "ProductDropsTrailingZeros",
            {{'z', '+', "2.5", "2.5", 1}, {'z', '*', "0.4", "1", 0}, {'z', '*', "0.50", "0.5", 1}}},
        Sequence{"SubtractTakesEntryFromResult",
                 {{'z', '+', "5", "5", 0}, {'z', '-', "8", "-3", 0}, {'z', '-', "-10", "7", 0}}},
        Sequence{"NegativeGrouping",
                 {{'z', '-', "123456", "-123,456", 0, "123456", "123,456"},
                  {'z', '+', "-123", "-123,579", 0, "-123", "-123"},
                  {'z', '+', "-123456.5", "-247,035.5", 1, "-123456.5", "-123,456.5"}}},
        Sequence{"SmallFractionsGetIntegerZero",
                 {{'z', '+', "0.005", "0.005", 3}, {'z', '-', "0.01", "-0.005", 3}}}),
    [](const ::testing::TestParamInfo<Sequence>& tp) { return std::string(tp.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Fast, CommitSequenceTest,
    ::testing::Values(
        Sequence{"DigitsAreHundredths",
                 {{'k', '+', "12345", "123.45", 2, "123.45", "123.45"},
                  {'k', '+', "5", "123.5", 1, "0.05", "0.05"},
                  {'k', '-', "100000", "-876.5", 1, "1000.00", "1,000.00"},
                  {'k', '*', "150", "-1,314.75", 2, "1.50", "1.50"}}},
        Sequence{"ZeroEntryStillMakesARow", {{'k', '+', "0", "0", 0, "0.00", "0.00"}}},
        Sequence{"ShortEntriesArePadded",
                 {{'k', '+', "55", "0.55", 2, "0.55", "0.55"},
                  {'k', '+', "-5", "0.5", 1, "-0.05", "-0.05"},
                  {'k', '+', "-123", "-0.73", 2, "-1.23", "-1.23"},
                  {'k', '+', "-12", "-0.85", 2, "-0.12", "-0.12"},
                  {'k', '+', "007", "-0.78", 2, "0.07", "0.07"}}},
        Sequence{"WholeResultPaddedToHundredths",
                 {{'z', '+', "13", "13", 0}, {'k', '+', "5", "13.05", 2}}},
        Sequence{"OperandPaddedBeyondHundredths",
                 {{'z', '+', "1.333", "1.333", 3}, {'k', '+', "5", "1.383", 3, "0.05", "0.05"}}},
        Sequence{"PastedPointKeepsItsScale",
                 {{'z', '+', "1.5", "1.5", 1}, {'k', '*', "1.5", "2.25", 2, "1.5", "1.5"}}},
        Sequence{"PastedLongFraction", {{'k', '+', "0.125", "0.125", 3, "0.125", "0.125"}}}),
    [](const ::testing::TestParamInfo<Sequence>& tp) { return std::string(tp.param.name); });

// The limit counts sign and point characters but not leading zeros. Thirty-eight nines, a point
// and a nine make 40 characters and are accepted, as are a minus and 39 nines; a minus and 40
// nines are refused. Results have no limit: (10^40 − 1)^2 = 10^80 − 2·10^40 + 1 runs to 80 digits.
INSTANTIATE_TEST_SUITE_P(
    Limits, CommitSequenceTest,
    ::testing::Values(
        Sequence{"FortyNinesAccepted",
                 {{'z', '+', kForty9, "9,999,999,999,999,999,999,999,999,999,999,999,999,999", 0}}},
        Sequence{"FortyOneNinesRefused",
                 {{'z', '+', "1.5", "1.5", 1},
                  Refused('z', '+', kForty9 + "9", Refusal::TooLong),
                  Refused('z', '*', "-" + kForty9, Refusal::TooLong),
                  Refused('k', '-', kForty9 + "9", Refusal::TooLong)}},
        Sequence{"LeadingZerosDoNotCount",
                 {{'z', '+', "000" + kForty9,
                   "9,999,999,999,999,999,999,999,999,999,999,999,999,999", 0, kForty9}}},
        Sequence{"FortyCharactersWithPoint",
                 {{'z', '+', std::string(38, '9') + ".9",
                   "99,999,999,999,999,999,999,999,999,999,999,999,999.9", 1}}},
        Sequence{"FortyCharactersWithMinus",
                 {{'z', '+', "-" + std::string(39, '9'),
                   "-999,999,999,999,999,999,999,999,999,999,999,999,999", 0}}},
        Sequence{"ResultGrowsPastForty",
                 {{'z', '+', kForty9, "9,999,999,999,999,999,999,999,999,999,999,999,999,999", 0},
                  {'z', '*', kForty9,
                   "99,999,999,999,999,999,999,999,999,999,999,999,999,980,000,000,000,000,000,000,"
                   "000,000,000,000,000,000,001",
                   0},
                  {'z', '+', "1",
                   "99,999,999,999,999,999,999,999,999,999,999,999,999,980,000,000,000,000,000,000,"
                   "000,000,000,000,000,000,002",
                   0}}}),
    [](const ::testing::TestParamInfo<Sequence>& tp) { return std::string(tp.param.name); });

// The checks run in a fixed order: characters, then minus position, then point count, then point
// position. So "1.2.3-" fails on its minus and ".." fails on its count. Every refusal leaves the
// result at 7, so the final 1 gives 8.
INSTANTIATE_TEST_SUITE_P(
    Validation, CommitSequenceTest,
    ::testing::Values(Sequence{"PointPosition",
                               {{'z', '+', "2", "2", 0},
                                Refused('z', '+', ".5", Refusal::PointPosition),
                                Refused('z', '+', "5.", Refusal::PointPosition),
                                Refused('z', '+', "-.5", Refusal::PointPosition),
                                Refused('z', '*', ".", Refusal::PointPosition),
                                {'z', '+', "-0.5", "1.5", 1}}},
                      Sequence{"TooManyPoints",
                               {Refused('z', '+', "1.2.3", Refusal::PointCount),
                                Refused('z', '+', "..", Refusal::PointCount),
                                Refused('z', '+', "1..2", Refusal::PointCount)}},
                      Sequence{"MinusPosition",
                               {Refused('z', '+', "5-", Refusal::MinusPosition),
                                Refused('z', '+', "-", Refusal::MinusPosition),
                                Refused('z', '+', "--5", Refusal::MinusPosition),
                                Refused('z', '+', "-5-", Refusal::MinusPosition),
                                // the minus check comes before the point checks
                                Refused('z', '+', "1.2.3-", Refusal::MinusPosition)}},
                      Sequence{"NonNumericCharacters",
                               {{'z', '+', "7", "7", 0},
                                Refused('z', '+', "1a", Refusal::Characters),
                                Refused('z', '+', "1,000", Refusal::Characters),
                                Refused('z', '+', " 5", Refusal::Characters),
                                Refused('z', '+', "+5", Refusal::Characters),
                                Refused('z', '+', "1e5", Refusal::Characters),
                                Refused('z', '+', "５", Refusal::Characters),
                                // checked before the minus and point rules
                                Refused('z', '+', "-x-..", Refusal::Characters),
                                {'z', '+', "1", "8", 0}}}),
    [](const ::testing::TestParamInfo<Sequence>& tp) { return std::string(tp.param.name); });

// A cancelled or multiplied-away negative result is a plain zero, and the
// next step computes from it normally.
INSTANTIATE_TEST_SUITE_P(
    ZeroSign, CommitSequenceTest,
    ::testing::Values(
        Sequence{"NegativePlusItsMagnitude",
                 {{'z', '+', "-5", "-5", 0}, {'z', '+', "5", "0", 0}, {'z', '-', "3", "-3", 0}}},
        Sequence{"NegativeMinusItself",
                 {{'z', '+', "-5", "-5", 0}, {'z', '-', "-5", "0", 0}, {'z', '+', "2", "2", 0}}},
        Sequence{"NegativeTimesZero",
                 {{'z', '-', "2.5", "-2.5", 1}, {'z', '*', "0", "0", 0}, {'z', '-', "1", "-1", 0}}},
        Sequence{"NegativeTimesZeroFraction",
                 {{'z', '-', "2.5", "-2.5", 1}, {'z', '*', "-0.00", "0", 0}}},
        Sequence{"NegativeFractionCancels",
                 {{'k', '-', "5", "-0.05", 2}, {'k', '+', "5", "0", 0}}}),
    [](const ::testing::TestParamInfo<Sequence>& tp) { return std::string(tp.param.name); });

// A new calculator starts in fast mode, adding, with "+0" at scale 0.
TEST(CalculatorTest, StartsAtZeroInFastModeAdding) {
    Calculator calc;
    EXPECT_EQ(calc.Operator(), '+');
    EXPECT_EQ(calc.Mode(), 'k');
    EXPECT_EQ(calc.ResultText(), "0");
    EXPECT_EQ(calc.ResultScale(), 0);
    EXPECT_EQ(SignedToText(calc.Result()), "+0");
}

// An empty entry is neither accepted nor refused and leaves 4.5 at scale 1.
TEST(CalculatorTest, EmptyEntryDoesNothing) {
    Calculator calc;
    calc.SetMode('z');
    ASSERT_EQ(calc.CommitEntry("4.5").kind, StepOutcome::Kind::Accepted);
    const StepOutcome outcome = calc.CommitEntry("");
    EXPECT_EQ(outcome.kind, StepOutcome::Kind::Nothing);
    EXPECT_EQ(outcome.refusal, Refusal::None);
    EXPECT_EQ(calc.ResultText(), "4.5");
    EXPECT_EQ(calc.ResultScale(), 1);
}

// After clearing, the result is a plain "+0" again, so 0 × 3 = 0 and 0 − (−4.5) = 4.5 at scale 1.
TEST(CalculatorTest, ClearResultGivesPlainZeroAndLaterStepsWork) {
    Calculator calc;
    calc.SetMode('z');
    calc.SetOperator('-');
    ASSERT_EQ(calc.CommitEntry("12.75").re, "-12.75");
    calc.ClearResult();
    EXPECT_EQ(calc.ResultText(), "0");
    EXPECT_EQ(calc.ResultScale(), 0);
    EXPECT_TRUE(ResultInvariantsHold(calc));
    calc.SetOperator('*');
    EXPECT_EQ(calc.CommitEntry("3").re, "0");
    calc.SetOperator('-');
    EXPECT_EQ(calc.CommitEntry("-4.5").re, "4.5");
    EXPECT_EQ(calc.ResultScale(), 1);
}

// Unlike ClearResult, this keeps the sign node's '-', so after −123 the list reads "-0".
TEST(CalculatorTest, ResetDigitListsCutsBothListsToZeroKeepingSigns) {
    Calculator calc;
    calc.SetMode('z');
    calc.SetOperator('-');
    ASSERT_EQ(calc.CommitEntry("123").re, "-123");
    calc.ResetDigitLists();
    EXPECT_EQ(SignedToText(calc.Result()), "-0");
}

// ---- text helpers ----

struct TextCase {
    const char* in;
    const char* out;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.in << '"';
}

class GroupDigitsTest : public ::testing::TestWithParam<TextCase> {};

// Only the integer digits before the first point are grouped and the rest is copied: "1234.5.6789"
// gives "1,234.5.6789", and an empty text stays empty.
TEST_P(GroupDigitsTest, GroupsIntegerDigitsOnly) {
    EXPECT_EQ(GroupDigits(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupDigitsTest,
    ::testing::Values(TextCase{"", ""}, TextCase{"1", "1"}, TextCase{"123", "123"},
                      TextCase{"1234", "1,234"}, TextCase{"-123", "-123"},
                      TextCase{"-1234", "-1,234"}, TextCase{"-123456", "-123,456"},
                      TextCase{"1234567.891", "1,234,567.891"}, TextCase{"123.4567", "123.4567"},
                      TextCase{"1000.00", "1,000.00"}, TextCase{"-0.05", "-0.05"},
                      TextCase{"123456789", "123,456,789"},
                      TextCase{"1234.5.6789", "1,234.5.6789"}));

// The one check of number texts, used by the commit and the viewer's filter:
// the first check that fails, in order.
struct CheckCase {
    const char* text;
    Refusal first;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class CheckNumberTextTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckNumberTextTest, NamesTheFirstCheckThatFails) {
    EXPECT_EQ(CheckNumberText(GetParam().text), GetParam().first);
    // The commit refuses for the same reason (an empty entry does nothing).
    Calculator calc;
    calc.SetMode('z');
    const StepOutcome outcome = calc.CommitEntry(GetParam().text);
    // An empty text is the one case where commit and check differ: the check passes it, and the
    // commit does nothing.
    if (*GetParam().text == '\0') {
        EXPECT_EQ(outcome.kind, StepOutcome::Kind::Nothing);
    } else {
        EXPECT_EQ(outcome.refusal, GetParam().first);
    }
}

// "1-2.3.4" and "5.-" fail on their minus before any point check, and non-ASCII text fails on its
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckNumberTextTest,
    ::testing::Values(
        CheckCase{"12", Refusal::None}, CheckCase{"-0.5", Refusal::None},
        CheckCase{"007", Refusal::None}, CheckCase{"0", Refusal::None},
        CheckCase{"", Refusal::None}, CheckCase{"-", Refusal::MinusPosition},
        CheckCase{"5-", Refusal::MinusPosition}, CheckCase{"--5", Refusal::MinusPosition},
        CheckCase{"1-2.3.4", Refusal::MinusPosition}, CheckCase{".5", Refusal::PointPosition},
        CheckCase{"5.", Refusal::PointPosition}, CheckCase{"-.5", Refusal::PointPosition},
        CheckCase{"1.-", Refusal::MinusPosition}, CheckCase{"1.2.3", Refusal::PointCount},
        CheckCase{"..", Refusal::PointCount}, CheckCase{"1,234", Refusal::Characters},
        CheckCase{"abc", Refusal::Characters}, CheckCase{"5.-", Refusal::MinusPosition},
        CheckCase{"5-5", Refusal::MinusPosition}, CheckCase{"-5-", Refusal::MinusPosition},
        CheckCase{"12x", Refusal::Characters}, CheckCase{"-x-..", Refusal::Characters},
        CheckCase{"没有粘贴内容", Refusal::Characters}));

// ---- restore from a saved result line ----

struct RestoreCase {
    const char* name;
    // pos does not set the scale: in every case the scale follows the text's fraction digits, as
    // PosTooSmall, PosNegative and PosOnWholeNumber show with pos 0, −4 and 3 giving scales 3, 3
    // and 0.
    int pos;
    std::string resu;
    bool ok;
    std::string text;  // ResultText afterwards
    int scale;
    std::string signedDigits;  // the list, sign then digits most significant first
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.pos << ", \"" << c.resu << '"';
}

class RestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTest, RebuildsTheRunningResult) {
    const RestoreCase& c = GetParam();
    Calculator calc;
    calc.SetMode('z');
    ASSERT_EQ(calc.CommitEntry("-98.76").kind,
              StepOutcome::Kind::Accepted);  // something to replace
    // A refused restore does not keep the −98.76 committed before it: every refused text leaves
    // "+0" at scale 0.
    EXPECT_EQ(calc.Restore(c.pos, c.resu), c.ok);
    EXPECT_EQ(calc.ResultText(), c.text);
    EXPECT_EQ(calc.ResultScale(), c.scale);
    EXPECT_EQ(SignedToText(calc.Result()), c.signedDigits);
    EXPECT_TRUE(ResultInvariantsHold(calc));
}

// Accepted texts may be grouped or not and come back regrouped. "-0.05" rebuilds as "-5" at scale
// 2, and zero in any spelling becomes "+0" at scale 0.
INSTANTIATE_TEST_SUITE_P(
    Saved, RestoreTest,
    ::testing::Values(RestoreCase{"Grouped", 1, "1,234.5", true, "1,234.5", 1, "+12345"},
                      RestoreCase{"NegativeFraction", 2, "-0.05", true, "-0.05", 2, "-5"},
                      RestoreCase{"StartZero", 2, "0.00", true, "0", 0, "+0"},
                      RestoreCase{"Zero", 0, "0", true, "0", 0, "+0"},
                      RestoreCase{"NegativeZero", 0, "-0", true, "0", 0, "+0"},
                      RestoreCase{"Whole", 0, "-1,000,000", true, "-1,000,000", 0, "-1000000"},
                      RestoreCase{"Long", 3, "123,456,789,012,345,678,901,234,567,890,123,456.789",
                                  true, "123,456,789,012,345,678,901,234,567,890,123,456.789", 3,
                                  "+123456789012345678901234567890123456789"},
                      RestoreCase{"UngroupedStillANumber", 1, "12345.5", true, "12,345.5", 1,
                                  "+123455"}),
    [](const ::testing::TestParamInfo<RestoreCase>& tp) { return std::string(tp.param.name); });

// Refused texts include a comma first or inside the fraction, letters, a lone minus, and misplaced
// or repeated points. "1.50" loses its fraction zero to scale 1, and "0,012" loses its leading
// zeros to give 12.
INSTANTIATE_TEST_SUITE_P(
    Guarded, RestoreTest,
    ::testing::Values(RestoreCase{"PasteNotice", 2, "粘贴的内容太长", false, "0", 0, "+0"},
                      RestoreCase{"NothingToPasteNotice", 0, "没有粘贴内容", false, "0", 0, "+0"},
                      RestoreCase{"Empty", 0, "", false, "0", 0, "+0"},
                      RestoreCase{"Letters", 0, "abc", false, "0", 0, "+0"},
                      RestoreCase{"TrailingLetter", 0, "1,2a", false, "0", 0, "+0"},
                      RestoreCase{"LoneMinus", 0, "-", false, "0", 0, "+0"},
                      RestoreCase{"PointFirst", 1, ".5", false, "0", 0, "+0"},
                      RestoreCase{"PointLast", 0, "5.", false, "0", 0, "+0"},
                      RestoreCase{"TwoPoints", 1, "1.2.3", false, "0", 0, "+0"},
                      RestoreCase{"CommaFirst", 0, ",123", false, "0", 0, "+0"},
                      RestoreCase{"CommaInFraction", 4, "1.2,345", false, "0", 0, "+0"},
                      RestoreCase{"PosTooSmall", 0, "12.345", true, "12.345", 3, "+12345"},
                      RestoreCase{"PosNegative", -4, "12.345", true, "12.345", 3, "+12345"},
                      RestoreCase{"PosOnWholeNumber", 3, "1,234", true, "1,234", 0, "+1234"},
                      RestoreCase{"TrailingFractionZeros", 2, "1.50", true, "1.5", 1, "+15"},
                      RestoreCase{"LeadingZeroAfterComma", 0, "0,012", true, "12", 0, "+12"}),
    [](const ::testing::TestParamInfo<RestoreCase>& tp) { return std::string(tp.param.name); });

TEST(RestoreFollowUpTest, NextStepComputesFromTheRestoredValue) {
    Calculator calc;
    ASSERT_TRUE(calc.Restore(2, "-0.05"));
    calc.SetMode('k');
    EXPECT_EQ(calc.CommitEntry("5").re, "0");
    ASSERT_TRUE(calc.Restore(1, "1,234.5"));
    calc.SetMode('z');
    EXPECT_EQ(calc.CommitEntry("0.5").re, "1,235");
    ASSERT_FALSE(calc.Restore(2, "粘贴的内容太长"));
    EXPECT_EQ(calc.CommitEntry("2.5").re, "2.5");
    EXPECT_EQ(calc.ResultScale(), 1);
}

}  // namespace
}  // namespace ruvaro::calc
