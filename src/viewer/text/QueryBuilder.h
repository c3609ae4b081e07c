// The SELECT statements behind the viewer's filter and sort buttons.
//
// BuildQuery turns the filter kind (the text of the selected list item), the
// filter box text and the sort order into:
//   - text:      the statement as written out, values inline, e.g.
//                "SELECT ID,oP,mdata,re FROM MyData WHERE fdata>0  order by fdata Desc";
//                kept for display and tests, never run;
//   - statement: the same statement with the value as a bound '?' parameter;
//                this is what runs (RunQuery below). It lists the same rows in
//                the same order, and is written so that the tape's fdata index
//                serves the ordered ones ("+fdata" in a filter, ", ID" after
//                an order clause: equal values in tape order);
//   - refused:   the filter text failed the number checks (the same as the
//                commit's); the window says so in a message box.
// When no SELECT can be made (no selection, empty filter for "<", "=", ">",
// failed check), text is the order clause alone (or empty) and statement.sql
// is empty, which RunQuery treats as "no rows".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tape/Tape.h"

namespace ruvaro::viewer {

// The three sort buttons: "降 序" Desc, "不排序" None, "升 序" Asc.
enum class Order { None, Desc, Asc };

// "  order by fdata Desc", "  order By fdata Asc" or "".
const char* OrderClause(Order order);

struct Query {
    std::string text;
    tape::Statement statement;
    bool refused = false;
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
bool RunQuery(tape::Tape& tape, const tape::Statement& statement,
              const std::function<void(const std::vector<std::string>& cells)>& onRow);

}  // namespace ruvaro::viewer
