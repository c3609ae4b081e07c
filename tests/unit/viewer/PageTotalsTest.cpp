// The count line's figures: counts per operator and the exact sum of the
// listed amounts, written as the calculator writes results.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "viewer/text/PageTitle.h"
#include "viewer/text/PageTotals.h"

namespace ruvaro::viewer {
namespace {

// One listed tape row as the counter receives it: the operator text and the amount exactly as
// stored, grouping commas included.
struct Row {
    const char* op;
    const char* mdata;
};

struct SumCase {
    const char* name;
    std::vector<Row> rows;
    // Expected sum text, grouped with commas and with trailing fraction zeros dropped.
    const char* sum;
};

class Sum : public ::testing::TestWithParam<SumCase> {};

// Feeds the rows to a fresh counter in list order and checks only the sum; counts are checked
// separately below.
TEST_P(Sum, IsExactAndWrittenAsAResult) {
    TotalsCounter counter;
    for (const Row& r : GetParam().rows) counter.Add(r.op, r.mdata);
    EXPECT_EQ(counter.Totals().sum, GetParam().sum);
}

// Worked sums: "1.50" + "2.50" is written "4". 1,234,567.80 + 2,432.20 = 1,237,000.00 is written
// "1,237,000". Subtracting "-5" adds 5, and 5 - 2.25 = 2.75. Only + and - rows enter the sum, so
// 10 - 4 = 6. Texts that are not numbers, such as "abc" or "", add nothing.
INSTANTIATE_TEST_SUITE_P(
    Totals, Sum,
    ::testing::Values(
        SumCase{"NoRows", {}, "0"},
        // 0.1 + 0.2 - 0.3 is 0 exactly (in binary floating point it is not).
        SumCase{"TenthsCancel", {{"+", "0.1"}, {"+", "0.2"}, {"-", "0.3"}}, "0"},
        SumCase{"TrailingZerosDropped", {{"+", "1.50"}, {"+", "2.50"}}, "4"},
        SumCase{"ScalesMeet", {{"+", "1.5"}, {"+", "0.005"}, {"-", "12"}}, "-10.495"},
        SumCase{"SeparatorsIgnored", {{"+", "1,234,567.80"}, {"+", "2,432.20"}}, "1,237,000"},
        SumCase{"NegativeEntrySubtracted", {{"-", "-5"}, {"+", "-2.25"}}, "2.75"},
        SumCase{"MultipliesLeftOut", {{"+", "10"}, {"*", "3"}, {"-", "4"}}, "6"},
        SumCase{"BelowOne", {{"-", "0.07"}}, "-0.07"},
        SumCase{"GroupsAtEveryThree", {{"+", "999,999.99"}, {"+", "0.01"}}, "1,000,000"},
        // Forty digits and more: no rounding, no limit.
        SumCase{
            "Long",
            {{"+", "9,999,999,999,999,999,999,999,999,999,999,999,999,999"}, {"+", "0.0000000001"}},
            "9,999,999,999,999,999,999,999,999,999,999,999,999,999.0000000001"},
        SumCase{"NotANumberLeftOut", {{"+", "12"}, {"+", "abc"}, {"+", ""}}, "12"}),
    [](const auto& c) { return std::string(c.param.name); });

// Many amounts of fifteen digits: far more than a machine integer holds.
TEST(Totals, LargeAmountsStayExact) {
    TotalsCounter counter;
    // 20,000 × 999,999,999,999,999 = 19,999,999,999,999,980,000; less 0.5 and plus 3 ×
    // 99,999,999,999,999.99 gives 20,000,299,999,999,979,999.47.
    for (int i = 0; i < 20000; ++i) counter.Add("+", "999,999,999,999,999");
    counter.Add("-", "0.5");
    for (int i = 0; i < 3; ++i) counter.Add("-", "-99,999,999,999,999.99");
    EXPECT_EQ(counter.Totals().sum, "20,000,299,999,999,979,999.47");
}

TEST(Totals, CountsEveryListedRowByOperator) {
    TotalsCounter counter;
    // The "?" row counts toward rows but toward no operator; the "*" rows are counted but left out
    // of the sum, so 1 + 2 - 3 gives "0".
    for (const Row& r : std::vector<Row>{
             {"+", "1"}, {"+", "2"}, {"-", "3"}, {"*", "4"}, {"*", "5"}, {"*", "6"}, {"?", "7"}}) {
        counter.Add(r.op, r.mdata);
    }
    const PageTotals t = counter.Totals();
    EXPECT_EQ(t.rows, 7u);
    EXPECT_EQ(t.adds, 2u);
    EXPECT_EQ(t.subtracts, 1u);
    EXPECT_EQ(t.multiplies, 3u);
    EXPECT_EQ(t.sum, "0");
    EXPECT_EQ(CountLine(t), "共 7 行；加 2 笔、减 1 笔，加减合计 0；乘 3 笔（不计入合计）");
}

TEST(Totals, LineGroupsLargeCounts) {
    PageTotals t;
    // Counts are grouped with commas like amounts, while the sum text is copied into the line as
    // given.
    t.rows = 1234567;
    t.adds = 1000;
    t.subtracts = 999;
    t.multiplies = 0;
    t.sum = "-1,234.5";
    EXPECT_EQ(CountLine(t),
              "共 1,234,567 行；加 1,000 笔、减 999 笔，加减合计 -1,234.5；乘 0 笔（不计入合计）");
}

// The sums of a whole tape in its order come first, when they were counted.
TEST(Totals, LineSaysTheSumsWhenCounted) {
    PageTotals t;
    t.rows = 412;
    t.adds = 400;
    t.subtracts = 10;
    t.multiplies = 2;
    t.sum = "1,234.5";
    t.sums = 3;
    EXPECT_EQ(CountLine(t),
              "3 段，共 412 行；加 400 笔、减 10 笔，加减合计 1,234.5；乘 2 笔（不计入合计）");
    // A four-digit count of sums is grouped too; the text before "共" is the whole prefix. With
    // sums left at its default, as in the test above, the line has no prefix.
    t.sums = 1234;
    EXPECT_EQ(CountLine(t).substr(0, CountLine(t).find("共")), "1,234 段，");
}

// The sum is what the calculator shows after typing the same column from
// zero in normal mode: the same arithmetic, the same way of writing it.
TEST(Totals, AgreesWithTheCalculatorOnRandomColumns) {
    // A fixed seed makes all 300 rounds repeat the same columns on every run.
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        calc::Calculator calculator;
        calculator.SetMode('z');
        TotalsCounter counter;
        // Each column has 1 to 12 entries. About one in four entries is negative, with a whole
        // part below 100000 and 0 to 3 fraction digits, such as "-4821.07".
        const int steps = 1 + static_cast<int>(random() % 12);
        std::string last = "0";
        for (int i = 0; i < steps; ++i) {
            const char op = random() % 2 == 0 ? '+' : '-';
            std::string entry = random() % 4 == 0 ? "-" : "";
            entry += std::to_string(random() % 100000);
            const int fraction = static_cast<int>(random() % 4);
            if (fraction > 0) {
                entry += '.';
                for (int f = 0; f < fraction; ++f) entry += static_cast<char>('0' + random() % 10);
            }
            calculator.SetOperator(op);
            const calc::StepOutcome out = calculator.CommitEntry(entry);
            // Every generated entry must be accepted; the entry is echoed on failure.
            ASSERT_EQ(out.kind, calc::StepOutcome::Kind::Accepted) << entry;
            // The counter gets the calculator's stored amount, not the typed entry, and the last
            // running result must equal its sum.
            counter.Add(std::string(1, op), out.mdata);
            last = out.re;
        }
        EXPECT_EQ(counter.Totals().sum, last) << "round " << round;
    }
}

// ------------------------------------------------------------------ the title of a printed page

struct TitleCase {
    std::optional<std::string> kind;
    const char* filter;
    // The sort order the title must name.
    Order order;
    const char* title;
};

class Title : public ::testing::TestWithParam<TitleCase> {};

// The time text is passed through unchanged, so only the kind, filter and order vary between
// cases.
TEST_P(Title, SaysTheFilterAndOrderAsChosen) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(PageTitle("2026-12-15 09:30", c.kind, c.filter, c.order), c.title);
}

// Comparison kinds put the filter after their word and show only the word when the filter is
// empty. Operator kinds and the all-rows kind ignore the filter, and a missing kind is titled like
// the all-rows kind.
INSTANTIATE_TEST_SUITE_P(
    Totals, Title,
    ::testing::Values(
        TitleCase{"全", "60", Order::None, "纸带 · 2026-12-15 09:30 · 全部 · 不排序"},
        TitleCase{std::nullopt, "", Order::Desc, "纸带 · 2026-12-15 09:30 · 全部 · 降序"},
        TitleCase{">", "60", Order::Desc, "纸带 · 2026-12-15 09:30 · 大于 60 · 降序"},
        TitleCase{"<", "-12.5", Order::Asc, "纸带 · 2026-12-15 09:30 · 小于 -12.5 · 升序"},
        TitleCase{"=", "1234.5", Order::None, "纸带 · 2026-12-15 09:30 · 等于 1234.5 · 不排序"},
        TitleCase{">", "", Order::None, "纸带 · 2026-12-15 09:30 · 大于 · 不排序"},
        // The operator kinds do not look at the box.
        TitleCase{"+", "7", Order::Asc, "纸带 · 2026-12-15 09:30 · 加 · 升序"},
        TitleCase{"-", "", Order::None, "纸带 · 2026-12-15 09:30 · 减 · 不排序"},
        TitleCase{"*", "", Order::Desc, "纸带 · 2026-12-15 09:30 · 乘 · 降序"}));

}  // namespace
}  // namespace ruvaro::viewer
