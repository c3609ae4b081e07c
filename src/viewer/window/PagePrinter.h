// The viewer's page drawn on sheets of paper (a PDF file or a printer) by the
// program's own painter, row by row, so that a page of any length is drawn
// in bounded memory and as vector text.
//
// The sheets look like the page on screen: the report table centred, its
// header row (repeated at the top of every sheet), the striped rows with
// their borders, the blue result cells, the red final-result row and the
// red not-found row, and the marks beside the rows as the page's style sheet
// draws them (MarkClasses: ✓ ↺ ≠ on the left, ✎ on the right, the red line
// over the first row of a new sum, the dotted tick where a voided step
// stood). A line above the table says what the page is (title,
// date, filter, order); a line below it "第 k / n 页 · 共 N 行 · 加减合计 X".
// No row is cut across sheets.
//
// Use: Measure() every row first (column widths), then Begin() on the
// device, Row() for every row in the page's order, then Finish(). Drawing
// may run on a thread of its own.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "viewer/text/PageTotals.h"

class QPagedPaintDevice;
class QPageLayout;
class QPainter;

namespace ruvaro::viewer {

class PagePrinter {
public:
    // title: the line above the table (PageTitle).
    explicit PagePrinter(QString title);
    ~PagePrinter();
    PagePrinter(const PagePrinter&) = delete;
    PagePrinter& operator=(const PagePrinter&) = delete;

    // First pass: every row of the page, in any order.
    void Measure(std::string_view id, std::string_view op, std::string_view mdata,
                 std::string_view re);

    // Starts drawing on device for a page of totals.rows rows. False when the
    // device cannot be painted on (a file that cannot be written).
    bool Begin(QPagedPaintDevice* device, const PageTotals& totals);
    // Second pass: the rows in the page's order, each with the classes of its
    // marks (MarkClasses). False once the painter has failed (the device is
    // gone); later rows are ignored.
    bool Row(std::string_view id, std::string_view op, std::string_view mdata, std::string_view re,
             std::string_view marks = {});
    // The final-result row (and the not-found row on an empty page). True
    // when every sheet was drawn.
    bool Finish(const std::string& finalText);
    // Drops the sheets drawn (a printer is told to throw the job away).
    void Abort();

    int SheetsDone() const { return sheet_; }
    int Sheets() const { return sheets_; }

    // Sheets a page of `rows` rows takes on paper of the given layout, the
    // table at its usual size (the question before a long print).
    static int SheetsFor(std::size_t rows, const QPageLayout& layout);
    // The paper every print starts from: A4 portrait, 10 mm margins.
    static QPageLayout DefaultPaper();

private:
    struct Geometry;
    void NewSheet();
    void DrawHeaderRow();
    void DrawRow(const QString& c0, const QString& c1, const QString& c2, bool striped,
                 const QColor& ink1, const QColor& ink2, std::string_view marks = {});
    void DrawMarks(std::string_view marks, double y, double right);
    void DrawFooter();
    void PlaceRow(const QString& c0, const QString& c1, const QString& c2, const QColor& ink1,
                  const QColor& ink2, std::string_view marks = {});

    QString title_;
    QFont tableFont_;
    QFont lineFont_;
    QFont markFont_;
    double widths_[3] = {0, 0, 0};  // widest text of each column, in CSS pixels
    double digitAdvance_ = 0;       // widest character of a number cell

    QPagedPaintDevice* device_ = nullptr;
    QPainter* painter_ = nullptr;
    PageTotals totals_;
    Geometry* geo_ = nullptr;
    int sheets_ = 0;
    int sheet_ = 0;             // sheets begun
    int slot_ = 0;              // table rows drawn on the current sheet, its header row too
    int rowsOnSheet_ = 0;       // rows under the header row on the current sheet
    std::size_t tableRow_ = 0;  // rows of the table drawn, as the page counts them
    bool failed_ = false;
};

}  // namespace ruvaro::viewer
