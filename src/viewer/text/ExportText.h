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
// The program's own rows come out unchanged either way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tape/Tape.h"
#include "viewer/text/QueryBuilder.h"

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
std::string BuildExportText(ExportFormat format,
                            const std::vector<std::vector<std::string>>& rows,
                            const std::string& finalText);

// The file bytes of an export text: GBK, every '\n' as "\r\n".
std::string ExportFileBytes(std::string_view utf8Text);

// Runs the query on the tape and writes the export to exactly this path
// (created, or truncated when it exists), in the format its last character
// selects. The rows stream from the tape into the file in large blocks.
// False when the file cannot be opened or written; error then holds the
// system's reason (strerror text). A query that yields no rows still writes
// the no-rows form.
bool WriteExport(tape::Tape& tape, const Query& query, const std::string& path,
                 const std::string& finalText, std::string* error = nullptr);

}  // namespace ruvaro::viewer
