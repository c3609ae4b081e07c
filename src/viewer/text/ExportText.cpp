/*
 * Builds the tape export as CSV or HTML text in a UTF-8 buffer and turns it into file bytes
 * through a GBK encoder. ExportTextWriter is fed in a fixed order: construction writes the header,
 * AddRow appends one row per call, Finish adds the final line, and Take or Pending hands out the
 * text. BuildExportText runs that order on rows held in memory. StreamExport runs it on a row
 * source and drains the buffer through the encoder to a sink about every megabyte, so the whole
 * text never sits in memory.
 */
#include "viewer/text/ExportText.h"

#include <cerrno>
#include <utility>

#include "codec/Gbk.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {

namespace {

constexpr std::string_view kCsvHeader = "序号,操作,数据,每一步结果\n";
constexpr std::string_view kCsvNotFound = "没有查找到！,\n";

// The head ends inside the last header cell: every row piece and the closing piece below start by
// closing the cell and row before them.
constexpr std::string_view kHtmlHead =
    "<html><head><style type='text/css'><!--.D tr{background-color:expression('#FFFFFF,#EEEEEE'.\n"
    "split(',')[rowIndex%2])}td{border: solid #A9B3CD;border-width: 1px 1px 1px 1px; text-align: "
    "right;\n}--></style>"
    "</head><body><table class='D'><tr><td>序号</td><td>数据</td><td >每步操作结果";
constexpr std::string_view kHtmlRowStart = "</td></tr><tr><td>";
constexpr std::string_view kHtmlCell = "</td><td>";
constexpr std::string_view kHtmlFinalRow =
    "</td></tr><tr><td></td><td style='color:red'>最终结果:</td><td style='color:red'>";
constexpr std::string_view kHtmlNotFoundRow =
    "</td></tr><tr><td></td><td style='color:red'>没有查</td><td style='color:red'>找到！";
constexpr std::string_view kHtmlClosing = "</td></tr></table></body></html>";

// Blocks of this size go from the text buffer through GBK into the file.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// The inside of a quoted CSV field: '"' doubled.
void AppendCsvQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    // Example: a"b becomes "a""b"; text without a quote is copied in one append.
    if (text.find('"') == std::string_view::npos) {
        out.append(text);
    } else {
        for (const char c : text) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// A quoted CSV field that a spreadsheet reads as text even when it starts
// like a formula.
void AppendCsvCell(std::string& out, std::string_view text) {
    if (!StartsLikeFormula(text)) {
        AppendCsvQuoted(out, text);
        return;
    }
    std::string guarded = "'";
    guarded.append(text);
    AppendCsvQuoted(out, guarded);
}

// An unquoted CSV field, quoted only when its text would break the line.
// allowed: the one formula-like text the program itself writes there.
void AppendCsvPlain(std::string& out, std::string_view text, std::string_view allowed = {}) {
    std::string guarded;
    // Example: the operator "+" passes as allowed, while "=1" is written as '=1.
    if (StartsLikeFormula(text) && text != allowed) {
        guarded = "'";
        guarded.append(text);
        text = guarded;
    }
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
    } else {
        AppendCsvQuoted(out, text);
    }
}

std::string_view CellAt(const std::vector<std::string>& cells, std::size_t i) {
    return i < cells.size() ? std::string_view(cells[i]) : std::string_view();
}

}  // namespace

bool StartsLikeFormula(std::string_view cell) {
    if (cell.empty()) return false;
    const char c = cell.front();
    // '-' is not on the list, so negative amounts such as -5 are never guarded.
    return c == '=' || c == '+' || c == '@' || c == '\t' || c == '\r';
}

ExportFormat ExportFormatForPath(const std::string& path) {
    // Only the last character counts: .csv and .txt give Csv, .html and .CSV give Html, and an
    // empty path gives Html.
    if (!path.empty() && (path.back() == 't' || path.back() == 'v')) return ExportFormat::Csv;
    return ExportFormat::Html;
}

ExportTextWriter::ExportTextWriter(ExportFormat format, std::string finalText)
    : format_(format), final_(std::move(finalText)) {
    buf_.append(format_ == ExportFormat::Csv ? kCsvHeader : kHtmlHead);
}

void ExportTextWriter::AddRow(std::string_view id, std::string_view op, std::string_view mdata,
                              std::string_view re) {
    if (format_ == ExportFormat::Csv) {
        AppendCsvPlain(buf_, id);
        buf_.push_back(',');
        AppendCsvPlain(buf_, op, "+");
        buf_.push_back(',');
        AppendCsvCell(buf_, mdata);
        buf_.push_back(',');
        AppendCsvCell(buf_, re);
        buf_.push_back('\n');
    } else {
        buf_.append(kHtmlRowStart);
        AppendHtmlEscaped(buf_, id);
        // ID and operator share the first cell, matching the three columns of the HTML header.
        buf_.push_back(' ');
        AppendHtmlEscaped(buf_, op);
        buf_.append(kHtmlCell);
        AppendHtmlEscaped(buf_, mdata);
        buf_.append(kHtmlCell);
        AppendHtmlEscaped(buf_, re);
    }
    ++rows_;
}

void ExportTextWriter::AddRow(const std::vector<std::string>& cells) {
    AddRow(CellAt(cells, 0), CellAt(cells, 1), CellAt(cells, 2), CellAt(cells, 3));
}

void ExportTextWriter::Finish() {
    if (format_ == ExportFormat::Csv) {
        // ,,最终结果:,"final",  — then the not-found words when nothing was listed.
        buf_.append(",,最终结果:,");
        // The final line ends with a comma and no line end; only the not-found text, written when
        // no row was added, ends the file with one.
        AppendCsvCell(buf_, final_);
        buf_.push_back(',');
        if (rows_ == 0) buf_.append(kCsvNotFound);
    } else {
        buf_.append(kHtmlFinalRow);
        AppendHtmlEscaped(buf_, final_);
        if (rows_ == 0) buf_.append(kHtmlNotFoundRow);
        buf_.append(kHtmlClosing);
    }
}

std::string ExportTextWriter::Take() {
    std::string out;
    // Swapping leaves the buffer empty, so the writer can keep building after the text is taken.
    out.swap(buf_);
    return out;
}

std::string BuildExportText(ExportFormat format, const std::vector<std::vector<std::string>>& rows,
                            const std::string& finalText) {
    ExportTextWriter writer(format, finalText);
    for (const auto& row : rows) writer.AddRow(row);
    writer.Finish();
    return writer.Take();
}

std::string ExportFileBytes(std::string_view utf8Text) {
    codec::GbkEncoder enc;
    std::string out;
    out.reserve(utf8Text.size() + utf8Text.size() / 16);
    enc.Append(utf8Text, out, true);
    return out;
}

ExportOutcome StreamExport(const RowSource& rows, ExportFormat format, const std::string& finalText,
                           const ByteSink& sink) {
    ExportOutcome outcome;
    codec::GbkEncoder enc;
    ExportTextWriter writer(format, finalText);
    std::string bytes;
    bytes.reserve(kBlockBytes + kBlockBytes / 8);
    writer.Pending().reserve(kBlockBytes + 512);
    // Encodes and writes what the writer holds; after a failure it only
    // drops the text.
    auto flush = [&]() {
        // After a failed write, blocks are no longer encoded, but rows keep being read and
        // counted.
        if (outcome.written) {
            bytes.clear();
            enc.Append(writer.Pending(), bytes, true);
            // Reset so that writeError holds what this sink call set; a sink that fails without
            // setting errno leaves it 0.
            errno = 0;
            if (!sink(bytes)) {
                outcome.written = false;
                outcome.writeError = errno;
            }
        }
        // Cleared on every path, so the buffer stays near one block whether or not writing still
        // succeeds.
        writer.Pending().clear();
    };
    outcome.rowsRead = rows([&](const std::vector<std::string>& cells) {
        writer.AddRow(cells);
        // A block is flushed once it reaches kBlockBytes, so each holds about a megabyte plus the
        // last row.
        if (writer.Pending().size() >= kBlockBytes) flush();
    });
    writer.Finish();
    // The last flush writes the final line and anything under a block, even for an export with no
    // rows.
    flush();
    // Counts every row added, including rows that came after a failed write.
    outcome.rows = writer.RowCount();
    return outcome;
}

const char* ExportFailureReason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "文件夹不存在。";
        case EACCES:
        case EPERM:
            return "没有写入的权限。";
        case ENOSPC:
        case EDQUOT:
            return "磁盘已满。";
        case EROFS:
            return "文件系统是只读的。";
        case EISDIR:
            return "这个名称是一个文件夹。";
        default:
            // Any other errno, 0 included, ends here.
            return nullptr;
    }
}

}  // namespace ruvaro::viewer
