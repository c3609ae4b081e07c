// The page model without a browser: which step stands at a place across a
// relist offered, taken and refused; a block of places at the page's end,
// its marks included; a selection's places after a relist; the place the
// view keeps when the list changes under it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tape/Tape.h"
#include "tape/TapeReader.h"
#include "viewer/text/ReportPage.h"
#include "viewer/window/PageModel.h"

namespace ruvaro::viewer {
namespace {

namespace fs = std::filesystem;

PageIds List(const std::vector<std::int64_t>& ids) {
    auto list = std::make_shared<StepIdList>();
    for (const std::int64_t id : ids) list->Add(id);
    return list;
}

// A tape of steps 1 .. rows (mdata "m<ID>", re "r<ID>"); step 4 corrected,
// a 结果清零 before step 3.
std::string WriteTape(int rows) {
    const fs::path dir = fs::path(::testing::TempDir()) / "page_model";
    fs::create_directories(dir);
    const std::string path = (dir / tape::kFileName).string();
    fs::remove(path);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = std::string(tape::kCreateMyData) + tape::kCreateResul + tape::kCreateMyFix +
                      tape::kCreateMyBreak + tape::kCreateMyCheck + "BEGIN;";
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        sql += "INSERT INTO MyData(ID,oP,fdata,mdata,re) VALUES(" + n + ",'+'," + n + ",'m" + n +
               "','r" + n + "');";
    }
    sql += "INSERT INTO MyFix VALUES(4,'t','+','4','+','44');";
    sql += "INSERT INTO MyBreak VALUES(3);";
    sql += "COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    return path;
}

// The mdata of each row of a block's text, in order, with the row's classes.
std::vector<std::string> RowsOf(const std::string& html) {
    std::vector<std::string> rows;
    for (std::size_t at = html.find("<tr"); at != std::string::npos;
         at = html.find("<tr", at + 1)) {
        const std::size_t end = html.find("</tr>", at);
        const std::string row = html.substr(at, end - at);
        const std::size_t m = row.find(">m");
        std::string text = row.substr(m + 1, row.find('<', m) - m - 1);
        const std::size_t c = row.find("class='");
        if (c != std::string::npos)
            text += " [" + row.substr(c + 7, row.find('\'', c + 7) - c - 7) + "]";
        rows.push_back(text);
    }
    return rows;
}

TEST(PageModel, PlaceToIdAcrossARelistOfferedRefusedAndTaken) {
    PageModel model({});
    model.Reset(true);
    model.SetIds(List({10, 11, 12}));
    struct Case {
        int listing;
        std::int64_t place;
        std::optional<std::int64_t> id;
    };
    auto check = [&](const char* when, std::initializer_list<Case> cases) {
        for (const Case& c : cases)
            EXPECT_EQ(model.IdAt(c.listing, c.place), c.id)
                << when << ": listing " << c.listing << " place " << c.place;
    };
    check("as written", {{0, 0, 10}, {0, 2, 12}, {0, 3, {}}, {0, -1, {}}, {1, 0, {}}});

    // Offered: the page still shows listing 0; the offer's rows are there
    // to be drawn, but no place of it means a step yet.
    const PageIds next = List({10, 12, 13, 14});
    const int one = model.Offer(next, "r14");
    EXPECT_EQ(one, 1);
    EXPECT_EQ(model.Listing(), 0);
    EXPECT_EQ(model.Rows(one), 4u);
    EXPECT_EQ(model.Rows(0), 3u);
    check("offered", {{0, 1, 11}, {1, 1, {}}, {1, 3, {}}});

    // Refused: as before, and the list read waits to be offered again.
    model.Settle(one, false);
    EXPECT_EQ(model.Listing(), 0);
    EXPECT_EQ(model.Rows(one), 0u);
    EXPECT_EQ(model.Waiting(), next);
    check("refused", {{0, 1, 11}, {1, 1, {}}});

    // Offered again and taken: places are the new list's, under its new
    // number; the old listing and a late answer to the first offer mean nothing.
    const int two = model.Offer(model.Waiting(), "r14");
    EXPECT_EQ(two, 2);
    model.Settle(two, true);
    model.Settle(one, true);
    EXPECT_EQ(model.Listing(), two);
    EXPECT_EQ(model.Waiting(), nullptr);
    EXPECT_EQ(model.FinalText(), "r14");
    EXPECT_EQ(model.Rows(two), 4u);
    EXPECT_EQ(model.Rows(0), 0u);
    check("taken", {{2, 1, 12}, {2, 3, 14}, {2, 4, {}}, {0, 1, {}}, {1, 1, {}}});

    // A new page starts from listing 0 again.
    model.Reset(true);
    check("new page", {{0, 0, {}}, {2, 1, {}}});
}

TEST(PageModel, BlockAtTheEndWithMarksFromAnyReader) {
    const std::string path = WriteTape(250);
    tape::TapeReader reader(path);
    ASSERT_TRUE(reader.IsOpen());
    PageModel model([&] { return &reader; });
    // A page in the tape's order of steps 1 .. 250, then one in another
    // order (no sum line there).
    std::vector<std::int64_t> all;
    for (int i = 1; i <= 250; ++i) all.push_back(i);
    model.Reset(true);
    model.SetIds(List(all));

    EXPECT_EQ(RowsOf(model.Block(0, 0, 5)),
              (std::vector<std::string>{"m1", "m2", "m3 [m-sum]", "m4 [m-fix]", "m5"}));
    // A block asked past the end gives the rows there are.
    EXPECT_EQ(RowsOf(model.Block(0, 248, 100)), (std::vector<std::string>{"m249", "m250"}));
    EXPECT_TRUE(model.Block(0, 250, 100).empty());
    EXPECT_TRUE(model.Block(1, 0, 10).empty());  // no such listing

    // An offered listing's block, made by its own function with a reader of
    // its own on another thread, as a worker would; it keeps the offer's
    // IDs after the model moved on.
    const int listing = model.Offer(List({250, 4, 3}), "r3");
    const PageModel::BlockFn block = model.BlockOf(listing);
    model.Settle(listing, false);
    std::string html;
    std::thread worker([&] {
        tape::TapeReader own(path);
        html = block(own, 1, 5);
    });
    worker.join();
    EXPECT_EQ(RowsOf(html), (std::vector<std::string>{"m4 [m-fix]", "m3 [m-sum]"}));

    model.Reset(false);
    model.SetIds(List({3, 4}));
    EXPECT_EQ(RowsOf(model.Block(0, 0, 2)), (std::vector<std::string>{"m3", "m4 [m-fix]"}));
    // No reader: no rows.
    PageModel none([] { return nullptr; });
    none.Reset(true);
    none.SetIds(List(all));
    EXPECT_TRUE(none.Block(0, 0, 10).empty());
    EXPECT_EQ(PageModel::FinalTextOf(*List(all), &reader, "0.00"), "r250");
    EXPECT_EQ(PageModel::FinalTextOf(StepIdList(), &reader, "0.00"), "0.00");
}

TEST(PageModel, SelectionPlacesMapToTheListTheyWereMadeOn) {
    PageModel model({});
    model.Reset(true);
    model.SetIds(List({1, 2, 3, 4, 5}));
    model.SetFinalText("r5");
    // Steps 9 and 10 come in above step 3; the page takes the new list.
    const int listing = model.Offer(List({1, 2, 9, 10, 3, 4, 5}), "r5");
    model.Settle(listing, true);

    // A selection made on the old list is not copied by the new one's places.
    EXPECT_FALSE(model.Select({0, 1, 0, 0, 3, 0, 0}));

    struct Case {
        PageModel::Places ends;
        std::vector<std::int64_t> ids;  // the data rows selected
        std::int64_t fromRow, toRow;
        int toCell;
        bool empty;
    };
    const std::vector<Case> cases = {
        // Rows 1 .. 4 of the new list: steps 2, 9, 10, 3.
        {{listing, 1, 1, 2, 4, 2, 1}, {2, 9, 10, 3}, 1, 4, 2, false},
        // From before the header to past the end: the header's start, the
        // last tail row's end (7 data rows, one tail row).
        {{listing, -5, 2, 3, 99, 1, 1}, {1, 2, 9, 10, 3, 4, 5}, -1, 7, -1, false},
        // Only the tail row.
        {{listing, 7, 0, 0, 7, 0, 2}, {}, 7, 7, 0, false},
        // Past the page's rows, or backwards: nothing.
        {{listing, 8, 0, 0, 9, 0, 0}, {}, 8, 7, -1, true},
        {{listing, 3, 0, 0, 2, 0, 0}, {}, 3, 2, 0, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto s = model.Select(c.ends);
        ASSERT_TRUE(s) << i;
        EXPECT_EQ(s->empty, c.empty) << i;
        EXPECT_EQ(s->finalText, "r5") << i;
        EXPECT_EQ(s->places.fromRow, c.fromRow) << i;
        EXPECT_EQ(s->places.toRow, c.toRow) << i;
        EXPECT_EQ(s->places.toCell, c.toCell) << i;
        if (s->empty) continue;
        std::vector<std::int64_t> ids;
        const auto n = static_cast<std::int64_t>(s->ids->size());
        for (std::int64_t r = std::max<std::int64_t>(s->places.fromRow, 0);
             r <= std::min(s->places.toRow, n - 1); ++r)
            ids.push_back((*s->ids)[static_cast<std::size_t>(r)]);
        EXPECT_EQ(ids, c.ids) << i;
    }
}

TEST(PageModel, TheStepAtTheTopKeepsItsPlaceInTheNextList) {
    PageModel model({});
    model.Reset(true);
    model.SetIds(List({1, 2, 3, 4, 5, 6}));
    struct Case {
        const char* what;
        std::vector<std::int64_t> next;
        std::size_t row;
        std::size_t place;
    };
    const std::vector<Case> cases = {
        {"unchanged", {1, 2, 3, 4, 5, 6}, 3, 3},
        {"steps added at the end", {1, 2, 3, 4, 5, 6, 7, 8}, 3, 3},
        {"two steps come in above", {0, 9, 1, 2, 3, 4, 5, 6}, 3, 5},
        {"a step above is voided", {1, 3, 4, 5, 6}, 3, 2},
        {"the top step is voided: the step below it stays where it stood", {1, 2, 3, 5, 6}, 3, 2},
        {"the top steps are all gone", {1, 2}, 3, 1},
        {"an empty list", {}, 3, 0},
        {"a place past the old list stays within the new", {1, 2, 3}, 9, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(model.PlaceIn(*List(c.next), c.row), c.place) << c.what;
}

}  // namespace
}  // namespace ruvaro::viewer
