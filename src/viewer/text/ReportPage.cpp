/*
 * Builds the report page's HTML and the text that copying it gives, from tape rows.
 * ReportPageWriter keeps one pending buffer: the constructor puts in the head and header row, each
 * AddRow appends a row whose opening tags close the cell and row before it, and Finish or
 * FinishIncomplete closes the table. Take hands the pending text over and leaves the buffer empty,
 * which lets StreamPage send the page in pieces while rows are still arriving. The free functions
 * give the same rows as self-contained table rows, as tab-joined copy lines, or as cell lists for
 * a selection counted in UTF-16 units.
 */
#include "viewer/text/ReportPage.h"

#include <algorithm>

#include "viewer/text/PagePieces.h"

namespace ruvaro::viewer {

namespace {

// The page head: style sheet, page script, the menu span and the table start.
constexpr std::string_view kHead =
    "<html><head><style type='text/css'><!--.D tr{background-color:expression('#FFFFFF,#EEEEEE'.\n"
    "split(',')[rowIndex%2])}td{border: solid #A9B3CD;border-width: 1px 1px 1px 1px; text-align: \n"
    "right;FONT-SIZE:18px;FONT-FAMILY:宋体;}span{cursor:'default';position:'absolute';zIndex:'"
    "nthis.zIndex';}input{background:'#FFFFFF';}\n"
    "body{font:18px "
    "arial;text-align:center;background:#fff}body,p,form,ul{margin:0;padding:0}--></style><script "
    "type='text/javascript'><!-- \n"
    "var "
    "t='';d=document.getElementsByTagName('span');ip=document.createElement('input');ip1=document."
    "createElement('input');\n"
    "b=document.createElement('br');function myStart(){\n document.onclick=function(){del();};\n "
    "ip.value='全选';ip.type='button';ip.focus=false;\n"
    "ip.onclick=function(){del();window.document.execCommand('SelectAll','false','false');t="
    "document.selection.createRange().text;}\n"
    "ip.onmouseover=function(){this.style.backgroundColor='#B5BED6';this.style.color='#FFFFFF';}\n"
    "ip.onmouseout =function(){this.style.backgroundColor='#FFFFFF';this.style.color='#000000';}\n"
    "ip1.value='复制';ip1.type='button';ip1.focus=false;ip1.onclick=function(){del();"
    "getSelectionText()}\n"
    "ip1.onmouseover=function(){this.style.backgroundColor='#B5BED6';this.style.color='#FFFFFF';}\n"
    "ip1.onmouseout "
    "=function(){this.style.backgroundColor='#FFFFFF';this.style.color='#000000';}}\n"
    "function getSelectionText(){var T = "
    "document.selection.createRange();if(T.text==''){window.clipboardData.\n"
    "setData('text',t);T='';}else "
    "T.execCommand('Copy');if(CollectGarbage)CollectGarbage();}function del(){\n"
    "var f = d[0].childNodes;for(var i = "
    "0;i<3;i=i+2){if(f[i]!=null){f[i].style.backgroundColor='FFFFFF';f[i].style.color='#000000';}}"
    "\n"
    "if(f[0]!=null){f[2].removeNode(true);f[1].removeNode(true);f[0].removeNode(true);}}function "
    "show(){d[0].appendChild(ip1);\n"
    "d[0].appendChild(b);d[0].appendChild(ip);var x=event.clientX,y=event.clientY;var "
    "left=document.body.scrollLeft,top=document.body.scrollTop;if(x>321)x-=39;if(y>246)y-=44;x+="
    "left;y+=top;d[0].style.left=x;d[0].style.top=y;}\n"
    "--></script></head><body onLoad='myStart()' oncontextmenu='show();'><span></span><table "
    "class='D'>";

// The header's last cell stays open: the first row's kRowStart, or the final row, closes it.
constexpr std::string_view kHeaderRow = "<tr><td>序号</td><td>数据</td><td>每步操作结果";
constexpr std::string_view kRowStart = "</td></tr><tr><td>";
constexpr std::string_view kCell = "</td><td>";
constexpr std::string_view kBlueCell = "</td><td style='color:blue'>";
constexpr std::string_view kFinalRow =
    "</td></tr><tr><td></td><td style='color:red'>最终结果:</td><td style='color:red'>";
constexpr std::string_view kNotFoundRow =
    "</td></tr><tr><td></td><td style='color:red'>没有查</td><td style='color:red'>找到！";
constexpr std::string_view kClosing = "</td></tr></table></body></html>";
constexpr std::string_view kReadFailedRowStart = "</td></tr><tr><td></td><td style='color:red'>";
constexpr std::string_view kReadFailedCell = "</td><td style='color:red'>";

// A first pass so that text with none of the five characters is appended in one piece rather than
// byte by byte.
bool NeedsEscape(std::string_view text) {
    for (const char c : text) {
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return true;
    }
    return false;
}

// A missing cell reads as empty, so a row of only ID and oP gives empty mdata and re cells.
std::string_view CellAt(const std::vector<std::string>& cells, std::size_t i) {
    return i < cells.size() ? std::string_view(cells[i]) : std::string_view();
}

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
    if (!NeedsEscape(text)) {
        out.append(text);
        return;
    }
    for (const char c : text) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&#39;");
                break;
            default:
                out.push_back(c);
                break;
        }
    }
}

// final_ starts as "0.00", the final text a page with no rows shows.
ReportPageWriter::ReportPageWriter() : final_(kNoRowsFinal) {
    buf_.reserve(kHead.size() + kHeaderRow.size());
    buf_.append(kHead);
    buf_.append(kHeaderRow);
}

void ReportPageWriter::AddRow(std::string_view id, std::string_view op, std::string_view mdata,
                              std::string_view re) {
    buf_.append(kRowStart);
    AppendHtmlEscaped(buf_, id);
    buf_.push_back(' ');
    AppendHtmlEscaped(buf_, op);
    buf_.append(kCell);
    AppendHtmlEscaped(buf_, mdata);
    // Byte comparison: mdata "12.00" with re "12.00" gives the blue cell, "12" with "12.00" does
    // not.
    buf_.append(re == mdata ? kBlueCell : kCell);
    AppendHtmlEscaped(buf_, re);
    // Each row replaces the final text, so a SetFinalText value lasts only until the next AddRow.
    final_.assign(re);
    ++rows_;
}

void ReportPageWriter::AddRow(const std::vector<std::string>& cells) {
    AddRow(CellAt(cells, 0), CellAt(cells, 1), CellAt(cells, 2), CellAt(cells, 3));
}

void ReportPageWriter::AddRow(const std::vector<std::string>& cells, std::string_view classes) {
    // at is where this row's kRowStart begins in the buffer.
    const std::size_t at = buf_.size();
    AddRow(cells);
    if (classes.empty()) return;
    // "</td></tr><tr" then the classes before the tag's end.
    std::string attribute = " class='";
    AppendHtmlEscaped(attribute, classes);
    attribute.push_back('\'');
    // kRowStart is 18 bytes and "><td>" is 5, so the attribute goes in at offset 13, just after
    // "<tr", giving "<tr class='...'><td>".
    buf_.insert(at + kRowStart.size() - std::string_view("><td>").size(), attribute);
}

void ReportPageWriter::Finish() {
    buf_.append(kFinalRow);
    AppendHtmlEscaped(buf_, final_);
    // The not-found row comes after the final row, so an empty page shows "0.00" and then the
    // not-found text.
    if (rows_ == 0) buf_.append(kNotFoundRow);
    buf_.append(kClosing);
}

// No final-result row is written here, so a partly read page never shows a final value.
void ReportPageWriter::FinishIncomplete() {
    buf_.append(kReadFailedRowStart);
    buf_.append(kReadFailedLabel);
    buf_.append(kReadFailedCell);
    buf_.append(kReadFailedText);
    buf_.append(kClosing);
}

// Unlike AddRow, the row opens and closes its own tags, so it can stand anywhere in a table.
void AppendRowHtml(std::string& out, std::string_view id, std::string_view op,
                   std::string_view mdata, std::string_view re, std::string_view classes) {
    if (classes.empty()) {
        out.append("<tr><td>");
    } else {
        out.append("<tr class='");
        AppendHtmlEscaped(out, classes);
        out.append("'><td>");
    }
    AppendHtmlEscaped(out, id);
    out.push_back(' ');
    AppendHtmlEscaped(out, op);
    out.append(kCell);
    AppendHtmlEscaped(out, mdata);
    out.append(re == mdata ? kBlueCell : kCell);
    AppendHtmlEscaped(out, re);
    out.append("</td></tr>");
}

// Classes are space-joined in a fixed order: a corrected row whose check is kCheckEqual gives
// "m-fix m-Y". The sum and gap marks need tapeOrder, since in a sorted page a row's neighbours are
// not its tape neighbours.
std::string MarkClasses(const tape::StepMarks& marks, bool tapeOrder) {
    std::string classes;
    auto add = [&classes](const char* c) {
        if (!classes.empty()) classes.push_back(' ');
        classes += c;
    };
    if (marks.corrected) add("m-fix");
    if (marks.check == tape::kCheckEqual) add("m-Y");
    if (marks.check == tape::kCheckCorrected) add("m-C");
    if (marks.check == tape::kCheckKept) add("m-K");
    if (tapeOrder && marks.newSum) add("m-sum");
    if (tapeOrder && marks.voidBefore) add("m-gap");
    return classes;
}

std::string TailHtml(std::string_view finalText, bool noRows) {
    // The same rows Finish writes, each closed.
    std::string out(kFinalRow.substr(std::string_view("</td></tr>").size()));
    AppendHtmlEscaped(out, finalText);
    out.append("</td></tr>");
    if (noRows) {
        out.append(kNotFoundRow.substr(std::string_view("</td></tr>").size()));
        out.append("</td></tr>");
    }
    return out;
}

namespace {
// One table row's line: its non-empty cells joined by tabs.
void AppendCopyCells(std::string& out, std::initializer_list<std::string_view> cells) {
    // Every line, the head's included, starts with a line end, so the text begins with "\n" and
    // has none after its last line.
    out.push_back('\n');
    bool any = false;
    for (const std::string_view cell : cells) {
        // An empty cell adds no tab either: the tail row gives "最终结果:\t0.00", not a line starting
        // with a tab.
        if (cell.empty()) continue;
        if (any) out.push_back('\t');
        out.append(cell);
        any = true;
    }
}
}  // namespace

void AppendCopyHead(std::string& out) {
    AppendCopyCells(out, {"序号", "数据", "每步操作结果"});
}

void AppendCopyRow(std::string& out, const std::vector<std::string>& cells) {
    // ID and oP share the first cell as on the page: "7" and "+" give "7 +".
    std::string first(CellAt(cells, 0));
    first.push_back(' ');
    first.append(CellAt(cells, 1));
    AppendCopyCells(out, {first, CellAt(cells, 2), CellAt(cells, 3)});
}

void AppendCopyTail(std::string& out, std::string_view finalText, bool noRows) {
    AppendCopyCells(out, {"", "最终结果:", finalText});
    if (noRows) AppendCopyCells(out, {"", "没有查", "找到！"});
}

std::vector<std::string> HeaderCells() {
    return {"序号", "数据", "每步操作结果"};
}

// The same cells AppendCopyRow writes, kept apart for a selection's offsets.
std::vector<std::string> DataCells(const std::vector<std::string>& stored) {
    std::string first(CellAt(stored, 0));
    first.push_back(' ');
    first.append(CellAt(stored, 1));
    return {first, std::string(CellAt(stored, 2)), std::string(CellAt(stored, 3))};
}

// Index 0 is the final-result row; any other index gives the not-found row.
std::vector<std::string> TailCells(std::size_t index, std::string_view finalText) {
    if (index == 0) return {"", "最终结果:", std::string(finalText)};
    return {"", "没有查", "找到！"};
}

namespace {
// The part of UTF-8 text s from UTF-16 unit `from` to unit `to` (to < 0: its end).
std::string_view Utf16Part(std::string_view s, int from, int to) {
    // begin and end start at the text's end, so a from past the last unit gives an empty part.
    std::size_t begin = s.size();
    std::size_t end = s.size();
    std::size_t i = 0;
    int unit = 0;
    for (;;) {
        if (unit >= from && begin == s.size()) begin = i;
        if (to >= 0 && unit >= to) {
            end = i;
            break;
        }
        if (i >= s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte alone; a four-byte sequence is two UTF-16 units.
        // With "a中", from 1 to 2: 'a' ends at unit 1, so begin is byte 1; '中' is 3 bytes and ends
        // at unit 2, so end is byte 4 and the part is "中".
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unit += length == 4 ? 2 : 1;
        // min keeps i inside the text when a sequence is cut short at its end.
        i = std::min(s.size(), i + length);
    }
    // A to before from gives an empty part rather than a negative length.
    if (end < begin) end = begin;
    return s.substr(begin, end - begin);
}
}  // namespace

void AppendCopyLine(std::string& out, const std::vector<std::string>& cells, int fromCell,
                    int fromOffset, int toCell, int toOffset) {
    // The first row of a selection starts no line of its own.
    if (!out.empty()) out.push_back('\n');
    for (int c = std::max(0, fromCell); c < static_cast<int>(cells.size()); ++c) {
        if (toCell >= 0 && c > toCell) break;
        // A tab goes only between cells on the same line, never right after a line end or at the
        // text's start.
        if (c > 0 && !out.empty() && out.back() != '\n') out.push_back('\t');
        // Only the first and last selected cells are cut by offsets; cells between them are taken
        // whole.
        const int from = c == fromCell ? fromOffset : 0;
        const int to = toCell >= 0 && c == toCell ? toOffset : -1;
        out.append(Utf16Part(cells[static_cast<std::size_t>(c)], from, to));
    }
}

// After the swap buf_ is empty, so Pending() shows only text added since this call.
std::string ReportPageWriter::Take() {
    std::string out;
    out.swap(buf_);
    return out;
}

PageResult StreamPage(const RowSource& rows, const PieceFn& onPiece) {
    ReportPageWriter page;
    bool firstSent = false;
    // The first piece goes out as soon as kFirstScreenRows rows are pending, so the first screen
    // shows at once; after that a piece is sent each time the pending text reaches kPieceBytes.
    const bool complete = rows([&](const std::vector<std::string>& cells) {
        page.AddRow(cells);
        if (firstSent ? page.Pending().size() >= pieces::kPieceBytes
                      : page.RowCount() >= pieces::kFirstScreenRows) {
            firstSent = true;
            onPiece(page.Take());
        }
    });
    if (complete) {
        page.Finish();
    } else {
        page.FinishIncomplete();
    }
    // The last piece carries any rows not yet sent and the closing rows, so it is never empty.
    onPiece(page.Take());
    // The text stays empty: the pieces have already carried it.
    return {{}, page.FinalText(), page.RowCount(), complete};
}

PageResult BuildPageText(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    PageResult page = StreamPage(
        [&rows](const tape::RowFn& onRow) {
            for (const auto& row : rows) onRow(row);
            return true;
        },
        [&text](std::string&& piece) { text += piece; });
    page.text = std::move(text);
    return page;
}

}  // namespace ruvaro::viewer
