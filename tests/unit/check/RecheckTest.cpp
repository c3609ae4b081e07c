// One check of a sum, driven as the window drives it: entries keyed again and
// the choices made on the notices, against tapes made by the real calculator.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "check/Recheck.h"

namespace ruvaro::check {
namespace {

using Kind = Outcome::Kind;

}  // namespace

// Hints by name in failure messages.
void PrintTo(Hint hint, std::ostream* os) {
    // The array is indexed by the enumerator's integer value, so its order must follow Hint's
    // declaration order.
    const char* names[] = {"None",         "SignDiffers", "OperatorDiffers",
                           "PointShifted", "Transposed",  "OneDigit"};
    *os << names[static_cast<int>(hint)];
}

namespace {

// One thing typed on the first pass: a step in normal mode, or "结果清零" ('c').
struct Typed {
    // 'c' stands for 结果清零 and carries no entry.
    char op;
    std::string entry;
};

// The tape the first pass leaves, and the rows of its current sum: those
// after the last 结果清零, as the caller of a check passes them.
struct FirstPass {
    // Every row typed, before and after any clears.
    std::vector<calc::TapeStep> tape;
    // A copy of the rows from the last 结果清零 to the end.
    std::vector<calc::TapeStep> currentSum;
};

// The calculator stays in mode 'z' for the whole pass. Each clear moves sumStart to the current
// tape length, so only later rows form the current sum. IDs count from firstId; 17 gives 17, 18,
// 19 as in the notice test.
FirstPass Type(const std::vector<Typed>& typed, long long firstId = 1) {
    calc::Calculator calc;
    calc.SetMode('z');
    FirstPass pass;
    std::size_t sumStart = 0;
    for (const Typed& t : typed) {
        if (t.op == 'c') {
            calc.ClearResult();
            sumStart = pass.tape.size();
            continue;
        }
        calc.SetOperator(t.op);
        const calc::StepOutcome out = calc.CommitEntry(t.entry);
        EXPECT_EQ(out.kind, calc::StepOutcome::Kind::Accepted) << t.entry;
        pass.tape.push_back(
            {firstId + static_cast<long long>(pass.tape.size()), out.op, out.mdata, out.re});
    }
    // With no clear, sumStart stays 0 and the current sum is the whole tape.
    pass.currentSum.assign(pass.tape.begin() + static_cast<std::ptrdiff_t>(sumStart),
                           pass.tape.end());
    return pass;
}

// One action of the second pass, written as a token: an entry "+12.5", "-3",
// "x2" (×), with a leading 'k' when keyed in fast mode ("k+123450"); or a
// choice: "/" and "*" (the keys), "R" re-type, "!" the extras were typos.
Outcome Act(Recheck& check, const std::string& token) {
    // "/" and "*" pass their own character to Choose, so the token is the key itself.
    if (token == "/" || token == "*") return check.Choose(token[0]);
    if (token == "R") return check.Retype();
    if (token == "!") return check.DropExtra();
    std::string t = token;
    char mode = 'z';
    // A leading 'k' only sets the mode; the operator is the next character.
    if (t[0] == 'k') {
        mode = 'k';
        t.erase(0, 1);
    }
    // 'x' is written for '*' because "*" alone already means the choice key. The entry is whatever
    // follows the operator character.
    const char op = t[0] == 'x' ? '*' : t[0];
    return check.Enter(op, t.substr(1), mode);
}

// The letters let a scenario write its expected outcomes as one string such as "EDXE".
char KindLetter(Kind kind) {
    switch (kind) {
        case Kind::Nothing:
            return 'N';
        case Kind::Refused:
            return '?';
        case Kind::Equal:
            return 'E';
        case Kind::Different:
            return 'D';
        case Kind::Missing:
            return 'M';
        case Kind::Extra:
            return 'X';
    }
    // Reached only by a value outside the listed enumerators.
    return ' ';
}

struct Scenario {
    const char* name;
    std::vector<Typed> firstPass;
    std::vector<std::string> secondPass;
    std::string kinds;        // one letter an action: E D M X N, '?' refused
    std::vector<Hint> hints;  // of the Different outcomes, in order
    // Each Decision's mark is cast straight to a char and compared with these letters.
    std::string marks;        // the decided steps in tape order: Y C K D
    std::vector<std::string> extras;
    std::string tapeResult;  // the tape's sum after corrections and voids
    std::string rekeyedResult;
};

TEST(Recheck, SecondPassScenarios) {
    // Worked examples. "a sign slip, the tape kept": 100 - 40 + 5 = 65 on the tape against 100 +
    // 40 + 5 = 145 keyed. "two missing in a row": keying 4 while 2 and 3 are expected voids 2 and
    // keeps 3, giving 1 + 3 + 4 = 8 against 1 + 4 = 5. "products": "*" takes ×5, so 100 × 3 - 50 =
    // 250, then × 5 = 1,250.
    const std::vector<Scenario> scenarios = {
        {"all equal, any mode and writing",
         {{'+', "1234.5"}, {'-', "20"}, {'+', "0.25"}, {'+', "-3"}},
         {"k+123450", "-20.00", "+0.250", "-3"},
         "EEEE",
         {},
         "YYYY",
         {},
         "1,211.75",
         "1,211.75"},
        {"one transposition, re-typed",
         {{'+', "1234.50"}, {'+', "20"}, {'+', "30"}},
         {"+1243.50", "+1234.50", "+20", "+30"},
         "DEEE",
         {Hint::Transposed},
         "YYY",
         {},
         "1,284.5",
         "1,284.5"},
        {"a decimal slip, the re-keyed value taken",
         {{'+', "10"}, {'+', "2.5"}, {'+', "3"}},
         {"+10", "+25", "*", "+3"},
         "EDEE",
         {Hint::PointShifted},
         "YCY",
         {},
         "38",
         "38"},
        {"a sign slip, the tape kept",
         {{'+', "100"}, {'-', "40"}, {'+', "5"}},
         {"+100", "+40", "/", "+5"},
         "EDEE",
         {Hint::SignDiffers},
         "YKY",
         {},
         "65",
         "145"},
        {"one skipped in the second pass, keyed at once",
         {{'+', "1"}, {'+', "2"}, {'+', "3"}, {'+', "4"}},
         {"+1", "+3", "+2", "+4"},
         "EMEE",
         {},
         "YYYY",
         {},
         "10",
         "10"},
        {"one skipped on the first pass: an extra",
         {{'+', "120"}, {'+', "9"}},
         {"+120", "+37.45", "+9"},
         "EDX",
         {Hint::None},
         "YY",
         {"37.45"},
         "129",
         "166.45"},
        {"one doubled on the tape, voided",
         {{'+', "1"}, {'+', "2"}, {'+', "2"}, {'+', "3"}},
         {"+1", "+2", "+3", "*"},
         "EEME",
         {},
         "YYDY",
         {},
         "6",
         "6"},
        {"one doubled in the second pass",
         {{'+', "120"}, {'+', "37.45"}, {'+', "9"}},
         {"+120", "+120", "+37.45", "+9"},
         "EDXE",
         {Hint::None},
         "YYY",
         {"120"},
         "166.45",
         "286.45"},
        {"two adjacent slips",
         {{'+', "1234.5"}, {'+', "678"}, {'+', "90"}},
         {"+1243.5", "*", "+687", "/", "+90"},
         "DEDEE",
         {Hint::Transposed, Hint::Transposed},
         "CKY",
         {},
         "2,011.5",
         "2,020.5"},
        {"two missing in a row: one voided, one kept",
         {{'+', "1"}, {'+', "2"}, {'+', "3"}, {'+', "4"}},
         {"+1", "+4", "*", "/"},
         "EMME",
         {},
         "YDKY",
         {},
         "8",
         "5"},
        {"a missing step keyed wrong, then kept",
         {{'+', "10"}, {'+', "20"}, {'+', "30"}},
         {"+10", "+30", "+21", "/"},
         "EMDE",
         {Hint::OneDigit},
         "YKY",
         {},
         "60",
         "61"},
        {"products",
         {{'+', "100"}, {'*', "3"}, {'-', "50"}, {'*', "0.5"}},
         {"+100", "+3", "R", "x3", "-50", "x5", "*"},
         "EDNEEDE",
         {Hint::OperatorDiffers, Hint::PointShifted},
         "YYYC",
         {},
         "1,250",
         "1,250"},
        {"a sum of one row",
         {{'+', "42"}},
         {"+24", "*"},
         "DE",
         {Hint::Transposed},
         "C",
         {},
         "24",
         "24"},
        {"two extras before the expected step",
         {{'+', "10"}, {'+', "20"}},
         {"+10", "+777", "+888", "+20"},
         "EDDX",
         {Hint::None, Hint::None},
         "YY",
         {"777", "888"},
         "30",
         "1,695"},
        {"a slip re-typed is no extra",
         {{'+', "10"}, {'+', "20"}},
         {"+10", "+21", "+20"},
         "EDE",
         {Hint::OneDigit},
         "YY",
         {},
         "30",
         "30"},
        {"a wrong entry, a slip, then the step: all three were for that step",
         {{'+', "10"}, {'+', "20"}},
         {"+10", "+777", "+21", "+20"},
         "EDDE",
         {Hint::None, Hint::OneDigit},
         "YY",
         {},
         "30",
         "30"},
        {"an extra that was a typo",
         {{'+', "10"}, {'+', "20"}},
         {"+10", "+777", "+20", "!"},
         "EDXN",
         {Hint::None},
         "YY",
         {},
         "30",
         "30"},
        {"a long run of differences goes position by position",
         {{'+', "11"}, {'+', "22"}, {'+', "33"}, {'+', "44"}, {'+', "55"}, {'+', "66"}},
         {"+11", "+901", "+902", "+903", "+904", "+44", "/", "+33", "+44", "+55", "+66"},
         "EDDDDDEEEEE",
         {Hint::None, Hint::None, Hint::None, Hint::None, Hint::None},
         "YKYYYY",
         {},
         "231",
         "253"},
        {"the first step missing",
         {{'+', "1"}, {'+', "2"}, {'+', "3"}},
         {"+2", "+1", "+3"},
         "MEE",
         {},
         "YYY",
         {},
         "6",
         "6"},
        {"an extra before the first step",
         {{'+', "10"}, {'+', "20"}},
         {"+777", "+10", "+20"},
         "DXE",
         {Hint::None},
         "YY",
         {"777"},
         "30",
         "807"},
        {"the look-ahead at the last step",
         {{'+', "1"}, {'+', "2"}},
         {"+1", "+9", "/"},
         "EDE",
         {Hint::OneDigit},
         "YK",
         {},
         "3",
         "10"},
        {"keyed past the end", {{'+', "5"}}, {"+5", "+6"}, "EX", {}, "Y", {"6"}, "5", "11"},
        {"choices that do not apply",
         {{'+', "5"}, {'+', "6"}},
         {"/", "*", "R", "!", "+5", "*", "+6"},
         "NNNNENE",
         {},
         "YY",
         {},
         "11",
         "11"},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // Only the current sum is checked, as a caller would pass it.
        Recheck check(Type(s.firstPass).currentSum);
        std::string kinds;
        std::vector<Hint> hints;
        std::string marks;
        for (const std::string& token : s.secondPass) {
            const Outcome out = Act(check, token);
            kinds.push_back(KindLetter(out.kind));
            // Hints are collected only from Different outcomes, so hints lines up with the 'D'
            // letters in kinds.
            if (out.kind == Kind::Different) hints.push_back(out.hint);
            for (const Decision& d : out.decided) {
                // decided in tape order, once each: the index of each decision must equal the
                // count of marks so far.
                EXPECT_EQ(d.index, marks.size()) << token;  // decided in tape order, once each
                marks.push_back(static_cast<char>(d.mark));
            }
            // Equal is silent; everything else that happened has a notice.
            const bool notice =
                out.kind == Kind::Different || out.kind == Kind::Missing || out.kind == Kind::Extra;
            // The notice must be non-empty exactly when the outcome is Different, Missing or
            // Extra.
            EXPECT_EQ(out.notice.empty(), !notice) << token;
        }
        EXPECT_EQ(kinds, s.kinds);
        EXPECT_EQ(hints, s.hints);
        EXPECT_EQ(marks, s.marks);
        // Each scenario's tokens must settle every step before Finish.
        EXPECT_TRUE(check.Done());
        const Recheck::Summary sum = check.Finish();
        EXPECT_EQ(sum.extras, s.extras);
        EXPECT_EQ(sum.tapeResult, s.tapeResult);
        EXPECT_EQ(sum.rekeyedResult, s.rekeyedResult);
        EXPECT_EQ(check.RunningResult(), s.rekeyedResult);
        // Each decided step is counted in exactly one of the four totals.
        EXPECT_EQ(sum.equal + sum.corrected + sum.kept + sum.voided, s.marks.size());
    }
}

// One fault at every kind of place: random columns of distinct amounts (fast
// mode, some subtracted), with one fault at a random position, answered as the
// user holding the invoices would. The check must report that fault at that
// step, and end with the tape and the re-keyed column where they belong.
TEST(Recheck, OneFaultAnywhereInARandomColumn) {
    // The fault kind cycles with trial % 4, so each kind is tried 100 times.
    enum Fault { SkippedOnRekey, DoubledOnTape, ExtraOnRekey, SwappedOnRekey };
    // A fixed seed makes the 400 columns the same on every run.
    std::mt19937_64 rng(21);
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto amount = [&](std::size_t digits) {
        std::string text(digits, '0');
        for (char& ch : text) ch = static_cast<char>('0' + pick(10));
        // First and last digits are 1-9, so no amount has a leading or trailing zero.
        text.front() = static_cast<char>('1' + pick(9));
        text.back() = static_cast<char>('1' + pick(9));
        return text;
    };
    // The result text of a column typed in fast mode.
    auto total = [](const std::vector<Typed>& column) {
        calc::Calculator calc;
        for (const Typed& t : column) {
            calc.SetOperator(t.op);
            calc.CommitEntry(t.entry);
        }
        return calc.ResultText();
    };
    int trials = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const auto fault = static_cast<Fault>(trial % 4);
        const std::size_t n = 2 + pick(12);
        std::vector<Typed> invoices;
        while (invoices.size() < n) {
            Typed t{pick(4) == 0 ? '-' : '+', amount(1 + pick(8))};
            bool fresh = true;
            // Entries are kept distinct, so a skipped, doubled or extra amount cannot match
            // another invoice by chance.
            for (const Typed& other : invoices) fresh = fresh && other.entry != t.entry;
            if (fresh) invoices.push_back(t);
        }
        const std::size_t i = pick(n - 1);  // the fault is never after the last invoice
        std::vector<Typed> tape = invoices;
        std::vector<Typed> rekey = invoices;
        std::vector<Typed> tapeAfter = invoices;  // the tape once the check has mended it
        std::vector<Typed> rekeyedColumn = invoices;
        std::string expected;  // the reports: kind letter and index
        // Unless a fault says otherwise, every tape step is decided as equal.
        std::string marks(n, 'Y');
        switch (fault) {
            case SkippedOnRekey:
                rekey.erase(rekey.begin() + static_cast<std::ptrdiff_t>(i));
                // The skipped invoice is reported missing at its own tape index i.
                expected = "M" + std::to_string(i);
                break;
            case DoubledOnTape:
                tape.insert(tape.begin() + static_cast<std::ptrdiff_t>(i), invoices[i]);
                // The doubled step is reported at i + 1, when the next invoice is keyed, and
                // voided there.
                expected = "M" + std::to_string(i + 1);
                marks.insert(i + 1, "D");
                break;
            case ExtraOnRekey: {
                const Typed extra{'+', amount(9)};  // no slip of any 8-digit amount
                rekey.insert(rekey.begin() + static_cast<std::ptrdiff_t>(i), extra);
                rekeyedColumn.insert(rekeyedColumn.begin() + static_cast<std::ptrdiff_t>(i), extra);
                // The extra is first reported Different at step i. The next entry then matches
                // step i, which turns the extra into an Extra report.
                expected = "D" + std::to_string(i) + "X";
                break;
            }
            case SwappedOnRekey: {
                std::string& text = rekey[i].entry;
                std::size_t at = 0;
                while (at + 1 < text.size() && text[at] == text[at + 1]) ++at;
                // These trials are skipped, so trials is not counted: either all digits are equal
                // or the swap would lead with '0'.
                if (at + 1 >= text.size() || (at == 0 && text[1] == '0')) continue;
                std::swap(text[at], text[at + 1]);
                bool clash = false;  // a later amount would make it a missing step
                for (const Typed& other : invoices) clash = clash || other.entry == text;
                // If the swapped text matches another invoice, the check would match it as a later
                // step, so the trial is skipped.
                if (clash) continue;
                // Choosing the rekeyed value corrects the tape, so both columns end with the
                // swapped amount.
                tapeAfter[i] = rekeyedColumn[i] = rekey[i];
                expected = "D" + std::to_string(i);
                marks[i] = 'C';
                break;
            }
        }
        ++trials;
        SCOPED_TRACE("trial " + std::to_string(trial) + " fault " + std::to_string(fault) + " at " +
                     std::to_string(i) + " of " + std::to_string(n));

        // The first pass uses the calculator's default mode and numbers rows from 1.
        calc::Calculator first;
        std::vector<calc::TapeStep> rows;
        for (const Typed& t : tape) {
            first.SetOperator(t.op);
            const calc::StepOutcome out = first.CommitEntry(t.entry);
            rows.push_back({static_cast<long long>(rows.size()) + 1, out.op, out.mdata, out.re});
        }
        Recheck check(std::move(rows));
        std::string reports;
        std::string decided;
        // Records each report as the test expects it: D or M with the tape index, X for an extra.
        // It also collects the marks of all decisions.
        auto take = [&](const Outcome& out) {
            if (out.kind == Kind::Different && fault == SwappedOnRekey) {
                EXPECT_EQ(out.hint, Hint::Transposed);
            }
            if (out.kind == Kind::Different || out.kind == Kind::Missing) {
                reports += (out.kind == Kind::Different ? "D" : "M") + std::to_string(out.index);
            } else if (out.kind == Kind::Extra) {
                reports += "X";
            }
            for (const Decision& d : out.decided) decided.push_back(static_cast<char>(d.mark));
        };
        for (std::size_t r = 0; r < rekey.size(); ++r) {
            const Outcome out = check.Enter(rekey[r].op, rekey[r].entry, 'k');
            take(out);
            // The user finds the invoice they skipped and keys it at once.
            if (out.kind == Kind::Missing && fault == SkippedOnRekey) {
                take(check.Enter(invoices[i].op, invoices[i].entry, 'k'));  // keyed now
            } else if (out.kind == Kind::Missing) {
                // The only other Missing comes from the doubled tape step: it is the same invoice,
                // so the second copy is voided.
                take(check.Choose(kChangeKey));  // one invoice, two steps: void one
            } else if (out.kind == Kind::Different && fault == SwappedOnRekey) {
                take(check.Choose(kChangeKey));  // the invoice says so: correct the tape
            }
        }
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(decided, marks);
        EXPECT_TRUE(check.Done());
        EXPECT_EQ(check.Finish().tapeResult, total(tapeAfter));
        EXPECT_EQ(check.RunningResult(), total(rekeyedColumn));
        // Stops at the first failing trial so one fault does not flood the output.
        if (testing::Test::HasFailure()) break;
    }
    // At most 100 trials can be skipped (only swap trials are), so this also requires some swap
    // trials to run.
    EXPECT_GT(trials, 300);
}

// The current sum starts after the last 结果清零: its first row is added to
// zero, not to the result before the break, and the IDs are the tape's.
TEST(Recheck, SumAfterAClearedResult) {
    // Rows before the clear get IDs 1 and 2, so the current sum holds IDs 3 to 5. 7 × 2 + 8 = 22.
    const FirstPass pass =
        Type({{'+', "5"}, {'+', "6"}, {'c', ""}, {'+', "7"}, {'*', "2"}, {'+', "8"}});
    ASSERT_EQ(pass.currentSum.size(), 3U);
    Recheck check(pass.currentSum);
    std::vector<long long> ids;
    for (const char* token : {"+7", "x2", "+8"}) {
        const Outcome out = Act(check, token);
        EXPECT_EQ(out.kind, Kind::Equal) << token;
        for (const Decision& d : out.decided) ids.push_back(d.id);
    }
    EXPECT_EQ(ids, (std::vector<long long>{3, 4, 5}));
    EXPECT_EQ(check.RunningResult(), "22");
    // The tape's sum after the check must equal the re of the tape's last row.
    EXPECT_EQ(check.Finish().tapeResult, pass.tape.back().re);
}

TEST(Recheck, NoticesNameTheStepBothValuesAndTheKeys) {
    // firstId 17 numbers the three steps 17, 18 and 19.
    Recheck check(Type({{'+', "1234.50"}, {'+', "99"}, {'-', "12"}}, 17).currentSum);
    Outcome out = check.Enter('+', "1243.50", 'z');
    EXPECT_EQ(out.notice,
              "第 17 步：纸带 1,234.50，复核 1,243.50 — 可能两位数字颠倒；"
              "重新输入，或按 / 保留纸带，按 * 改用复核值");
    EXPECT_EQ(out.id, 17);
    EXPECT_EQ(out.tapeValue, "1,234.50");
    EXPECT_EQ(out.rekeyedValue, "1,243.50");

    // Step 17 is still open when 99 matches step 18, so 17 is reported missing and 99 is held.
    out = check.Enter('+', "99", 'z');  // the step after: 17 is missing
    EXPECT_EQ(out.kind, Kind::Missing);
    EXPECT_EQ(out.notice, "纸带第 17 步 1,234.50 复核中没有；输入这一笔，或按 / 保留，按 * 作废");
    EXPECT_EQ(check.Waiting(), Pending::Missing);

    // Keying step 17 now settles it and then the held 99, giving two decisions in tape order.
    out = check.Enter('+', "1234.5", 'z');  // keyed now; the held 99 follows
    EXPECT_EQ(out.kind, Kind::Equal);
    ASSERT_EQ(out.decided.size(), 2U);
    EXPECT_EQ(out.decided[1].id, 18);
    EXPECT_EQ(check.ProgressText(), "复核 2 / 3");

    out = check.Enter('+', "12", 'z');
    // The tape value shows the subtraction with its own minus sign, while the keyed value shows 12
    // without one.
    EXPECT_EQ(out.notice,
              "第 19 步：纸带 －12，复核 12 — 加减号不同；"
              "重新输入，或按 / 保留纸带，按 * 改用复核值");
}

// A worked example: five invoices, a tape of six
// steps (17 to 22) with one transposition and one doubled step.
TEST(Recheck, WorkedExample) {
    // The default mode reads these entries as cents: 40275 shows as 402.75 and 1990 as 19.90.
    calc::Calculator calc;  // the first pass, in fast mode
    std::vector<calc::TapeStep> rows;
    for (const char* typed : {"123450", "8600", "40275", "1990", "1990", "30500"}) {
        const calc::StepOutcome out = calc.CommitEntry(typed);
        rows.push_back({17 + static_cast<long long>(rows.size()), out.op, out.mdata, out.re});
    }
    Recheck check(std::move(rows));
    EXPECT_EQ(check.Enter('+', "123450", 'k').kind, Kind::Equal);
    EXPECT_EQ(check.Enter('+', "8600", 'k').kind, Kind::Equal);
    EXPECT_EQ(check.ProgressText(), "复核 2 / 6");
    EXPECT_EQ(check.Enter('+', "42075", 'k').notice,
              "第 19 步：纸带 402.75，复核 420.75 — 可能两位数字颠倒；"
              "重新输入，或按 / 保留纸带，按 * 改用复核值");
    const Outcome fixed = check.Choose('*');
    ASSERT_EQ(fixed.decided.size(), 1U);
    EXPECT_EQ(fixed.decided[0].mark, Mark::Corrected);
    EXPECT_EQ(fixed.decided[0].entry, "420.75");
    EXPECT_EQ(check.Enter('+', "1990", 'k').kind, Kind::Equal);
    // 30500 matches step 22 while step 21, the second 19.90, is still expected, so 21 is missing.
    EXPECT_EQ(check.Enter('+', "30500", 'k').notice,
              "纸带第 21 步 19.90 复核中没有；输入这一笔，或按 / 保留，按 * 作废");
    // Voiding 21 also settles step 22, which the 30500 already matched.
    const Outcome voided = check.Choose('*');
    ASSERT_EQ(voided.decided.size(), 2U);
    EXPECT_EQ(voided.decided[0].mark, Mark::Voided);
    EXPECT_EQ(voided.decided[1].mark, Mark::Equal);
    EXPECT_TRUE(check.Done());
    // 1,234.50 + 86.00 + 420.75 + 19.90 + 305.00 = 2,066.15.
    EXPECT_EQ(check.RunningResult(), "2,066.15");
    EXPECT_EQ(check.Finish().text,
              "复核完成：6 笔，一致 4 笔，改正 1 笔，保留 0 笔，作废 1 笔；"
              "纸带合计 2,066.15，复核合计 2,066.15\n"
              "改正：第 19 步 402.75 → 420.75\n"
              "纸带上有、复核中没有：第 21 步 19.90（作废）");
}

TEST(Recheck, CorrectionCarriesTheEntryAsTheCommitStoresIt) {
    Recheck check(Type({{'+', "1234.50"}, {'+', "20"}}, 7).currentSum);
    // "124350" in 'k' mode is read as 1,243.50 and differs from the tape's 1,234.50.
    EXPECT_EQ(check.Enter('+', "124350", 'k').kind, Kind::Different);
    EXPECT_EQ(check.Waiting(), Pending::Different);
    const Outcome out = check.TakeRekeyed();
    ASSERT_EQ(out.decided.size(), 1U);
    const Decision& d = out.decided[0];
    EXPECT_EQ(d.id, 7);
    EXPECT_EQ(d.mark, Mark::Corrected);
    EXPECT_EQ(d.op, '+');
    // The entry keeps its trailing zero as stored ("1243.50"), while the running result drops it
    // ("1,243.5").
    EXPECT_EQ(d.entry, "1243.50");
    EXPECT_EQ(check.Waiting(), Pending::None);
    EXPECT_EQ(check.RunningResult(), "1,243.5");
}

TEST(Recheck, RefusedEntriesChangeNothing) {
    Recheck check(Type({{'+', "5"}}).currentSum);
    // A refused entry settles no step and leaves step 1 still expected.
    const Outcome refused = check.Enter('+', "1..2", 'z');
    EXPECT_EQ(refused.kind, Kind::Refused);
    EXPECT_EQ(refused.refusal, calc::Refusal::PointCount);
    // An empty entry is neither refused nor matched: it gives Nothing.
    EXPECT_EQ(check.Enter('+', "", 'z').kind, Kind::Nothing);
    EXPECT_EQ(check.Decided(), 0U);
    EXPECT_EQ(check.Enter('+', "5", 'z').kind, Kind::Equal);
}

TEST(Recheck, SummaryText) {
    Recheck check(Type({{'+', "12000"},
                        {'+', "300"},
                        {'+', "45.67"},
                        {'+', "5"},
                        {'+', "1"},
                        {'+', "2"},
                        {'+', "3"}})
                      .currentSum);
    // 30 for 300 is taken, 45.76 for 45.67 is kept, 1 while 5 is expected voids 5, and 88 before 3
    // becomes an extra. Tape: 12,000 + 30 + 45.67 + 1 + 2 + 3 = 12,081.67. Rekeyed: the same with
    // 45.76 and 88, giving 12,169.76.
    for (const char* token : {"+12000", "+30", "*", "+45.76", "/", "+1", "*", "+2", "+88", "+3"}) {
        Act(check, token);
    }
    const Recheck::Summary s = check.Finish();
    EXPECT_EQ(s.text,
              "复核完成：7 笔，一致 4 笔，改正 1 笔，保留 1 笔，作废 1 笔；"
              "纸带合计 12,081.67，复核合计 12,169.76\n"
              "复核多了 1 笔，纸带上没有：88\n"
              "改正：第 2 步 300 → 30\n"
              "保留：第 3 步 45.67（复核 45.76）\n"
              "纸带上有、复核中没有：第 4 步 5（作废）");
}

TEST(Recheck, EndedEarly) {
    Recheck check(Type({{'+', "10"}, {'+', "20"}, {'+', "30"}}).currentSum);
    Act(check, "+10");
    // 22 is left as an unanswered difference, so steps 2 and 3 are both undecided.
    Act(check, "+22");
    EXPECT_EQ(check.Undecided(), 2U);
    const Recheck::Summary s = check.Finish();
    // The rekeyed total counts only the matched 10, not the unanswered 22.
    EXPECT_EQ(s.text,
              "复核提前结束：3 笔，一致 1 笔，改正 0 笔，保留 0 笔，未复核 2 笔；"
              "纸带合计 60，复核合计 10");
}

TEST(Recheck, NothingToCheck) {
    // With no rows, the check is done before any entry.
    Recheck check({});
    EXPECT_TRUE(check.Done());
    EXPECT_EQ(check.ProgressText(), "复核 0 / 0");
    EXPECT_EQ(check.Finish().text,
              "复核完成：0 笔，一致 0 笔，改正 0 笔，保留 0 笔；纸带合计 0，复核合计 0");
}

}  // namespace
}  // namespace ruvaro::check
