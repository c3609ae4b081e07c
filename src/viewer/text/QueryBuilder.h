// The SELECT statements behind the viewer's filter and sort buttons.
//
// BuildQuery turns the filter kind (the text of the selected list item), the
// filter box text and the sort order into:
//   - text:      the statement as written out, values inline, e.g.
//                "SELECT ID,oP,mdata,re FROM MyData WHERE fdata>0  order by fdata Desc";
//                kept for display and tests, never run;
//   - statement: the same statement with the value as a bound '?' parameter;
//                this is what runs (RunQuery below). It lists the same rows in
//                the same order: an order clause names its tie order (", ID":
//                equal values in tape order), as the text lists them;
//   - refused:   the filter text failed the number checks (the same as the
//                commit's); the window says so in a message box.
// When no SELECT can be made (no selection, empty filter for "<", "=", ">",
// failed check), text is the order clause alone (or empty) and statement.sql
// is empty, which RunQuery treats as "no rows".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tape/Tape.h"

namespace ruvaro::tape {
class TapeReader;
}

namespace ruvaro::viewer {

// The three sort buttons: "降 序" Desc, "不排序" None, "升 序" Asc.
enum class Order { None, Desc, Asc };

// "  order by fdata Desc", "  order By fdata Asc" or "".
const char* OrderClause(Order order);

struct Query {
    std::string text;
    tape::Statement statement;
    bool refused = false;
    Order order = Order::None;
};

// selectedItemText: the text of the selected kind item ("*", "-", "+", "<",
// "=", ">", "全"), or nullopt when nothing is selected. Only its first byte
// counts; anything but the six ASCII kinds lists all rows.
// filter: the filter box text as typed. The export passes Order::None.
Query BuildQuery(const std::optional<std::string>& selectedItemText, const std::string& filter,
                 Order order);

// Runs a built statement on the tape: every row's cells (ID, oP, mdata, re)
// go to onRow. An empty statement gives no rows. False when the statement
// could not run (then no rows were reported, as with an empty statement).
bool RunQuery(tape::Tape& tape, const tape::Statement& statement, const tape::RowFn& onRow);
bool RunQuery(tape::TapeReader& reader, const tape::Statement& statement, const tape::RowFn& onRow);

// The statement's first rows, in its order, by a statement with a LIMIT. For
// an ordered statement it keeps only the top rows' IDs while it scans instead
// of sorting the whole tape first.
tape::Statement FirstRows(const tape::Statement& statement, std::size_t rows);

// The same statement listing only the IDs of its rows, in its order.
tape::Statement IdList(const tape::Statement& statement);
// The same statement without its order clause: the same rows, in tape order.
tape::Statement Unordered(const tape::Statement& statement);
// The same rows in tape order, each as its ID and the number an ordered page
// sorts by (fdata).
tape::Statement SortKeys(const tape::Statement& statement);
// The same statement's rows with an ID above last, without its order clause
// (the steps added since a page listing IDs up to last was read).
tape::Statement Newer(const tape::Statement& statement, std::int64_t last);

// The rows of a page, read through a reader in one snapshot of the file. An
// ordered query's first firstScreenRows rows come from FirstRows at once,
// then the rest from the whole statement; the rows and their order are those
// of RunQuery. False when not every row could be read.
bool ReadPageRows(tape::TapeReader& reader, const Query& query, std::size_t firstScreenRows,
                  const tape::RowFn& onRow);

}  // namespace ruvaro::viewer
