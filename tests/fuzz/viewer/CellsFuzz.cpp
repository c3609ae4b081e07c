// The report page and both export forms built from arbitrary cells, as a
// tampered tape file could hand them over. No cell may add markup to a page
// (no tag, no attribute, no quote), and the comma-separated text must read
// back to exactly the cells that went in.
//
// Input: fields separated by 0x1f, four per row (ID, oP, mdata, re); the last
// field left over is the final text of the export.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/text/ExportText.h"
#include "viewer/text/ReportPage.h"

namespace {

using namespace ruvaro::viewer;
using Rows = std::vector<std::vector<std::string>>;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The markup characters of a text: what a cell must never contribute.
std::string Markup(const std::string& html) {
    std::string out;
    for (const char c : html) {
        if (c == '<' || c == '>' || c == '"' || c == '\'') out.push_back(c);
    }
    return out;
}

// The same rows with harmless cells; the blue-cell rule (re equal to mdata)
// keeps its choice.
Rows Neutral(const Rows& rows) {
    Rows out;
    for (const auto& r : rows) out.push_back({"1", "+", "a", r[3] == r[2] ? "a" : "b"});
    return out;
}

// RFC 4180 reading: records of fields; quoted fields may hold ',', '"' (doubled) and line ends.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\n') {
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
            records.emplace_back();
        } else {
            Check(!wasQuoted);  // nothing may follow a closing quote but ',' or a line end
            field.push_back(c);
        }
    }
    Check(!quoted);
    records.back().push_back(field);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\x1f', start);
        fields.push_back(
            input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::string finalText = fields.back();
    Rows rows;
    for (std::size_t i = 0; i + 4 < fields.size(); i += 4) {  // the last field is the final text
        rows.push_back({fields[i], fields[i + 1], fields[i + 2], fields[i + 3]});
    }

    // Report page: the same markup as the page of harmless cells.
    const PageResult page = BuildPageText(rows);
    const PageResult neutral = BuildPageText(Neutral(rows));
    Check(Markup(page.text) == Markup(neutral.text));
    Check(page.rows == rows.size());
    Check(page.finalText == (rows.empty() ? std::string(kNoRowsFinal) : rows.back()[3]));

    // HTML export: likewise, whatever the final text.
    const std::string html = BuildExportText(ExportFormat::Html, rows, finalText);
    const std::string htmlNeutral = BuildExportText(ExportFormat::Html, Neutral(rows), "0");
    Check(Markup(html) == Markup(htmlNeutral));

    // CSV export: header, one record per row with the cells unchanged (a cell
    // that starts like a formula with a leading "'", the operator "+" alone
    // excepted), the final record.
    const std::string csv = BuildExportText(ExportFormat::Csv, rows, finalText);
    const auto records = ReadCsv(csv);
    auto guarded = [](const std::string& cell, bool isOperator) {
        return StartsLikeFormula(cell) && !(isOperator && cell == "+") ? "'" + cell : cell;
    };
    Check(records.size() == rows.size() + (rows.empty() ? 3 : 2));
    Check(records[0] == (std::vector<std::string>{"序号", "操作", "数据", "每一步结果"}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> expected = rows[i];
        for (std::size_t c = 0; c < expected.size(); ++c)
            expected[c] = guarded(expected[c], c == 1);
        Check(records[i + 1] == expected);
    }
    const std::string shownFinal = guarded(finalText, false);
    if (rows.empty()) {
        Check(records[1] ==
              (std::vector<std::string>{"", "", "最终结果:", shownFinal, "没有查找到！", ""}));
        Check(records[2] == std::vector<std::string>{""});
    } else {
        Check(records.back() == (std::vector<std::string>{"", "", "最终结果:", shownFinal, ""}));
    }

    // The file bytes: every '\n' becomes "\r\n" and no other byte is added for ASCII text.
    const std::string bytes = ExportFileBytes(csv);
    std::size_t newlines = 0;
    for (const char c : csv) newlines += c == '\n';
    std::size_t crlf = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        crlf += bytes[i] == '\r' && bytes[i + 1] == '\n';
    Check(crlf >= newlines);
    return 0;
}
