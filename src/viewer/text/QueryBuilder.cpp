#include "viewer/text/QueryBuilder.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "calc/Calculator.h"
#include "tape/TapeReader.h"

namespace ruvaro::viewer {

namespace {

constexpr const char* kSelect = "SELECT ID,oP,mdata,re FROM MyData";

// A number text as a double, as SQLite reads the same literal.
double RealValue(const std::string& text) {
    double value = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too large for a double: SQLite reads such a literal as infinity;
        // too small (0.000...1): as zero.
        std::size_t i = (text.front() == '-') ? 1 : 0;
        while (i < text.size() && text[i] == '0') ++i;
        if (i == text.size() || text[i] == '.') return 0.0;
        return text.front() == '-' ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
    }
    (void)ptr;
    return value;
}

// The value of a checked "<"/">" filter text, as SQLite reads the same number
// written as a literal: a whole number that fits 64 bits is an integer (exact
// beyond 2^53), anything else a double. from_chars ignores the process locale
// (Qt sets one).
tape::BoundValue FilterValue(const std::string& text) {
    if (text.find('.') == std::string::npos) {
        std::int64_t whole = 0;
        const char* last = text.data() + text.size();
        const auto [end, ec] = std::from_chars(text.data(), last, whole);
        if (ec == std::errc() && end == last) return tape::BoundValue::Integer(whole);
    }
    return tape::BoundValue::Real(RealValue(text));
}

}  // namespace

const char* OrderClause(Order order) {
    switch (order) {
        case Order::Desc:
            return "  order by fdata Desc";
        case Order::Asc:
            return "  order By fdata Asc";
        case Order::None:
            break;
    }
    return "";
}

Query BuildQuery(const std::optional<std::string>& selectedItemText, const std::string& filter,
                 Order order) {
    const std::string clause = OrderClause(order);
    // The statement that runs names the tie order the tape has always listed
    // equal values in (by ID), so that the order of its rows is fixed.
    const std::string boundClause = order == Order::None ? clause : clause + ", ID";
    Query q;
    q.order = order;
    q.text = clause;  // what stands when no SELECT part can be made
    if (!selectedItemText) return q;

    const char k = selectedItemText->empty() ? '\0' : selectedItemText->front();
    std::string selectText;  // values inline
    tape::Statement st;      // values bound
    switch (k) {
        case '*':
        case '+':
        case '-':
            selectText = std::string(kSelect) + " WHERE oP='" + k + "'";
            st.sql = std::string(kSelect) + " WHERE oP=?";
            st.params.push_back(tape::BoundValue::Text(std::string(1, k)));
            break;
        case '<':
        case '>':
        case '=': {
            if (filter.empty()) return q;
            if (calc::CheckNumberText(filter) != calc::Refusal::None) {
                q.refused = true;
                return q;
            }
            if (k == '=') {
                const std::string grouped = calc::GroupDigits(filter);
                selectText = std::string(kSelect) + " WHERE mdata='" + grouped + "'";
                st.sql = std::string(kSelect) + " WHERE mdata=?";
                st.params.push_back(tape::BoundValue::Text(grouped));
            } else {
                selectText = std::string(kSelect) + " WHERE fdata" + k + filter;
                st.sql = std::string(kSelect) + " WHERE fdata" + k + "?";
                st.params.push_back(FilterValue(filter));
            }
            break;
        }
        default:
            selectText = kSelect;
            st.sql = kSelect;
            break;
    }
    q.text = selectText + clause;
    st.sql += boundClause;
    q.statement = std::move(st);
    return q;
}

bool RunQuery(tape::Tape& tape, const tape::Statement& statement, const tape::RowFn& onRow) {
    if (statement.sql.empty()) return true;
    return tape.ForEachRow(statement, onRow);
}

bool RunQuery(tape::TapeReader& reader, const tape::Statement& statement,
              const tape::RowFn& onRow) {
    if (statement.sql.empty()) return true;
    return reader.ForEachRow(statement, onRow);
}

tape::Statement FirstRows(const tape::Statement& statement, std::size_t rows) {
    tape::Statement limited = statement;
    const std::string& sql = statement.sql;
    const std::string select = kSelect;
    const std::size_t order = sql.find("  order ");
    if (sql.rfind(select, 0) != 0 || order == std::string::npos) {
        limited.sql += " LIMIT " + std::to_string(rows);
        return limited;
    }
    // The bounded sort keeps only the IDs of the top rows (not their cells,
    // which would be read for every row that enters it on the way); the
    // rows come by their IDs afterwards, in the same order.
    const std::string where = sql.substr(select.size(), order - select.size());
    const std::string orderBy = sql.substr(order);
    limited.sql = select + " WHERE ID IN (SELECT ID FROM MyData" + where + orderBy + " LIMIT " +
                  std::to_string(rows) + ")" + orderBy;
    return limited;
}

tape::Statement IdList(const tape::Statement& statement) {
    tape::Statement ids = statement;
    const std::string select = kSelect;
    if (ids.sql.rfind(select, 0) == 0)
        ids.sql = "SELECT ID FROM MyData" + ids.sql.substr(select.size());
    return ids;
}

tape::Statement Unordered(const tape::Statement& statement) {
    tape::Statement plain = statement;
    const std::size_t order = plain.sql.find("  order ");
    if (order != std::string::npos) plain.sql.erase(order);
    return plain;
}

tape::Statement SortKeys(const tape::Statement& statement) {
    tape::Statement keys = Unordered(statement);
    const std::string select = kSelect;
    if (keys.sql.rfind(select, 0) == 0)
        keys.sql = "SELECT ID,fdata FROM MyData" + keys.sql.substr(select.size());
    return keys;
}

tape::Statement Newer(const tape::Statement& statement, std::int64_t last) {
    tape::Statement newer = Unordered(statement);
    if (newer.sql.empty()) return newer;
    newer.sql += newer.sql.find(" WHERE ") == std::string::npos ? " WHERE ID>?" : " AND ID>?";
    newer.params.push_back(tape::BoundValue::Integer(last));
    return newer;
}

bool ReadPageRows(tape::TapeReader& reader, const Query& query, std::size_t firstScreenRows,
                  const tape::RowFn& onRow) {
    if (query.statement.sql.empty()) return true;
    if (query.order == Order::None) return reader.ForEachRow(query.statement, onRow);
    // Both statements read the same snapshot, so the whole statement's first
    // rows are the ones already shown.
    reader.BeginSnapshot();
    std::size_t shown = 0;
    bool ok = reader.ForEachRow(FirstRows(query.statement, firstScreenRows),
                                [&](const std::vector<std::string>& cells) {
                                    ++shown;
                                    onRow(cells);
                                });
    if (ok && shown == firstScreenRows) {
        std::size_t seen = 0;
        ok = reader.ForEachRow(query.statement, [&](const std::vector<std::string>& cells) {
            if (++seen > shown) onRow(cells);
        });
        // A tape that changed under the snapshot would show here.
        ok = ok && seen >= shown;
    }
    reader.EndSnapshot();
    return ok;
}

}  // namespace ruvaro::viewer
