// The export files: the filtered tape as comma-separated text or as an HTML
// page, written in GBK with "\r\n" line ends and no byte-order mark.
//
// Comma-separated (paths whose last character is 't' or 'v', e.g. .csv, .txt):
//   序号,操作,数据,每一步结果
//   ID,oP,"mdata","re"            one line per row
//   ,,最终结果:,"final",          no line end of its own; with no rows it is
//                                 followed by 没有查找到！,\n
// HTML (every other path, .CSV and .TXT included): a striped table without
// script, header row, one row per tape row ("ID oP", mdata, re), the red
// final row, the red not-found row when there are no rows, the closing tags.
//
// The final field is not computed from the export's rows: it is the final
// text of the last report page shown (empty before the first page).
// Rows come in the order of the statement the caller built (the export asks
// for Order::None).
//
// Quoting: a '"' inside a quoted CSV field is doubled; an ID or oP cell
// holding ',', '"' or a line end is quoted. HTML cells are HTML-escaped.
// A CSV cell that a spreadsheet would run as a formula (it starts with '=',
// '+', '@', a tab or a carriage return) gets a leading "'"; the program never
// writes such a cell but for the operator "+", which stays as it is.
// The program's own rows come out unchanged either way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tape/Tape.h"
#include "viewer/text/QueryBuilder.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {

// The viewer's caption after a confirmed save dialog: this text and the path.
inline constexpr const char* kSavedToCaption = "保存到：";
// The save dialog's file types, in order; the first is selected at opening.
inline constexpr const char* kExportDialogFilter =
    "网页文件 (*.html)|*.html|数据文件(*.csv)|*.csv|文本文件(*.txt)|*.txt||";

enum class ExportFormat { Csv, Html };

// Csv when the path's last character is 't' or 'v' (lower case), else Html.
ExportFormat ExportFormatForPath(const std::string& path);

// Builds the export text in UTF-8 with '\n' line ends, incrementally.
class ExportTextWriter {
public:
    ExportTextWriter(ExportFormat format, std::string finalText);  // header pending

    void AddRow(std::string_view id, std::string_view op, std::string_view mdata,
                std::string_view re);
    void AddRow(const std::vector<std::string>& cells);  // ID, oP, mdata, re
    void Finish();  // final line (and not-found text when there were no rows)

    std::size_t RowCount() const { return rows_; }
    std::string& Pending() { return buf_; }
    std::string Take();

private:
    ExportFormat format_;
    std::string final_;
    std::string buf_;
    std::size_t rows_ = 0;
};

// The whole export text for rows held in memory (UTF-8, '\n').
std::string BuildExportText(ExportFormat format, const std::vector<std::vector<std::string>>& rows,
                            const std::string& finalText);

// The file bytes of an export text: GBK, every '\n' as "\r\n".
std::string ExportFileBytes(std::string_view utf8Text);

// True for a cell that a spreadsheet would run as a formula.
bool StartsLikeFormula(std::string_view cell);

// Receives the export's file bytes in order; false when they could not be
// written (errno tells why).
using ByteSink = std::function<bool(const std::string& bytes)>;

struct ExportOutcome {
    bool rowsRead = true;  // every row was read
    bool written = true;   // every byte was taken by the sink
    int writeError = 0;    // errno of the first failed write
    std::size_t rows = 0;
};

// Builds the export of the rows that rows() gives, in the format given, and
// hands its file bytes (GBK, "\r\n") to sink in large blocks. After a failed
// write the rest is only counted. The export is whole only when both
// rowsRead and written hold.
ExportOutcome StreamExport(const RowSource& rows, ExportFormat format, const std::string& finalText,
                           const ByteSink& sink);

// The reason shown after "无法写入文件：<path>" for a failed export with this
// errno: Chinese for the common cases, nullptr for the rest (the system's
// own text is shown then).
const char* ExportFailureReason(int error);

}  // namespace ruvaro::viewer
