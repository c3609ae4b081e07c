/*
 * Pins how BuildQuery turns a chosen kind, filter text and order into two forms: a written-out SQL
 * text with the value inline, and a bound statement with '?' and typed parameters. Parameterized
 * cases check the text, SQL and parameters for every kind. A second set checks the inputs that
 * build nothing, either because nothing was chosen or because the filter failed its number check;
 * these leave only the order clause. Tests on a TapeFixture then run the bound statement through
 * RunQuery and the text through RawIds, and require the same IDs in the same order, including
 * ties, values past double precision and the first-screen LIMIT form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ViewerFixture.h"
#include "tape/TapeReader.h"
#include "viewer/text/QueryBuilder.h"

namespace ruvaro::viewer {
namespace {

using testing::TapeFixture;

// The kind that lists every row; a built statement for it ignores the filter text, even
// "anything".
const std::string kAll = "全";
// Every built form starts with this exact column list and table, so the cases below only spell out
// what follows it.
const std::string kSelect = "SELECT ID,oP,mdata,re FROM MyData";

// ---------------------------------------------------------------------------
// Statements that can be made: the written-out text and the bound statement.

struct Built {
    std::optional<std::string> kind;
    std::string filter;
    Order order;
    // What the written-out form must equal byte for byte, value and grouping included.
    std::string text;  // values inline
    std::string sql;   // values as '?'
    // Expected parameters in placeholder order; empty when the kind binds nothing.
    std::vector<tape::BoundValue> params;
};

// gtest finds this overload by argument lookup and prints it for a failing case in place of the
// struct's raw bytes.
void PrintTo(const Built& b, std::ostream* os) {
    *os << (b.kind ? *b.kind : "<none>") << " [" << b.filter << "] -> " << b.text;
}

class BuiltStatement : public ::testing::TestWithParam<Built> {};

// A Built case must never be refused; any case expected to build nothing belongs in NothingBuilt
// instead.
TEST_P(BuiltStatement, TextAndBoundFormMatch) {
    const Built& b = GetParam();
    const Query q = BuildQuery(b.kind, b.filter, b.order);
    EXPECT_FALSE(q.refused);
    EXPECT_EQ(q.text, b.text);
    EXPECT_EQ(q.statement.sql, b.sql);
    // Asserted first so the loop below never indexes past the shorter vector.
    ASSERT_EQ(q.statement.params.size(), b.params.size());
    for (std::size_t i = 0; i < b.params.size(); ++i) {
        const auto& got = q.statement.params[i];
        const auto& want = b.params[i];
        // Only the member named by the type tag is compared; a Real is compared with exact double
        // equality, not a tolerance.
        ASSERT_EQ(got.type, want.type) << i;
        if (want.type == tape::BoundValue::Type::Text) {
            EXPECT_EQ(got.text, want.text) << i;
        } else if (want.type == tape::BoundValue::Type::Integer) {
            EXPECT_EQ(got.integer, want.integer) << i;
        } else {
            EXPECT_EQ(got.real, want.real) << i;
        }
    }
}

using BV = tape::BoundValue;

// Only the bound SQL's order clause ends in ", ID", which fixes the order among equal fdata;
// EqualValuesKeepTheirTapeOrder checks that the text's order agrees. "=" groups the whole part
// with commas from the point: "-1234.5" becomes "-1,234.5", while "0.1234567" keeps its fraction
// ungrouped. "<"/">" bind "0" and "007" as integers and "-12.5" as real. "9223372036854775808" is
// one past the largest 64-bit integer, so it is bound as a real. "<=" acts as "<", while "" and
// "x" list every row.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BuiltStatement,
    ::testing::Values(
        // The six documented statements.
        Built{kAll,
              "anything",
              Order::Desc,
              kSelect + "  order by fdata Desc",
              kSelect + "  order by fdata Desc, ID",
              {}},
        Built{"-",
              "x",
              Order::Asc,
              kSelect + " WHERE oP='-'  order By fdata Asc",
              kSelect + " WHERE oP=?  order By fdata Asc, ID",
              {BV::Text("-")}},
        Built{"*",
              "5.",
              Order::None,
              kSelect + " WHERE oP='*'",
              kSelect + " WHERE oP=?",
              {BV::Text("*")}},
        Built{"<",
              "-12.5",
              Order::None,
              kSelect + " WHERE fdata<-12.5",
              kSelect + " WHERE fdata<?",
              {BV::Real(-12.5)}},
        Built{">",
              "0",
              Order::Desc,
              kSelect + " WHERE fdata>0  order by fdata Desc",
              kSelect + " WHERE fdata>?  order by fdata Desc, ID",
              {BV::Integer(0)}},
        Built{"=",
              "1234567.891",
              Order::None,
              kSelect + " WHERE mdata='1,234,567.891'",
              kSelect + " WHERE mdata=?",
              {BV::Text("1,234,567.891")}},
        // The operator kinds never look at the filter, even an empty one.
        Built{"+",
              "",
              Order::Asc,
              kSelect + " WHERE oP='+'  order By fdata Asc",
              kSelect + " WHERE oP=?  order By fdata Asc, ID",
              {BV::Text("+")}},
        // Grouping of the "=" value counts from the point.
        Built{"=",
              "-123456",
              Order::None,
              kSelect + " WHERE mdata='-123,456'",
              kSelect + " WHERE mdata=?",
              {BV::Text("-123,456")}},
        Built{"=",
              "-123.45",
              Order::None,
              kSelect + " WHERE mdata='-123.45'",
              kSelect + " WHERE mdata=?",
              {BV::Text("-123.45")}},
        Built{"=",
              "1234",
              Order::Asc,
              kSelect + " WHERE mdata='1,234'  order By fdata Asc",
              kSelect + " WHERE mdata=?  order By fdata Asc, ID",
              {BV::Text("1,234")}},
        Built{"=",
              "123",
              Order::None,
              kSelect + " WHERE mdata='123'",
              kSelect + " WHERE mdata=?",
              {BV::Text("123")}},
        Built{"=",
              "-123",
              Order::None,
              kSelect + " WHERE mdata='-123'",
              kSelect + " WHERE mdata=?",
              {BV::Text("-123")}},
        Built{"=",
              "-1234.5",
              Order::None,
              kSelect + " WHERE mdata='-1,234.5'",
              kSelect + " WHERE mdata=?",
              {BV::Text("-1,234.5")}},
        Built{"=",
              "0.1234567",
              Order::None,
              kSelect + " WHERE mdata='0.1234567'",
              kSelect + " WHERE mdata=?",
              {BV::Text("0.1234567")}},
        // "<"/">" keep the text as typed; the bound value is its number, a
        // whole one as a 64-bit integer like SQLite's reading of the literal.
        Built{">",
              "007",
              Order::None,
              kSelect + " WHERE fdata>007",
              kSelect + " WHERE fdata>?",
              {BV::Integer(7)}},
        Built{"<",
              "9007199254740993",
              Order::None,
              kSelect + " WHERE fdata<9007199254740993",
              kSelect + " WHERE fdata<?",
              {BV::Integer(9007199254740993)}},
        Built{">",
              "9223372036854775808",
              Order::None,
              kSelect + " WHERE fdata>9223372036854775808",
              kSelect + " WHERE fdata>?",
              {BV::Real(9223372036854775808.0)}},
        Built{"<",
              "-0.05",
              Order::Asc,
              kSelect + " WHERE fdata<-0.05  order By fdata Asc",
              kSelect + " WHERE fdata<?  order By fdata Asc, ID",
              {BV::Real(-0.05)}},
        // Only the first byte of the item counts; anything else lists all rows.
        Built{"<=",
              "3",
              Order::None,
              kSelect + " WHERE fdata<3",
              kSelect + " WHERE fdata<?",
              {BV::Integer(3)}},
        Built{"", "3", Order::None, kSelect, kSelect, {}},
        Built{"x",
              "",
              Order::Asc,
              kSelect + "  order By fdata Asc",
              kSelect + "  order By fdata Asc, ID",
              {}}));

// ---------------------------------------------------------------------------
// Nothing can be made: the text is the order clause alone, nothing runs.

struct NotBuilt {
    // Tells whether nothing was built because the filter failed its check (true) or because
    // nothing was chosen or the filter was empty (false).
    std::optional<std::string> kind;
    std::string filter;
    Order order;
    bool refused;
};

void PrintTo(const NotBuilt& n, std::ostream* os) {
    *os << (n.kind ? *n.kind : "<none>") << " [" << n.filter << "]";
}

class NothingBuilt : public ::testing::TestWithParam<NotBuilt> {};

// In both groups the text is exactly the order clause alone, and the SQL and parameters are empty,
// so running the statement lists nothing.
TEST_P(NothingBuilt, LeavesOnlyTheOrderClause) {
    const NotBuilt& n = GetParam();
    const Query q = BuildQuery(n.kind, n.filter, n.order);
    EXPECT_EQ(q.refused, n.refused);
    EXPECT_EQ(q.text, OrderClause(n.order));
    EXPECT_TRUE(q.statement.sql.empty());
    EXPECT_TRUE(q.statement.params.empty());
}

// No kind, or an empty filter with a comparison kind, builds nothing without counting as refused;
// kAll with the same empty filter does build.
INSTANTIATE_TEST_SUITE_P(EmptyOrNoSelection, NothingBuilt,
                         ::testing::Values(NotBuilt{std::nullopt, "5", Order::Desc, false},
                                           NotBuilt{std::nullopt, "", Order::None, false},
                                           NotBuilt{">", "", Order::None, false},
                                           NotBuilt{"<", "", Order::Desc, false},
                                           NotBuilt{"=", "", Order::Asc, false}));

// The accepted shape is an optional leading '-', digits, then optionally '.' and more digits; each
// text here breaks that shape. The last two carry SQL statement text inside the value and are
// refused like any other non-number.
INSTANTIATE_TEST_SUITE_P(
    FailedChecks, NothingBuilt,
    ::testing::Values(NotBuilt{"<", "5.", Order::None, true},     // ends in '.'
                      NotBuilt{">", ".5", Order::Desc, true},     // begins with '.'
                      NotBuilt{"=", "-.5", Order::None, true},    // '-' before '.'
                      NotBuilt{"<", "5.-3", Order::Asc, true},    // '-' after '.'
                      NotBuilt{">", "1.2.3", Order::None, true},  // two points
                      NotBuilt{"=", "5-", Order::None, true},     // '-' not first
                      NotBuilt{"<", "-", Order::None, true},      // lone '-'
                      NotBuilt{">", "--5", Order::None, true},    // two '-'
                      NotBuilt{"=", "12a", Order::None, true},    // a letter
                      NotBuilt{"<", " 5", Order::None, true},     // a blank
                      NotBuilt{">", "+5", Order::None, true},     // a plus sign
                      NotBuilt{"<", "1e5", Order::None, true},    // an exponent
                      NotBuilt{"=", "1,234", Order::None, true},  // typed separators
                      NotBuilt{"<", "1');DROP TABLE MyData;--", Order::Desc, true},
                      NotBuilt{"=", "1');DROP TABLE MyData;--", Order::None, true}));

// "by" and "By" differ in case and both clauses open with two spaces, so built texts compare
// exactly; None appends nothing.
TEST(OrderClauses, AreTheThreeExactTexts) {
    EXPECT_STREQ(OrderClause(Order::Desc), "  order by fdata Desc");
    EXPECT_STREQ(OrderClause(Order::Asc), "  order By fdata Asc");
    EXPECT_STREQ(OrderClause(Order::None), "");
}

// Numbers too long for a double are read as SQLite reads the same literal.
TEST(FilterValue, OutOfRangeNumbersBecomeInfinityOrZero) {
    // A 1 followed by 400 zeros is far past the largest double (about 1.8e308), so the bound real
    // becomes +infinity, or -infinity with the sign.
    const std::string huge = "1" + std::string(400, '0');
    const Query big = BuildQuery(">", huge, Order::None);
    ASSERT_EQ(big.statement.params.size(), 1u);
    EXPECT_EQ(big.statement.params[0].real, std::numeric_limits<double>::infinity());
    const Query negBig = BuildQuery("<", "-" + huge, Order::None);
    ASSERT_EQ(negBig.statement.params.size(), 1u);
    EXPECT_EQ(negBig.statement.params[0].real, -std::numeric_limits<double>::infinity());
    // A 1 at the 401st decimal place is below the smallest positive double, so the bound value
    // rounds to 0.0.
    const Query tiny = BuildQuery(">", "0." + std::string(400, '0') + "1", Order::None);
    ASSERT_EQ(tiny.statement.params.size(), 1u);
    EXPECT_EQ(tiny.statement.params[0].real, 0.0);
}

// ---------------------------------------------------------------------------
// On a real tape: the bound statement lists the same rows, in the same order,
// as the written-out text run directly by SQLite.

struct RunCase {
    std::optional<std::string> kind;
    std::string filter;
    Order order;
    // Expected IDs as the cell text of column 0, in the order the rows arrive.
    std::vector<std::string> ids;
};

// The filter is cut to 20 characters so the 400-digit cases stay readable in a failure message.
void PrintTo(const RunCase& r, std::ostream* os) {
    *os << (r.kind ? *r.kind : "<none>") << " [" << r.filter.substr(0, 20) << "] "
        << OrderClause(r.order);
}

class QueryOnTape : public TapeFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(QueryOnTape, BoundStatementListsTheRowsOfTheText) {
    AddScenario();
    const RunCase& r = GetParam();
    const Query q = BuildQuery(r.kind, r.filter, r.order);
    std::vector<std::string> got;
    // A failing ASSERT inside the callback returns from the callback only; the cell count of 4
    // matches kSelect's four columns.
    RunQuery(*tape_, q.statement, [&](const std::vector<std::string>& cells) {
        ASSERT_EQ(cells.size(), 4u);
        got.push_back(cells[0]);
    });
    EXPECT_EQ(got, r.ids);
    // RawIds runs the inline text directly, so both forms are held to the same expected list.
    EXPECT_EQ(RawIds(q.text), r.ids) << q.text;
}

const std::string kHugeNumber = "1" + std::string(400, '0');
const std::string kTinyNumber = "0." + std::string(400, '0') + "1";

// Since ">" "0" lists all five rows, every scenario fdata is positive, which is why a tiny
// positive ">" filter lists them all. Likewise the huge "<" filter lists all five rows in
// ascending order. "<" "0002" is read as the number 2, whereas "=" compares stored text, so "0.50"
// finds row 2 but "0.5" finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Scenario, QueryOnTape,
    ::testing::Values(
        RunCase{kAll, "", Order::None, {"1", "2", "3", "4", "5"}},
        RunCase{kAll, "zz", Order::Desc, {"5", "4", "1", "3", "2"}},
        RunCase{kAll, "", Order::Asc, {"2", "3", "1", "4", "5"}},
        RunCase{"+", "", Order::None, {"1", "2", "5"}}, RunCase{"-", "", Order::Asc, {"4"}},
        RunCase{"*", "", Order::Desc, {"3"}}, RunCase{"<", "13", Order::None, {"1", "2", "3"}},
        RunCase{"<", "12.5", Order::Asc, {"2", "3"}},
        RunCase{">", "0", Order::Desc, {"5", "4", "1", "3", "2"}},
        RunCase{">", "100", Order::None, {"5"}},
        RunCase{">", "-1", Order::Asc, {"2", "3", "1", "4", "5"}},
        RunCase{"<", "-0.5", Order::None, {}}, RunCase{"<", "0002", Order::None, {"2"}},
        RunCase{">", kHugeNumber, Order::None, {}},
        RunCase{"<", kHugeNumber, Order::Asc, {"2", "3", "1", "4", "5"}},
        RunCase{">", kTinyNumber, Order::None, {"1", "2", "3", "4", "5"}},
        // "=" matches the grouped text the tape stores, byte for byte.
        RunCase{"=", "1234567.891", Order::None, {"5"}}, RunCase{"=", "0.50", Order::None, {"2"}},
        RunCase{"=", "0.5", Order::None, {}}, RunCase{"=", "12.50", Order::None, {}},
        // Nothing built: no rows from either form.
        RunCase{">", "", Order::Desc, {}}, RunCase{"<", "5.", Order::Desc, {}},
        RunCase{std::nullopt, "1", Order::None, {}}));

// Whole numbers above 2^53 compare exactly, as in the written-out text: the
// tape holds 2^53 and 2^53 + 2 (both exact doubles) and the filter names the
// odd value between them, which no double holds.
TEST_F(TapeFixture, WholeNumbersBeyondDoublePrecisionCompareExactly) {
    // Two rows with fdata 2^53 and 2^53 + 2; the running totals are irrelevant to the filters.
    AddSteps({{'+', "9007199254740992", "9,007,199,254,740,992", "9,007,199,254,740,992", 0},
              {'+', "9007199254740994", "9,007,199,254,740,994", "18,014,398,509,481,986", 0}});
    const struct {
        const char* kind;
        const char* filter;
        std::vector<std::string> ids;
    } cases[] = {{"<", "9007199254740993", {"1"}},
                 {">", "9007199254740993", {"2"}},
                 {">", "-9007199254740993", {"1", "2"}},
                 {"<", "9007199254740992", {}}};
    for (const auto& c : cases) {
        const Query q = BuildQuery(std::string(c.kind), c.filter, Order::None);
        std::vector<std::string> got;
        RunQuery(*tape_, q.statement,
                 [&](const std::vector<std::string>& cells) { got.push_back(cells[0]); });
        EXPECT_EQ(got, c.ids) << q.text;
        EXPECT_EQ(RawIds(q.text), c.ids) << q.text;
    }
}

// Equal values: the bound statement keeps the order the written-out text
// gives (tape order among equals), for every kind and order, so the page and
// its final value stay the same; so do the page's rows read as a first screen
// with a LIMIT and then the rest, with equal values across the boundary.
TEST_F(TapeFixture, EqualValuesKeepTheirTapeOrder) {
    // Three '+' rows of 5 (IDs 1, 3, 5) and three rows of 2 (IDs 2, 4, 7), so every order has runs
    // of equal values to tie-break.
    AddSteps({{'+', "5", "5", "5", 0},
              {'-', "2", "2", "3", 0},
              {'+', "5", "5", "8", 0},
              {'*', "2", "2", "16", 0},
              {'+', "5", "5", "21", 0},
              {'-', "9", "9", "12", 0},
              {'+', "2", "2", "14", 0}});
    // Filter "5" makes "=" pick the three equal 5s and "<" the three 2s, so each kind's result
    // holds ties.
    for (const char* kind : {"全", "+", "-", "<", ">", "="}) {
        for (const Order order : {Order::None, Order::Desc, Order::Asc}) {
            const Query q = BuildQuery(std::string(kind), "5", order);
            std::vector<std::string> got;
            RunQuery(*tape_, q.statement,
                     [&](const std::vector<std::string>& cells) { got.push_back(cells[0]); });
            EXPECT_EQ(got, RawIds(q.text)) << q.text;
            // Each first-screen size must give the same rows as one run: sizes 2 and 3 can split a
            // run of equal values, and 7 equals the tape's row count.
            for (const std::size_t firstScreen : {0u, 2u, 3u, 7u}) {
                // A fresh reader on the file path for each pass, so no state carries over between
                // first-screen sizes.
                tape::TapeReader reader(tape_->Path());
                std::vector<std::string> paged;
                EXPECT_TRUE(ReadPageRows(
                    reader, q, firstScreen,
                    [&](const std::vector<std::string>& cells) { paged.push_back(cells[0]); }));
                EXPECT_EQ(paged, got) << q.text << " first screen " << firstScreen;
            }
        }
    }
}

// The tape has no index: an ordered statement sorts the whole tape, and its
// first screen (the same statement with a LIMIT) keeps only the top rows
// while it scans (a bounded sort: a small table it trims as it goes, where
// the whole statement has the sorter of a whole sort).
TEST_F(TapeFixture, FirstScreenStatementsUseABoundedSortWithoutAnIndex) {
    // Prefixes the statement's SQL (EXPLAIN or EXPLAIN QUERY PLAN) and joins one output column per
    // row with newlines; column 3 of a query plan is its detail text and column 1 of EXPLAIN is
    // the opcode.
    auto run = [this](const std::string& prefix, const tape::Statement& st, std::size_t column) {
        std::string text;
        EXPECT_TRUE(tape_->ForEachRow(
            {prefix + st.sql, st.params},
            [&](const std::vector<std::string>& cells) { text += cells[column] + "\n"; }));
        return text;
    };
    for (const char* kind : {"全", "+", "<", ">", "="}) {
        for (const Order order : {Order::Desc, Order::Asc}) {
            const tape::Statement whole = BuildQuery(std::string(kind), "5", order).statement;
            // The same statement limited to 80 rows, as a first screen would read it.
            const tape::Statement first = FirstRows(whole, 80);
            const std::string plan = run("EXPLAIN QUERY PLAN ", first, 3);
            EXPECT_EQ(plan.find("INDEX"), std::string::npos) << kind << "\n" << plan;
            EXPECT_NE(plan.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << kind << "\n"
                                                                                    << plan;
            const std::string bounded = run("EXPLAIN ", first, 1);
            // Opcodes are matched between newlines so only whole opcode names count, not names
            // containing them.
            for (const char* op : {"\nIfNotZero\n", "\nLast\n", "\nDelete\n"}) {
                EXPECT_NE(bounded.find(op), std::string::npos) << kind << op << bounded;
            }
            // The unlimited statement must use a full sorter and lack the bounded-sort step.
            const std::string full = run("EXPLAIN ", whole, 1);
            EXPECT_NE(full.find("SorterOpen"), std::string::npos) << kind << full;
            EXPECT_EQ(full.find("\nIfNotZero\n"), std::string::npos) << kind << full;
        }
    }
}

TEST_F(TapeFixture, InjectedFilterTextIsRefusedAndTheTapeStaysWhole) {
    AddScenario();
    // A filter that closes a quote and appends a DROP TABLE statement.
    const std::string attack = "1');DROP TABLE MyData;--";
    for (const char* kind : {"<", "=", ">"}) {
        const Query q = BuildQuery(std::string(kind), attack, Order::None);
        EXPECT_TRUE(q.refused) << kind;
        int rows = 0;
        // Running the empty statement of a refused query still reports success and yields no rows.
        EXPECT_TRUE(RunQuery(*tape_, q.statement, [&](const auto&) { ++rows; }));
        EXPECT_EQ(rows, 0) << kind;
    }
    // The table still holds one row per scenario step after all three refusals.
    EXPECT_EQ(RawIds("SELECT ID FROM MyData").size(), testing::ScenarioSteps().size());
}

// The fixture's tape starts with no steps here; every kind, including "*" which ignores the
// filter, lists nothing and RunQuery still succeeds.
TEST_F(TapeFixture, EmptyTapeListsNothingForAnyKind) {
    for (const char* kind : {"*", "+", "-", "<", "=", ">", "全"}) {
        const Query q = BuildQuery(std::string(kind), "1", Order::Desc);
        int rows = 0;
        EXPECT_TRUE(RunQuery(*tape_, q.statement, [&](const auto&) { ++rows; })) << kind;
        EXPECT_EQ(rows, 0) << kind;
    }
}

}  // namespace
}  // namespace ruvaro::viewer
