// An ordered page's rows, read by the page job: the same first screen and the
// same order of every row as SQLite's own sort of the page's statement, on
// values that sort tricky (ties, -0 and 0, infinities, huge and tiny
// numbers) and on tapes whose fdata holds what is not a plain number; and a
// page's list with the steps added since it was read put in their places.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QObject>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tape/Tape.h"
#include "tape/TapeReader.h"
#include "viewer/text/QueryBuilder.h"
#include "viewer/window/GrownList.h"
#include "viewer/window/PageJob.h"

namespace ruvaro::viewer {
namespace {

namespace fs = std::filesystem;

// fdata values as SQL literals (so that a test may also store NULL, text or
// a whole number beyond 2^53), one row each, oP alternating + and -.
void WriteTape(const std::string& path, const std::vector<std::string>& values) {
    fs::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = std::string(tape::kCreateMyData) + tape::kCreateResul + "BEGIN;";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        sql += std::string("INSERT INTO MyData(oP,fdata,mdata,re) VALUES('") + (i % 2 ? '-' : '+') +
               "'," + values[i] + ",'" + n + "','r" + n + "');";
    }
    sql += "COMMIT;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct Page {
    Rows first;
    std::vector<std::int64_t> ids;
    bool firstOk = false;
    bool idsOk = false;
};

Page ReadWithJob(const std::string& path, const Query& query, std::size_t firstRows) {
    QObject receiver;
    Page page;
    PageJob job(
        path, query, firstRows, &receiver,
        [&](Rows&& rows, std::vector<tape::StepMarks>&&, bool ok) {
            page.first = std::move(rows);
            page.firstOk = ok;
        },
        [&](PageIds ids, bool ok) {
            ids->CopyOut(0, ids->size(), page.ids);
            page.idsOk = ok;
        },
        [](std::vector<std::string>&&) {});
    EXPECT_TRUE(job.Started());
    job.Finish();
    return page;
}

// What SQLite gives for the statement itself.
Page ReadWithSqlite(const std::string& path, const Query& query, std::size_t firstRows) {
    tape::TapeReader reader(path);
    Page page;
    page.idsOk = reader.ReadIds(IdList(query.statement), page.ids);
    page.firstOk = reader.ForEachRow(query.statement, [&](const std::vector<std::string>& cells) {
        if (page.first.size() < firstRows) page.first.push_back(cells);
    });
    return page;
}

class PageJobOrder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "page_job_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) app_ = new QCoreApplication(argc, argv);
    }
    // One file per test: CTest runs the tests side by side.
    std::string Path() const {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return (fs::path(::testing::TempDir()) / ("page_job_" + name + ".db")).string();
    }
    static QCoreApplication* app_;
};
QCoreApplication* PageJobOrder::app_ = nullptr;

TEST_F(PageJobOrder, SortsAsSqliteDoes) {
    const std::string big = "1e308";
    struct Case {
        const char* name;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"ties keep the tape's order", {"5", "3", "5", "5", "3", "1", "5", "3", "9", "1"}},
        {"-0 equals 0", {"0.0", "-0.0", "1", "-1", "0", "-0.0", "0.0", "2", "-2", "0"}},
        {"infinities and extremes",
         {"9e999", "-9e999", big, "-" + big, "4.9e-324", "-4.9e-324", "0", "9e999", "1", "-9e999"}},
        {"whole numbers stored as such",
         {"CAST(7 AS INTEGER)", "7.0", "CAST(-7 AS INTEGER)", "9007199254740992", "6.5", "7",
          "-7.0", "8", "9007199254740992.0", "1"}},
        // Not plain numbers: SQLite's order of types holds (NULL first
        // ascending, text after every number).
        {"NULL and text", {"3", "NULL", "'12abc'", "2", "NULL", "'x'", "1", "3", "'12abc'", "0"}},
        {"an integer beyond 2^53",
         {"9007199254740993", "9007199254740992.0", "9007199254740993", "1", "2", "3", "4", "5",
          "6", "7"}},
    };
    for (const Case& c : cases) {
        WriteTape(Path(), c.values);
        for (const Order order : {Order::Desc, Order::Asc}) {
            for (const char* kind : {"全", "+", ">"}) {
                const Query query = BuildQuery(std::string(kind), "1", order);
                // 3 rows: a first screen and the rest; 50: the whole page at once.
                for (const std::size_t firstRows : {std::size_t{3}, std::size_t{50}}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + kind + ", " +
                                 (order == Order::Desc ? "desc" : "asc") + ", first " +
                                 std::to_string(firstRows));
                    const Page want = ReadWithSqlite(Path(), query, firstRows);
                    const Page got = ReadWithJob(Path(), query, firstRows);
                    ASSERT_TRUE(want.idsOk && want.firstOk);
                    EXPECT_TRUE(got.firstOk);
                    EXPECT_TRUE(got.idsOk);
                    EXPECT_EQ(got.first, want.first);
                    EXPECT_EQ(got.ids, want.ids);
                }
            }
        }
    }
}

// A first screen picked out of a long page: numbers that grow with the
// tape (each row sorts before all earlier ones in a descending page) and
// numbers with many ties.
TEST_F(PageJobOrder, PicksTheFirstScreenOfALongPage) {
    for (const bool growing : {true, false}) {
        std::vector<std::string> values;
        for (int i = 1; i <= 20000; ++i)
            values.push_back(std::to_string(growing ? i : (i * 7919) % 97));
        WriteTape(Path(), values);
        for (const Order order : {Order::Desc, Order::Asc}) {
            SCOPED_TRACE(std::string(growing ? "growing" : "ties") + ", " +
                         (order == Order::Desc ? "desc" : "asc"));
            const Query query = BuildQuery(std::string("全"), "", order);
            const Page want = ReadWithSqlite(Path(), query, 80);
            const Page got = ReadWithJob(Path(), query, 80);
            EXPECT_TRUE(got.firstOk && got.idsOk);
            EXPECT_EQ(got.first, want.first);
            EXPECT_EQ(got.ids, want.ids);
        }
    }
}

void Append(const std::string& path, const std::vector<std::string>& values) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = "BEGIN;";
    for (const std::string& v : values)
        sql += "INSERT INTO MyData(oP,fdata,mdata,re) VALUES('+'," + v + ",'m','r');";
    sql += "COMMIT;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Steps added after a page was read: placed in the list read before, they
// give the list SQLite gives for the grown tape, for every order and
// filter; values that are not plain numbers ask for the page to be read
// again.
TEST_F(PageJobOrder, PlacesNewStepsInAListReadBefore) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> added;
        bool placed;
    };
    const std::vector<Case> cases = {
        {"one step between", {"5", "3", "8", "1", "9"}, {"4"}, true},
        {"ties go after the listed rows", {"5", "3", "5", "5", "3", "1"}, {"5", "3", "5"}, true},
        {"at both ends", {"2", "4", "6"}, {"100", "-100", "0", "7"}, true},
        {"into an empty page", {}, {"3", "1", "2"}, true},
        {"numbers the filter leaves out", {"5", "6"}, {"-1", "-2"}, true},
        {"a long page", std::vector<std::string>(3000, "7"), {"7", "6", "8"}, true},
        {"a new value that is not a number", {"1", "2"}, {"'abc'"}, false},
        {"a listed value that is not a number", {"'x'", "'y'", "'z'"}, {"1"}, false},
    };
    for (const Case& c : cases) {
        for (const Order order : {Order::Desc, Order::None, Order::Asc}) {
            // "全", and a filter that leaves out numbers below 1.
            for (const char* kind : {"全", ">"}) {
                SCOPED_TRACE(std::string(c.name) + ", " + kind + ", order " +
                             std::to_string(static_cast<int>(order)));
                WriteTape(Path(), c.before);
                const Query query = BuildQuery(std::string(kind), "0.5", order);
                const Page read = ReadWithSqlite(Path(), query, 0);
                StepIdList ids;
                for (const std::int64_t id : read.ids) ids.Add(id);
                Append(Path(), c.added);
                tape::TapeReader reader(Path());
                reader.BeginSnapshot();
                std::vector<std::int64_t> added;
                const PageIds grown = GrownList(reader, query, ids, added);
                reader.EndSnapshot();
                const Page want = ReadWithSqlite(Path(), query, 0);
                // A page in tape order reads no numbers.
                if (!c.placed && order != Order::None) {
                    EXPECT_EQ(grown, nullptr);
                    continue;
                }
                ASSERT_NE(grown, nullptr);
                std::vector<std::int64_t> got;
                grown->CopyOut(0, grown->size(), got);
                EXPECT_EQ(got, want.ids);
                EXPECT_EQ(added.size(), want.ids.size() - read.ids.size());
            }
        }
    }
}

// A page no longer readable (the file replaced by something else) says so
// instead of listing nothing as a complete page.
TEST_F(PageJobOrder, AFileThatFailsIsNotAWholePage) {
    WriteTape(Path(), {"1", "2", "3", "4", "5"});
    tape::TapeReader probe(Path());
    ASSERT_TRUE(probe.IsOpen());
    // A statement the file cannot run stands for a file gone bad under the job.
    Query query = BuildQuery(std::string("全"), "", Order::Desc);
    query.statement.sql.replace(query.statement.sql.find("MyData"), 6, "NoSuchTable");
    const Page got = ReadWithJob(Path(), query, 3);
    EXPECT_FALSE(got.firstOk);
    EXPECT_FALSE(got.idsOk);
}

}  // namespace
}  // namespace ruvaro::viewer
