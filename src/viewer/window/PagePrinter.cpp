/*
 * Draws a report page onto a paged device with QPainter, laid out in CSS pixels like the HTML
 * page: bordered cells, striped rows, the marks beside the table, a title line and a footer on
 * every sheet. The constructor sizes the columns to the header and label texts, and Measure widens
 * them row by row; it must run over the rows before Begin, which fits the Geometry to the device
 * with the widths as they stand then. Begin counts the sheets and opens the first one. Row draws
 * each data row, Finish adds the closing rows and the last footer, and Abort ends early. PlaceRow
 * moves to a new sheet whenever the current one is full.
 */
#include "viewer/window/PagePrinter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {

namespace {

// The page's own measures, in CSS pixels (96 to the inch): 18-pixel cells
// with a 1-pixel border and padding, 2 pixels between cells.
constexpr double kCssDpi = 96.0;
constexpr int kCellFontPx = 18;
constexpr int kLineFontPx = 12;
constexpr double kBorder = 1.0;
constexpr double kPadding = 1.0;
constexpr double kSpacing = 2.0;
constexpr double kLineGap = 6.0;  // between the title or footer line and the table
// Room beside the table for the marks: a 13-pixel sign 4 pixels from the cell.
constexpr int kMarkFontPx = 13;
constexpr double kMarkGap = 4.0;
// Room kept on each side of the table; Fit counts it twice in the drawn width, so signs left and
// right of the cells stay on the sheet when the table is scaled down.
constexpr double kMarkRoom = 20.0;

const QColor kBorderColour(0xA9, 0xB3, 0xCD);
const QColor kStripe(0xEE, 0xEE, 0xEE);

// The marks as Marks.css draws them.
const QColor kCheckEqualInk(0x1B, 0x8A, 0x1B);
const QColor kCheckCorrectedInk(0xC0, 0x6A, 0x00);
const QColor kCheckKeptInk(0xC4, 0x1E, 0x1E);
const QColor kFixInk(0xA0, 0x4C, 0x00);
const QColor kNewSumInk(0xD0, 0x3C, 0x3C);
const QColor kGapInk(0x7A, 0x7A, 0x7A);

// Whether the class list (space-separated) has the class.
bool HasClass(std::string_view classes, std::string_view name) {
    // Each pass compares the text before the next space, then drops it and the space. For example,
    // "m-sum m-Y" searched for "m-Y" fails on "m-sum", drops six characters, then matches. A
    // doubled space gives an empty token, which matches no non-empty name.
    while (!classes.empty()) {
        const std::size_t end = std::min(classes.find(' '), classes.size());
        if (classes.substr(0, end) == name) return true;
        classes.remove_prefix(std::min(end + 1, classes.size()));
    }
    return false;
}

const char* const kHeaderCells[3] = {"序号", "数据", "每步操作结果"};
constexpr const char* kFinalLabel = "最终结果:";
constexpr const char* kNotFound1 = "没有查";
constexpr const char* kNotFound2 = "找到！";

QFont PageFont(int pixels) {
    // The page asks for 宋体; where it is missing, a Ming (Song) face of the
    // system. AR PL UMing comes before Noto CJK: Noto gives some characters
    // (页 行 大 小) the glyph of a radical, and the PDF writer then maps that
    // glyph back to the radical's code point, so the PDF's text would read
    // "⻚" where it shows 页 (searching and copying fail).
    QFont font(QStringLiteral("宋体"));
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(pixels);
    return font;
}

// Built from pointer and length, so the view needs no terminating null.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The first column shows the ID and the operation joined by one space; Measure counts its length
// the same way (id + 1 + op).
QString FirstCell(std::string_view id, std::string_view op) {
    QString cell = Q(id);
    cell += QLatin1Char(' ');
    cell += Q(op);
    return cell;
}

}  // namespace

// Where things go on a sheet, in CSS pixels of the sheet's paintable area.
struct PagePrinter::Geometry {
    double sheetWidth = 0;
    double sheetHeight = 0;
    double lineHeight = 0;  // the title and footer lines
    double cellHeight = 0;
    double columns[3] = {0, 0, 0};  // outer widths of the cells
    double tableWidth = 0;
    double tableLeft = 0;
    double tableTop = 0;
    double scale = 1.0;    // < 1 when the table is wider than the sheet
    int rowsPerSheet = 1;  // data rows under the header row

    // Each column's outer width is its text width plus padding and border on both sides, and the
    // table adds kSpacing before and after every cell. With text {80, 160, 160} the columns are
    // 84, 164 and 164, the table is 420 wide and the drawn width is 460. On a 400-wide sheet,
    // scale is 400/460, about 0.87.
    void Fit(double width, double height, double line, double cell, const double text[3]) {
        sheetWidth = width;
        sheetHeight = height;
        lineHeight = line;
        cellHeight = cell;
        tableWidth = kSpacing;
        for (int i = 0; i < 3; ++i) {
            columns[i] = text[i] + 2 * (kPadding + kBorder);
            tableWidth += columns[i] + kSpacing;
        }
        // The marks beside the table stay on the sheet.
        const double drawn = tableWidth + 2 * kMarkRoom;
        scale = drawn > width ? width / drawn : 1.0;
        tableLeft = (width - tableWidth * scale) / 2;
        tableTop = line + kLineGap;
        // Height left after the title and footer lines with their gaps, divided by scale because
        // rows are drawn scaled; one row slot goes to the header, but at least one data row is
        // kept.
        const double room = (height - 2 * (line + kLineGap)) / scale - kSpacing;
        const int rows = static_cast<int>(std::floor(room / (cell + kSpacing)));
        rowsPerSheet = std::max(1, rows - 1);
    }
    int SheetsFor(std::size_t dataRows) const {
        // The final-result row, and the not-found row on an empty page.
        const std::size_t body = dataRows + 1 + (dataRows == 0 ? 1 : 0);
        const auto per = static_cast<std::size_t>(rowsPerSheet);
        return static_cast<int>(std::max<std::size_t>(1, (body + per - 1) / per));
    }
};

PagePrinter::PagePrinter(QString title)
    : title_(std::move(title)),
      tableFont_(PageFont(kCellFontPx)),
      lineFont_(PageFont(kLineFontPx)) {
    markFont_.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    markFont_.setPixelSize(kMarkFontPx);
    markFont_.setBold(true);
    const QFontMetricsF fm(tableFont_);
    // Column widths start at the header texts; columns 1 and 2 also fit the texts Finish writes
    // into them. digitAdvance_ is the widest advance among digits and number signs, which Measure
    // uses as its per-character bound.
    for (int i = 0; i < 3; ++i)
        widths_[i] = fm.horizontalAdvance(QString::fromUtf8(kHeaderCells[i]));
    widths_[1] = std::max({widths_[1], fm.horizontalAdvance(QString::fromUtf8(kFinalLabel)),
                           fm.horizontalAdvance(QString::fromUtf8(kNotFound1))});
    widths_[2] = std::max(widths_[2], fm.horizontalAdvance(QString::fromUtf8(kNotFound2)));
    for (const QChar ch : QStringLiteral("0123456789,.-+* ")) {
        digitAdvance_ = std::max(digitAdvance_, fm.horizontalAdvance(ch));
    }
}

PagePrinter::~PagePrinter() {
    // A painter still active, as after an early return, is ended before it is deleted; geo_ is
    // null when Begin failed and deleting null is harmless.
    if (painter_ != nullptr) {
        if (painter_->isActive()) painter_->end();
        delete painter_;
    }
    delete geo_;
}

void PagePrinter::Measure(std::string_view id, std::string_view op, std::string_view mdata,
                          std::string_view re) {
    const std::string_view cells[3] = {id, mdata, re};
    for (int i = 0; i < 3; ++i) {
        // The length is in bytes; a text is measured only when that length times digitAdvance_
        // exceeds the column's current width.
        const std::size_t length = cells[i].size() + (i == 0 ? 1 + op.size() : 0);
        // Measured only when it could be the widest so far.
        if (static_cast<double>(length) * digitAdvance_ <= widths_[i]) continue;
        const QString text = i == 0 ? FirstCell(id, op) : Q(cells[i]);
        widths_[i] = std::max(widths_[i], QFontMetricsF(tableFont_).horizontalAdvance(text));
    }
    // The final-result cell shows some row's re: it is measured with them.
}

QPageLayout PagePrinter::DefaultPaper() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
}

// An estimate made before any row is measured: it uses fixed text widths {80, 160, 160} and the
// paper's paint rectangle, in points converted at 96/72, so it can differ from the count Begin
// makes.
int PagePrinter::SheetsFor(std::size_t rows, const QPageLayout& layout) {
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    const double toCss = kCssDpi / 72.0;
    Geometry g;
    const double text[3] = {80, 160, 160};
    g.Fit(paint.width() * toCss, paint.height() * toCss,
          QFontMetricsF(PageFont(kLineFontPx)).height(),
          QFontMetricsF(PageFont(kCellFontPx)).height() + 2 * (kPadding + kBorder), text);
    return g.SheetsFor(rows);
}

bool PagePrinter::Begin(QPagedPaintDevice* device, const PageTotals& totals) {
    // The device is kept before begin can fail, so that Abort can still reach it.
    device_ = device;
    totals_ = totals;
    painter_ = new QPainter;
    if (!painter_->begin(device)) {
        failed_ = true;
        return false;
    }
    // Device pixels are turned into CSS pixels by the logical DPI. The painter is then scaled by
    // the inverse, so all drawing afterwards is in CSS pixels.
    const double toCssX = kCssDpi / device->logicalDpiX();
    const double toCssY = kCssDpi / device->logicalDpiY();
    geo_ = new Geometry;
    geo_->Fit(device->width() * toCssX, device->height() * toCssY,
              QFontMetricsF(lineFont_).height(),
              QFontMetricsF(tableFont_).height() + 2 * (kPadding + kBorder), widths_);
    sheets_ = geo_->SheetsFor(totals.rows);
    painter_->scale(1.0 / toCssX, 1.0 / toCssY);
    NewSheet();
    return !failed_;
}

void PagePrinter::NewSheet() {
    // Only sheets after the first ask for a new page, since the first is the device's open page. A
    // failed newPage sets failed_ while drawing goes on, and Row then reports false.
    if (sheet_ > 0 && !device_->newPage()) failed_ = true;
    ++sheet_;
    slot_ = 0;
    rowsOnSheet_ = 0;
    painter_->setFont(lineFont_);
    painter_->setPen(Qt::black);
    painter_->drawText(QRectF(0, 0, geo_->sheetWidth, geo_->lineHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, title_);
    // Every sheet repeats the header row in slot 0, which is why rowsPerSheet leaves one slot out.
    DrawHeaderRow();
}

void PagePrinter::DrawHeaderRow() {
    DrawRow(QString::fromUtf8(kHeaderCells[0]), QString::fromUtf8(kHeaderCells[1]),
            QString::fromUtf8(kHeaderCells[2]), false, Qt::black, Qt::black);
}

void PagePrinter::DrawRow(const QString& c0, const QString& c1, const QString& c2, bool striped,
                          const QColor& ink1, const QColor& ink2, std::string_view marks) {
    const Geometry& g = *geo_;
    // save and restore keep the table's offset and scale off the title and footer, which are drawn
    // unscaled.
    painter_->save();
    painter_->translate(g.tableLeft, g.tableTop);
    painter_->scale(g.scale, g.scale);
    // Slot 0 (the header) sits at y = 2; slot 3 sits at 2 + 3 × (cellHeight + 2).
    const double y = kSpacing + slot_ * (g.cellHeight + kSpacing);
    double x = kSpacing;
    const QString* texts[3] = {&c0, &c1, &c2};
    const QColor inks[3] = {Qt::black, ink1, ink2};
    painter_->setFont(tableFont_);
    for (int i = 0; i < 3; ++i) {
        const QRectF cell(x, y, g.columns[i], g.cellHeight);
        painter_->fillRect(cell, striped ? kStripe : QColor(Qt::white));
        painter_->setPen(QPen(kBorderColour, kBorder));
        // The border is inset by half the pen width, so the 1-pixel line falls inside the filled
        // cell.
        painter_->drawRect(cell.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2));
        painter_->setPen(inks[i]);
        painter_->drawText(cell.adjusted(kBorder + kPadding, kBorder + kPadding,
                                         -(kBorder + kPadding), -(kBorder + kPadding)),
                           Qt::AlignRight | Qt::AlignVCenter, *texts[i]);
        x += g.columns[i] + kSpacing;
    }
    // right is the last cell's right edge, the place for the sign drawn right of the table.
    if (!marks.empty()) DrawMarks(marks, y, x - kSpacing);
    painter_->restore();
    ++slot_;
}

void PagePrinter::DrawMarks(std::string_view marks, double y, double right) {
    const Geometry& g = *geo_;
    const double left = kSpacing;
    if (HasClass(marks, "m-sum")) {
        // The line over every cell of the row.
        double x = kSpacing;
        for (double width : g.columns) {
            painter_->fillRect(QRectF(x, y, width, 2), kNewSumInk);
            x += width + kSpacing;
        }
    }
    if (HasClass(marks, "m-gap")) {
        QPen pen(kGapInk, 2, Qt::DotLine);
        painter_->setPen(pen);
        // A 12-pixel dotted line from x = -13 to x = -1, drawn 3 pixels above the row in the
        // spacing over it and left of the table.
        painter_->drawLine(QPointF(left - 3 - 12, y - 3), QPointF(left - 3, y - 3));
    }
    painter_->setFont(markFont_);
    // The same height as Geometry's cellHeight, so the signs are centred on the row.
    const double line = QFontMetricsF(tableFont_).height() + 2 * (kPadding + kBorder);
    struct Sign {
        const char* cls;
        char16_t ch;
        QColor ink;
    };
    const Sign checks[3] = {{"m-Y", u'\u2713', kCheckEqualInk},
                            {"m-C", u'\u21BA', kCheckCorrectedInk},
                            {"m-K", u'\u2260', kCheckKeptInk}};
    // Only the first of the three check classes the row has is drawn.
    for (const Sign& s : checks) {
        if (!HasClass(marks, s.cls)) continue;
        painter_->setPen(s.ink);
        painter_->drawText(QRectF(left - kMarkGap - kMarkRoom, y, kMarkRoom, line),
                           Qt::AlignRight | Qt::AlignVCenter, QString(QChar(s.ch)));
        break;
    }
    if (HasClass(marks, "m-fix")) {
        painter_->setPen(kFixInk);
        painter_->drawText(QRectF(right + kMarkGap, y, kMarkRoom, line),
                           Qt::AlignLeft | Qt::AlignVCenter, QString(QChar(u'\u270E')));
    }
}

void PagePrinter::DrawFooter() {
    // Sheet number, sheet count, grouped row total and sum, drawn unscaled along the sheet's
    // bottom line.
    const QString footer = QStringLiteral("第 %1 / %2 页 · 共 %3 行 · 加减合计 %4")
                               .arg(sheet_)
                               .arg(sheets_)
                               .arg(QString::fromStdString(GroupedCount(totals_.rows)),
                                    QString::fromStdString(totals_.sum));
    painter_->setFont(lineFont_);
    painter_->setPen(Qt::black);
    painter_->drawText(
        QRectF(0, geo_->sheetHeight - geo_->lineHeight, geo_->sheetWidth, geo_->lineHeight),
        Qt::AlignHCenter | Qt::AlignVCenter, footer);
}

void PagePrinter::PlaceRow(const QString& c0, const QString& c1, const QString& c2,
                           const QColor& ink1, const QColor& ink2, std::string_view marks) {
    // A full sheet gets its footer before the next sheet begins. tableRow_ counts rows across all
    // sheets from 1, so the first data row is striped and the header, drawn with false, never is.
    if (rowsOnSheet_ == geo_->rowsPerSheet) {
        DrawFooter();
        NewSheet();
    }
    ++tableRow_;
    DrawRow(c0, c1, c2, tableRow_ % 2 == 1, ink1, ink2, marks);
    ++rowsOnSheet_;
}

bool PagePrinter::Row(std::string_view id, std::string_view op, std::string_view mdata,
                      std::string_view re, std::string_view marks) {
    if (failed_ || painter_ == nullptr) return false;
    // The result is drawn in blue when its text equals the data cell's text.
    const QColor ink2 = re == mdata ? QColor(Qt::blue) : QColor(Qt::black);
    PlaceRow(FirstCell(id, op), Q(mdata), Q(re), Qt::black, ink2, marks);
    return !failed_;
}

bool PagePrinter::Finish(const std::string& finalText) {
    if (failed_ || painter_ == nullptr) return false;
    PlaceRow(QString(), QString::fromUtf8(kFinalLabel), QString::fromStdString(finalText), Qt::red,
             Qt::red);
    // tableRow_ is 1 only when the final-result row was the first row placed, so an empty page
    // gets the not-found row that SheetsFor counted.
    if (tableRow_ == 1) {
        PlaceRow(QString(), QString::fromUtf8(kNotFound1), QString::fromUtf8(kNotFound2), Qt::red,
                 Qt::red);
    }
    DrawFooter();
    if (!painter_->end()) failed_ = true;
    return !failed_;
}

void PagePrinter::Abort() {
    failed_ = true;
    auto* printer = dynamic_cast<QPrinter*>(device_);
    // A PDF printer writing to a named file is ended, not aborted, and the file is then removed;
    // other printers are aborted. printer is dereferenced for the file name only when toFile
    // holds.
    const bool toFile = printer != nullptr && printer->outputFormat() == QPrinter::PdfFormat &&
                        !printer->outputFileName().isEmpty();
    if (printer != nullptr && !toFile) printer->abort();
    if (painter_ != nullptr && painter_->isActive()) painter_->end();
    // Printed to a file: no half a file is left.
    if (toFile) QFile::remove(printer->outputFileName());
}

}  // namespace ruvaro::viewer
