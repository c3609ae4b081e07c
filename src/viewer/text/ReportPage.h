// The report page: the HTML text the viewer shows for a query's rows.
//
// The page is: a fixed head (style sheet and the page script with its
// two-button copy menu), the header row, one row per tape row ("ID oP",
// mdata, re; the re cell blue when its text equals mdata byte for byte), the
// red final-result row, the red not-found row when there are no rows, and
// the closing tags. Each row's opening tags close the row before it.
//
// The final text is the re of the last row as listed, or "0.00" when there
// are no rows; the export reuses the final text of the last page shown.
// A page whose rows could not all be read ends with the red read-failure
// row instead of the final-result row: it never passes for the whole tape.
//
// Text is UTF-8. Cells are HTML-escaped (& < > " '), which leaves the
// program's own rows (digits, signs, commas, points) unchanged.
//
// Use: StreamPage(rows, onPiece) with the rows of RunQuery or ReadPageRows.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tape/Tape.h"
#include "tape/TapeReader.h"
#include "viewer/text/QueryBuilder.h"

namespace ruvaro::viewer {

inline constexpr const char* kNoRowsFinal = "0.00";
// The last row of a page whose rows could not all be read.
inline constexpr const char* kReadFailedLabel = "读取出错:";
inline constexpr const char* kReadFailedText = "纸带未能全部读出";

// Appends text with & < > " ' replaced by their HTML character references.
void AppendHtmlEscaped(std::string& out, std::string_view text);

class ReportPageWriter {
public:
    ReportPageWriter();  // the head pieces and the header row become pending

    // One tape row. The cells overload takes ID, oP, mdata, re in that order
    // (missing cells count as empty).
    void AddRow(std::string_view id, std::string_view op, std::string_view mdata,
                std::string_view re);
    void AddRow(const std::vector<std::string>& cells);
    // A row with the classes of its marks (MarkClasses) on its tag.
    void AddRow(const std::vector<std::string>& cells, std::string_view classes);

    // Appends the final-result row, the not-found row when there were no
    // rows, and the closing tags. Call once, after the last row.
    void Finish();
    // Appends the read-failure row and the closing tags, in place of Finish.
    void FinishIncomplete();

    // The final text Finish writes, when it is not the last added row's re
    // (a page written before all of its rows).
    void SetFinalText(std::string_view text) { final_.assign(text); }

    std::size_t RowCount() const { return rows_; }
    // The final text: "0.00" until a row was added, then that row's re.
    const std::string& FinalText() const { return final_; }

    // Text produced and not yet taken. Take() hands it over and starts afresh.
    std::string& Pending() { return buf_; }
    std::string Take();

private:
    std::string buf_;
    std::string final_;
    std::size_t rows_ = 0;
};

// Pieces of the page for a view that holds only some of its rows: one row
// as a whole table row, and the rows after the data rows (the final-result
// row, and the not-found row when there are no rows).
void AppendRowHtml(std::string& out, std::string_view id, std::string_view op,
                   std::string_view mdata, std::string_view re, std::string_view classes = {});
// The classes that mark a row beside its text (the page's style draws them;
// the row's text stays as it is): "m-fix" corrected, "m-Y", "m-C" or "m-K"
// its last check, and on a page in the tape's order "m-sum" the first row
// of a new sum and "m-gap" a voided step just before it. "" for none.
std::string MarkClasses(const tape::StepMarks& marks, bool tapeOrder);
std::string TailHtml(std::string_view finalText, bool noRows);
// How many table rows TailHtml makes.
inline std::size_t TailRows(bool noRows) {
    return noRows ? 2 : 1;
}

// The text the whole page gives when all of it is selected and copied: a
// line end, then one line per table row, its non-empty cells joined by tabs
// (an empty first cell gives nothing), no line end after the last.
void AppendCopyHead(std::string& out);
void AppendCopyRow(std::string& out, const std::vector<std::string>& cells);
void AppendCopyTail(std::string& out, std::string_view finalText, bool noRows);

// The cells of a table row of the page as they show: the header (place
// -1), a data row from its stored cells (ID, oP, mdata, re), the tail rows.
std::vector<std::string> HeaderCells();
std::vector<std::string> DataCells(const std::vector<std::string>& stored);
std::vector<std::string> TailCells(std::size_t index, std::string_view finalText);
// One row's part of a selection's text, as the view's own selection gives
// it: the row's cells from cell fromCell at fromOffset to cell toCell at
// toOffset (toCell < 0: to the row's end); offsets count UTF-16 units of the
// cell's text, as the page counts them. A line end before the row and a tab
// before each cell but the row's first, except at the start of the text or
// of a line.
void AppendCopyLine(std::string& out, const std::vector<std::string>& cells, int fromCell,
                    int fromOffset, int toCell, int toOffset);

struct PageResult {
    std::string text;       // the whole page
    std::string finalText;  // the new final text
    std::size_t rows = 0;
    bool complete = true;  // every row was read
};

// Runs a page's statement, handing each row to onRow; false when not every
// row could be read.
using RowSource = std::function<bool(const tape::RowFn& onRow)>;
using PieceFn = std::function<void(std::string&& piece)>;

// Builds the page of the rows that rows() gives and hands the text over in
// order, in pieces as PagePieces.h says. The result holds no text.
PageResult StreamPage(const RowSource& rows, const PieceFn& onPiece);

// The page for rows held in memory (each row ID, oP, mdata, re), built by
// StreamPage and joined.
PageResult BuildPageText(const std::vector<std::vector<std::string>>& rows);

}  // namespace ruvaro::viewer
