// Recalculation after a corrected or voided step: hand cases for the rule of
// which rows belong to the same running sum, and random tapes checked against bc.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CalcTestSupport.h"
#include "calc/Recalc.h"

namespace ruvaro::calc {
namespace {

// One thing the user did: a step (mode, operator, entry) or "结果清零".
struct Action {
    // Fast mode ('k') changes how an entry is read: in the "entry taken as typed" case, "5" keyed
    // in 'k' mode adds 0.05.
    char op;            // '+', '-', '*', or 'c' for clearing the result
    std::string entry;  // as typed
    char mode = 'z';
};

// Only op matters here, since Typed skips clears before it reads mode or entry.
Action Clear() {
    return {'c', ""};
}

// The rows a session of actions leaves on the tape.
std::vector<TapeStep> Typed(const std::vector<Action>& actions) {
    // A clear calls ClearResult and adds no row. Each step sets mode and operator before
    // CommitEntry and must be accepted. Its row gets an ID counting from 1 in tape order, plus the
    // op, mdata and re the outcome reports.
    Calculator calc;
    std::vector<TapeStep> rows;
    for (const Action& a : actions) {
        if (a.op == 'c') {
            calc.ClearResult();
            continue;
        }
        calc.SetMode(a.mode);
        calc.SetOperator(a.op);
        const StepOutcome out = calc.CommitEntry(a.entry);
        EXPECT_EQ(out.kind, StepOutcome::Kind::Accepted) << a.entry;
        // Rows are numbered by their position in the tape, so a clear leaves no gap in the IDs.
        rows.push_back({static_cast<long long>(rows.size() + 1), out.op, out.mdata, out.re});
    }
    return rows;
}

// re starts as a copy of the typed column, so a refusal returns the column unchanged.
struct Applied {
    bool refused = false;
    std::string refusal;
    std::vector<std::string> re;  // the re column afterwards (a voided row gone)
    bool reachesEnd = false;      // the new sum runs through the last row
    std::string result;           // the new running result at its end
};

// What the tape transaction does with a Recalculation: feeds the rows after
// the corrected one until the sum ends.
Applied Apply(const std::vector<TapeStep>& rows, std::size_t index, const StepChange& change) {
    // The row before the corrected one gives the starting point, or null when the first row is
    // corrected. Later rows are fed to Next one by one; it writes the new re and returns false
    // when the sum ends.
    Recalculation recalc(index > 0 ? &rows[index - 1] : nullptr, rows[index], change);
    Applied applied;
    applied.refused = recalc.Refused();
    applied.refusal = recalc.Refusal();
    for (const TapeStep& row : rows) applied.re.push_back(row.re);
    if (recalc.Refused()) return applied;
    // For a void there is no corrected row to write; that row's re is erased after the loop
    // instead.
    if (!change.isVoid) applied.re[index] = recalc.Corrected().re;
    std::size_t j = index + 1;
    // re is declared once in the loop header and reused by each Next call as its output.
    for (std::string re; j < rows.size() && recalc.Next(rows[j], re); ++j) applied.re[j] = re;
    // reachesEnd is false when Next stopped before the last row, or when Converged reports that
    // the new sum met the old one. Example: in "zero entry", changing 0 to 0.000 leaves the sum at
    // 5.
    applied.reachesEnd = j == rows.size() && !recalc.Converged();
    applied.result = recalc.ResultText();
    // The erase comes last, so during the loop the indices into rows and re line up.
    if (change.isVoid) applied.re.erase(applied.re.begin() + static_cast<std::ptrdiff_t>(index));
    return applied;
}

// A correction: isVoid false, with the operator and the entry as typed.
StepChange To(char op, std::string entry) {
    return {false, op, std::move(entry)};
}
// A void removes the row. Apply reads only isVoid to tell it apart from a correction.
StepChange Void() {
    return {true, '+', ""};
}

struct ChainCase {
    const char* name;
    std::vector<Action> actions;
    std::size_t index;  // the corrected row, from 0
    StepChange change;
    std::vector<std::string> re;  // the re column afterwards
    bool reachesEnd;
};

TEST(Recalculation, FollowsTheRunningSumAndStopsWhereItEnds) {
    // Worked examples. In "operator changed", 10, 30 then '*' 2 becomes '-' 2, giving 28. In
    // "times zero meets the old sum", 6 * 0 is 0 as before, so row 2 stays 7. In "first step after
    // a clear starts from 0", 10 gives 10, not 15. In "clear on a zero sum leaves no trace", 5 - 5
    // = 0, so the clear splits nothing and 6, 1, 4 follow.
    const std::vector<ChainCase> cases = {
        {"middle entry",
         {{'+', "10"}, {'+', "20"}, {'+', "30"}},
         1,
         To('+', "25"),
         {"10", "35", "65"},
         true},
        {"operator changed",
         {{'+', "10"}, {'+', "20"}, {'*', "2"}},
         2,
         To('-', "2"),
         {"10", "30", "28"},
         true},
        {"product after",
         {{'+', "3"}, {'*', "4"}, {'+', "1"}},
         0,
         To('+', "5"),
         {"5", "20", "21"},
         true},
        {"negative entry subtracted",
         {{'+', "5"}, {'-', "10"}},
         1,
         To('-', "-10"),
         {"5", "15"},
         true},
        {"grouping and fraction",
         {{'+', "999999"}, {'+', "0.5"}},
         0,
         To('+', "1000000"),
         {"1,000,000", "1,000,000.5"},
         true},
        {"fraction zeros dropped",
         {{'+', "1.25"}, {'+', "0.25"}},
         0,
         To('+', "1.75"),
         {"1.75", "2"},
         true},
        {"entry taken as typed",
         {{'+', "12345", 'k'}, {'+', "5", 'k'}},
         0,
         To('+', "100"),
         {"100", "100.05"},
         true},
        {"zero entry",
         {{'+', "5"}, {'+', "0"}, {'+', "1"}},
         1,
         To('+', "0.000"),
         {"5", "5", "6"},
         false},
        {"times zero meets the old sum",
         {{'+', "5"}, {'*', "0"}, {'+', "7"}},
         0,
         To('+', "6"),
         {"6", "0", "7"},
         false},
        {"clear ends the sum",
         {{'+', "5"}, {'+', "5"}, Clear(), {'+', "1"}, {'+', "1"}},
         0,
         To('+', "7"),
         {"7", "12", "1", "2"},
         false},
        {"first step after a clear starts from 0",
         {{'+', "5"}, Clear(), {'+', "1"}, {'+', "2"}},
         1,
         To('+', "10"),
         {"5", "10", "12"},
         true},
        {"clear on a zero sum leaves no trace",
         {{'+', "5"}, {'-', "5"}, Clear(), {'+', "3"}},
         0,
         To('+', "6"),
         {"6", "1", "4"},
         true},
        {"void of the first row",
         {{'+', "10"}, {'+', "20"}, {'-', "5"}},
         0,
         Void(),
         {"20", "15"},
         true},
        {"void of the last row",
         {{'+', "10"}, {'+', "20"}, {'-', "5"}},
         2,
         Void(),
         {"10", "30"},
         true},
        {"void of a middle row",
         {{'+', "10"}, {'*', "2"}, {'+', "1"}},
         1,
         Void(),
         {"10", "11"},
         true},
        {"void of the only row", {{'+', "10"}}, 0, Void(), {}, true},
        {"void of the first row after a clear",
         {{'+', "5"}, Clear(), {'+', "1"}, {'+', "2"}},
         1,
         Void(),
         {"5", "2"},
         true},
        {"void before a clear",
         {{'+', "5"}, {'+', "1"}, Clear(), {'+', "2"}},
         1,
         Void(),
         {"5", "2"},
         false},
    };
    // SCOPED_TRACE adds the case name to every failure inside this iteration.
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Applied applied = Apply(Typed(c.actions), c.index, c.change);
        EXPECT_FALSE(applied.refused);
        EXPECT_EQ(applied.re, c.re);
        EXPECT_EQ(applied.reachesEnd, c.reachesEnd);
        // When the sum runs to the end, ResultText equals the last re. The only empty column comes
        // from voiding the only row, and there the result must be "0".
        if (applied.reachesEnd) {
            EXPECT_EQ(applied.result, applied.re.empty()
                                          ? (c.change.isVoid && c.index == 0 ? "0" : "")
                                          : applied.re.back());
        }
    }
}

// Each refused entry must leave the column as typed (10, 30) and report its message. An empty
// entry is refused with an empty message.
TEST(Recalculation, RefusedEntriesChangeNothing) {
    const std::vector<TapeStep> rows = Typed({{'+', "10"}, {'+', "20"}});
    const struct {
        const char* entry;
        const char* message;
    } cases[] = {
        {"", ""},
        {".5", msg::kPointPosition},
        {"5.", msg::kPointPosition},
        {"-.5", msg::kPointPosition},
        {"1.2.3", msg::kTooManyPoints},
        {"5-", msg::kMinusPosition},
        {"-", msg::kMinusPosition},
        {"1a", msg::kNotANumber},
        {"99999999999999999999999999999999999999999", msg::kTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const Applied applied = Apply(rows, 0, To('+', c.entry));
        EXPECT_TRUE(applied.refused);
        EXPECT_EQ(applied.refusal, c.message);
        EXPECT_EQ(applied.re, (std::vector<std::string>{"10", "30"}));
    }
    // Forty characters once the leading zeros are gone are taken.
    EXPECT_FALSE(Apply(rows, 0, To('+', "000" + std::string(40, '9'))).refused);
}

// Only grouping commas go: the minus sign and trailing fraction zeros stay, so "0.00" is
// unchanged.
TEST(Recalculation, EntryOfMdataDropsOnlySeparators) {
    EXPECT_EQ(EntryOfMdata("-1,234,567.891"), "-1234567.891");
    EXPECT_EQ(EntryOfMdata("0.00"), "0.00");
}

// Random tapes of '+', '-', '*', zero entries and cleared results; one row
// corrected or voided; every re afterwards compared with bc's sums.
TEST(Recalculation, AgreesWithBcOnRandomTapes) {
    // A fresh seed per run. It is shown in every failure message so a failing tape can be replayed
    // with that seed.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto uniform = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    auto number = [&](bool allowZero) {
        // With allowZero, one draw in ten is "0" or "0.00". Otherwise one in four is negative,
        // with 1-9 integer digits led by a non-zero digit and, half the time, 1-4 fraction digits.
        if (allowZero && uniform(0, 9) == 0) return std::string(uniform(0, 1) ? "0" : "0.00");
        std::string text = uniform(0, 3) == 0 ? "-" : "";
        const int whole = uniform(1, 9);
        text.push_back(static_cast<char>('1' + uniform(0, 8)));
        for (int i = 1; i < whole; ++i) text.push_back(static_cast<char>('0' + uniform(0, 9)));
        if (uniform(0, 1)) {
            text.push_back('.');
            const int fraction = uniform(1, 4);
            for (int i = 0; i < fraction; ++i)
                text.push_back(static_cast<char>('0' + uniform(0, 9)));
        }
        return text;
    };

    struct Trial {
        std::vector<TapeStep> rows;
        // Rows typed between two clears share a number; each clear raises it by one.
        std::vector<int> sumOf;  // which sum each row belongs to
        std::size_t index;
        StepChange change;
        Applied applied;
    };
    std::vector<Trial> trials;
    // All 300 trials go into one bc script that is run once. scale=400 keeps the fraction digits
    // that long products build up.
    std::string script = "scale=400\n";
    int expectedLines = 0;
    for (int t = 0; t < 300; ++t) {
        Trial trial;
        std::vector<Action> actions;
        const int count = uniform(1, 25);
        int sum = 0;
        bool zero = true;
        bool afterClear = false;
        // probe mirrors the session, so the loop knows whether the result is zero before it
        // decides on a clear.
        Calculator probe;
        for (int i = 0; i < count; ++i) {
            // A clear only on a sum that is not zero, and the step after it
            // adds or subtracts something: the break is then visible in the rows.
            if (!zero && uniform(0, 7) == 0) {
                actions.push_back(Clear());
                probe.ClearResult();
                ++sum;
                afterClear = true;
            }
            const int pick = uniform(0, 9);
            // A step right after a clear is only '+' or '-' with a non-zero entry
            // (number(!afterClear)), so the new sum differs from a continued one.
            const char op = afterClear ? (pick < 5 ? '+' : '-')
                                       : (pick < 4   ? '+'
                                          : pick < 7 ? '-'
                                                     : '*');
            const Action a{op, number(!afterClear), uniform(0, 1) ? 'k' : 'z'};
            actions.push_back(a);
            probe.SetMode(a.mode);
            probe.SetOperator(a.op);
            probe.CommitEntry(a.entry);
            zero = probe.ResultText() == "0";
            trial.sumOf.push_back(sum);
            afterClear = false;
        }
        trial.rows = Typed(actions);
        // One in five changes is a void. The rest change the row to '*' (3 in 10), '+' (3 in 10)
        // or '-' (2 in 10), with an entry that may be zero.
        trial.index = static_cast<std::size_t>(uniform(0, count - 1));
        const int kind = uniform(0, 9);
        trial.change = kind < 2 ? Void() : To(kind < 5 ? '*' : kind < 8 ? '+' : '-', number(true));
        trial.applied = Apply(trial.rows, trial.index, trial.change);
        ASSERT_FALSE(trial.applied.refused) << trial.change.entry;

        // bc's sum from the corrected row to the end of its sum.
        const std::size_t i = trial.index;
        // At the start of a sum, bc starts r from 0. Otherwise it starts from the previous row's
        // re with its separators removed.
        const bool first = i == 0 || trial.sumOf[i - 1] != trial.sumOf[i];
        script += "r=" + (first ? std::string("0") : EntryOfMdata(trial.rows[i - 1].re)) + "\n";
        for (std::size_t j = i; j < trial.rows.size() && trial.sumOf[j] == trial.sumOf[i]; ++j) {
            if (j == i && trial.change.isVoid) continue;
            const char op = j == i ? trial.change.op : trial.rows[j].op;
            const std::string e = j == i ? trial.change.entry : EntryOfMdata(trial.rows[j].mdata);
            // The entry is put in parentheses so negative entries work with any operator, e.g.
            // r-(-3). The bare r line makes bc print one line per row.
            script += "r=r" + std::string(1, op) + "(" + e + ")\nr\n";
            ++expectedLines;
        }
        trials.push_back(std::move(trial));
    }

    // The number of printed lines must equal the number of rows added to the script, or the
    // pairing below would slip.
    const std::vector<std::string> lines = test::Lines(test::RunBc(script));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(expectedLines));
    std::size_t line = 0;
    for (std::size_t t = 0; t < trials.size(); ++t) {
        const Trial& trial = trials[t];
        SCOPED_TRACE("trial " + std::to_string(t));
        const std::size_t i = trial.index;
        // end is the first row past the corrected row's sum.
        std::size_t end = i;
        while (end < trial.rows.size() && trial.sumOf[end] == trial.sumOf[i]) ++end;
        // A voided row has no entry in applied.re, so after moves only for rows that remain.
        std::size_t after = 0;  // index into the re column afterwards
        for (std::size_t j = 0; j < trial.rows.size(); ++j) {
            if (j == i && trial.change.isVoid) continue;
            const std::string& got = trial.applied.re[after++];
            if (j >= i && j < end) {
                // Rows in the corrected sum must equal bc's value once separators are removed.
                // Their text must also be grouped as GroupDigits would group it.
                EXPECT_EQ(EntryOfMdata(got), test::Canonical(lines[line++])) << "row " << j;
                EXPECT_EQ(got, GroupDigits(EntryOfMdata(got))) << "row " << j;
            } else {
                // Rows outside the corrected sum must keep their old re exactly.
                EXPECT_EQ(got, trial.rows[j].re) << "row " << j;
            }
        }
        EXPECT_EQ(after, trial.applied.re.size());
    }
}

}  // namespace
}  // namespace ruvaro::calc
