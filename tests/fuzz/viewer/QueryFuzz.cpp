// The viewer's query builder and its checks on arbitrary filter texts, run
// against a real tape file. Whatever the text, the statement that runs is one
// of the fixed shapes with the value bound, it runs, it changes nothing in the
// file, and for a checked text it finds the same rows as the statement written
// out with the value inline.
//
// Input: byte 0 picks the kind item and the order; the rest is the filter text.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "tape/Tape.h"
#include "viewer/text/QueryBuilder.h"

namespace {

using namespace ruvaro;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Rows with signs, fractions, large and tiny values, and texts that look like SQL.
const char* const kRows[][4] = {
    {"+", "123.45", "123.45", "123.45"},
    {"-", "1000", "1,000.00", "-876.55"},
    {"*", "-0.05", "-0.05", "43.83"},
    {"+", "1234567.891", "1,234,567.891", "1,234,611.721"},
    {"-", "0", "0.00", "1,234,611.721"},
    {"+", "99999999999999999999", "99,999,999,999,999,999,999", "1e20"},
    {"+", "-7", "-7", "');DROP TABLE MyData;--"},
    {"*", "0.000001", "0.000001", "<script>alert(1)</script>"},
};

struct Fixture {
    std::string dir;
    std::string path;
    tape::Tape* tape = nullptr;
    sqlite3* raw = nullptr;  // the same file, for the checks
    Fixture() {
        char pattern[] = "/tmp/ruvaro-fuzz-query-XXXXXX";
        dir = ::mkdtemp(pattern);
        path = dir + "/MyPelmDb.db";
        tape = new tape::Tape(path);
        Check(tape->Open());
        for (const auto& r : kRows) Check(tape->InsertStep(r[0][0], r[1], r[2], r[3], 2));
        Check(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK);
    }
    ~Fixture() {  // at the end of the run: the file and its folder go
        sqlite3_close(raw);
        delete tape;
        tape::DeleteTapeFile(path);
        ::rmdir(dir.c_str());
    }
};

Fixture& Shared() {
    static Fixture f;  // one file for the whole run
    return f;
}

std::string Snapshot(sqlite3* db) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "SELECT (SELECT group_concat(sql,'|') FROM sqlite_master) || '#' || "
                             "(SELECT count(*) || ':' || total(fdata) FROM MyData)",
                             -1, &st, nullptr) == SQLITE_OK);
    if (sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
}

std::multiset<std::string> Ids(tape::Tape& t, const tape::Statement& st, bool* ok) {
    std::multiset<std::string> ids;
    *ok = viewer::RunQuery(t, st, [&ids](const std::vector<std::string>& cells) {
        Check(cells.size() == 4);
        ids.insert(cells[0]);
    });
    return ids;
}

bool IsAllowed(const std::string& sql, viewer::Order order) {
    const std::string clause =
        std::string(viewer::OrderClause(order)) + (order == viewer::Order::None ? "" : ", ID");
    static const char* const kShapes[] = {"SELECT ID,oP,mdata,re FROM MyData",
                                          "SELECT ID,oP,mdata,re FROM MyData WHERE oP=?",
                                          "SELECT ID,oP,mdata,re FROM MyData WHERE mdata=?",
                                          "SELECT ID,oP,mdata,re FROM MyData WHERE fdata<?",
                                          "SELECT ID,oP,mdata,re FROM MyData WHERE fdata>?"};
    if (sql.empty()) return true;
    for (const char* shape : kShapes) {
        if (sql == std::string(shape) + clause) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Fixture& f = Shared();
    static const char* const kKinds[] = {"*", "-", "+", "<", "=", ">", "全", "", "<x", "=="};
    const std::uint8_t pick = data[0];
    const viewer::Order order = static_cast<viewer::Order>((pick >> 4) % 3);
    std::optional<std::string> kind;
    if ((pick & 0x0f) < 10) kind = std::string(kKinds[pick & 0x0f]);
    const std::string filter(reinterpret_cast<const char*>(data) + 1, size - 1);

    const viewer::Query q = viewer::BuildQuery(kind, filter, order);

    // The number check (the commit's own) decides the refusal.
    const bool checked = calc::CheckNumberText(filter) == calc::Refusal::None;
    const bool valueKind = kind && !kind->empty() &&
                           (kind->front() == '<' || kind->front() == '=' || kind->front() == '>');
    Check(q.refused == (valueKind && !filter.empty() && !checked));
    if (q.refused) Check(q.statement.sql.empty());

    // The statement that runs never holds the filter text: only fixed shapes.
    Check(IsAllowed(q.statement.sql, order));
    Check(q.statement.params.size() <= 1);

    const std::string before = Snapshot(f.raw);
    bool ok = false;
    const std::multiset<std::string> bound = Ids(*f.tape, q.statement, &ok);
    Check(ok);
    Check(Snapshot(f.raw) == before);

    // A checked text holds only digits, '-' and '.', so the written-out form
    // can run as it stands: both must find the same rows.
    if (!q.statement.sql.empty() && (!valueKind || checked)) {
        tape::Statement inlineForm{q.text, {}};
        bool inlineOk = false;
        const std::multiset<std::string> written = Ids(*f.tape, inlineForm, &inlineOk);
        Check(inlineOk);
        Check(written == bound);
    }
    return 0;
}
