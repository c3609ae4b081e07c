// Random step sequences checked against bc, an independent arbitrary-precision
// calculator. Every accepted step's entry value and running result must equal
// bc's, and the texts must follow the grouping and trimming rules.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CalcTestSupport.h"
#include "calc/Calculator.h"

namespace ruvaro::calc {
namespace {

using test::Canonical;
using test::Lines;
using test::RunBc;

// Commas every three digits from the point leftwards.
std::string Grouped(const std::string& number) {
    const bool negative = !number.empty() && number[0] == '-';
    const std::string body = negative ? number.substr(1) : number;
    const std::size_t point = body.find('.');
    const std::string whole = body.substr(0, point);
    std::string out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes before position i whenever the number of digits from i to the end is a
        // multiple of three. For "-1234567.5" the integer part has 7 digits, so commas go before i
        // = 1 and i = 4, giving "-1,234,567.5"; with no point, npos makes the whole body the
        // integer part.
        if (i > 0 && (whole.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(whole[i]);
    }
    if (point != std::string::npos) out += body.substr(point);
    return (negative ? "-" : "") + out;
}

// Counts the characters after the first point: in "12.345" the point is at 2 of 6 characters,
// giving 6 − 2 − 1 = 3; a text without a point gives 0.
std::size_t FractionDigits(const std::string& number) {
    const std::size_t point = number.find('.');
    return point == std::string::npos ? 0 : number.size() - point - 1;
}

struct GeneratedEntry {
    std::string text;
    // Set when the counted length, which leaves out any padding zeros at the front, is over 40;
    // the fixture then expects a TooLong refusal.
    bool tooLong = false;
};

class EntryGenerator {
public:
    explicit EntryGenerator(std::uint64_t seed) : rng_(seed) {}

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool Chance(int percent) { return Uniform(1, 100) <= percent; }

    // Digits leaning on 0 and 9 so that carries and borrows run long.
    char Digit() {
        // There are fourteen equally likely picks: 12 and 13 give '9', 10 and 11 give '0', so
        // those two digits each come 3 times in 14 and every other digit once.
        const int pick = Uniform(0, 13);
        if (pick >= 12) return '9';
        if (pick >= 10) return '0';
        return static_cast<char>('0' + pick);
    }

    GeneratedEntry Next(int maxLength = 40) {
        // About 6 entries in 100 are one of seven zero spellings, signed and padded ones included.
        if (Chance(6)) {
            static const char* const kZeros[] = {"0",  "-0",     "0.0", "-0.000",
                                                 "00", "000.00", "0.00"};
            return {kZeros[Uniform(0, 6)]};
        }
        const bool negative = Chance(30);
        const bool point = Chance(45);
        int length;  // characters once leading zeros are gone
        // Half the entries take 1 to 6 characters, three in ten up to 20, and two in ten from 30
        // to maxLength, which must therefore be at least 30.
        const int band = Uniform(0, 9);
        if (band < 5)
            length = Uniform(1, 6);
        else if (band < 8)
            length = Uniform(1, 20);
        else
            length = Uniform(30, maxLength);
        // About 3 entries in 100 are pushed past the 40-character limit so that the TooLong
        // refusal is exercised.
        if (Chance(3)) length = Uniform(41, 43);
        int digits = length - (negative ? 1 : 0) - (point ? 1 : 0);
        const int minimum = point ? 2 : 1;
        // A point needs a digit on each side, and a number without one needs one digit. For
        // example, length 1, negative, with a point gives digits −1; digits is raised to 2 and
        // length grows by 3 to 4, as in "-7.5".
        if (digits < minimum) {
            length += minimum - digits;
            digits = minimum;
        }
        // The fraction takes 1 to digits − 1 digits, leaving at least one whole digit; with 2
        // digits each side gets exactly one.
        const int fraction = point ? Uniform(1, digits - 1 > 0 ? digits - 1 : 1) : 0;
        const int whole = digits - fraction;
        std::string text = negative ? "-" : "";
        // Padding zeros are added after length is fixed, so they never count towards tooLong.
        if (Chance(20)) text.append(static_cast<std::size_t>(Uniform(1, 3)), '0');
        if (whole == 1 && Chance(30)) {
            text.push_back('0');
        } else {
            text.push_back(static_cast<char>('1' + Uniform(0, 8)));
            for (int i = 1; i < whole; ++i) text.push_back(Digit());
        }
        if (point) {
            text.push_back('.');
            for (int i = 0; i < fraction; ++i) text.push_back(Digit());
        }
        return {text, length > 40};
    }

private:
    std::mt19937_64 rng_;
};

// One accepted step, kept until bc has run; mode and hasPoint choose which fdata scale rule
// CompareWithBc applies.
struct Recorded {
    std::string where;  // sequence and step, for messages
    char mode;
    bool hasPoint;
    std::string entry;
    StepOutcome outcome;
};

struct BcDifferential : ::testing::Test {
    std::vector<Recorded> steps;
    std::string script = "scale=4000\n";

    // Runs the generated sequences through a fresh Calculator each and
    // writes the same steps into the bc script.
    void Run(EntryGenerator& gen, int sequences, int maxSteps, int multiplyPercent, int maxLength) {
        for (int s = 0; s < sequences; ++s) {
            Calculator calc;
            script += "r=0\n";
            const int count = gen.Uniform(1, maxSteps);
            for (int i = 0; i < count; ++i) {
                const char mode = gen.Chance(50) ? 'k' : 'z';
                const char op = gen.Chance(multiplyPercent) ? '*' : (gen.Chance(50) ? '+' : '-');
                const GeneratedEntry entry = gen.Next(maxLength);
                calc.SetMode(mode);
                calc.SetOperator(op);
                const std::string before = calc.ResultText();
                StepOutcome outcome = calc.CommitEntry(entry.text);
                const std::string where = "sequence " + std::to_string(s) + " step " +
                                          std::to_string(i) + " (" + mode + " " + op + " " +
                                          entry.text + ")";
                // Invariants are checked after every commit, refused or not. A fatal failure here
                // leaves only Run, which is why the test checks HasFatalFailure afterwards.
                ASSERT_TRUE(test::ResultInvariantsHold(calc)) << where;
                // A refused step adds nothing to the script or to steps, which keeps the bc lines
                // paired with the steps.
                if (entry.tooLong) {
                    ASSERT_EQ(outcome.kind, StepOutcome::Kind::Refused) << where;
                    ASSERT_EQ(outcome.refusal, Refusal::TooLong) << where;
                    ASSERT_EQ(calc.ResultText(), before) << where;
                    continue;
                }
                // Every entry not marked tooLong is a valid number text as generated, so any
                // refusal fails; the reason is printed as its enum value.
                ASSERT_EQ(outcome.kind, StepOutcome::Kind::Accepted)
                    << where << ": " << static_cast<int>(outcome.refusal);
                const bool hasPoint = entry.text.find('.') != std::string::npos;
                // In fast mode an entry without a point counts hundredths: "12345" becomes
                // (12345)*.01, which is 123.45. The parentheses keep the entry's sign and padding
                // zeros with it.
                const std::string value =
                    mode == 'k' && !hasPoint ? "(" + entry.text + ")*.01" : entry.text;
                // bc sets e, applies the operator with r on the left, so '-' takes the entry from
                // the result, and then prints e and r on lines of their own.
                script += "e=" + value + "\nr=r" + op + "e\ne\nr\n";
                steps.push_back({where, mode, hasPoint, entry.text, std::move(outcome)});
            }
        }
    }

    void CompareWithBc() {
        const std::vector<std::string> lines = Lines(RunBc(script));
        ASSERT_EQ(lines.size(), 2 * steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Recorded& step = steps[i];
            const StepOutcome& out = step.outcome;
            // Both bc lines are made canonical, since bc may print ".5" for 0.5 and may keep
            // zeros, for example "1.00" for 2.5*.4.
            const std::string expectedEntry = Canonical(lines[2 * i]);
            const std::string expectedResult = Canonical(lines[2 * i + 1]);
            // fdata keeps the typed fraction zeros, as in "0.50", so it is compared only in
            // canonical form.
            ASSERT_EQ(Canonical(out.fdata), expectedEntry) << step.where;
            ASSERT_EQ(out.re, Grouped(expectedResult)) << step.where;
            // In the 2.5 × 0.4 case, bc's "1.00" is canonical "1", so the scale must be 0.
            ASSERT_EQ(static_cast<std::size_t>(out.resultScale), FractionDigits(expectedResult))
                << step.where;
            ASSERT_EQ(out.mdata, Grouped(out.fdata)) << step.where;
            // fdata: no leading integer zeros; fast-mode digits become hundredths
            const std::string unsignedEntry = out.fdata[0] == '-' ? out.fdata.substr(1) : out.fdata;
            // The unsigned entry must be one character long, not start with '0', or start with
            // "0." as in "0.5"; "007" must have become "7".
            ASSERT_TRUE(unsignedEntry.size() == 1 || unsignedEntry[0] != '0' ||
                        unsignedEntry[1] == '.')
                << step.where;
            if (step.mode == 'k' && !step.hasPoint) {
                ASSERT_EQ(FractionDigits(out.fdata), 2U) << step.where;
            }
            // Outside the fast hundredths case, the entry keeps its typed fraction digits, so
            // "0.50" keeps 2 and a whole number keeps 0.
            if (step.mode == 'z' || step.hasPoint) {
                ASSERT_EQ(FractionDigits(out.fdata), FractionDigits(step.entry)) << step.where;
            }
        }
    }
};

TEST_F(BcDifferential, RandomStepSequencesMatchBc) {
    EntryGenerator gen(20261215);
    Run(gen, 8000, 12, 25, 40);
    // Stops the test before bc is run on a script that a failed Run left incomplete.
    ASSERT_FALSE(HasFatalFailure());
    // At about 6.5 steps per sequence on average, well over 30000 steps should be accepted.
    ASSERT_GT(steps.size(), 30000U);
    CompareWithBc();
}

// Long runs of multiplications by long entries: results of several hundred digits.
TEST_F(BcDifferential, MultiplyGrowthMatchesBc) {
    EntryGenerator gen(7);
    for (int s = 0; s < 30; ++s) {
        Calculator calc;
        calc.SetMode('z');
        script += "r=0\n";
        calc.SetOperator('+');
        // Forty characters, the longest an entry may be, make the first operand.
        std::string entry = "9" + std::string(39, '8');
        StepOutcome first = calc.CommitEntry(entry);
        script += "e=" + entry + "\nr=r+e\ne\nr\n";
        steps.push_back(
            {"growth " + std::to_string(s) + " start", 'z', false, entry, std::move(first)});
        for (int i = 0; i < 15; ++i) {
            GeneratedEntry next = gen.Next(40);
            while (next.tooLong || next.text.size() < 30) next = gen.Next(40);
            // Steps 4, 9 and 14 subtract, and the other twelve multiply.
            calc.SetOperator(i % 5 == 4 ? '-' : '*');
            StepOutcome outcome = calc.CommitEntry(next.text);
            ASSERT_EQ(outcome.kind, StepOutcome::Kind::Accepted) << next.text;
            ASSERT_TRUE(test::ResultInvariantsHold(calc));
            script += "e=" + next.text + "\nr=r" + calc.Operator() + "e\ne\nr\n";
            steps.push_back({"growth " + std::to_string(s) + " step " + std::to_string(i), 'z',
                             next.text.find('.') != std::string::npos, next.text,
                             std::move(outcome)});
        }
        EXPECT_GT(calc.ResultText().size(), 400U);
    }
    CompareWithBc();
}

}  // namespace
}  // namespace ruvaro::calc
