/*
 * Runs one print or PDF of the page on its own thread: Start opens the reader and starts Run,
 * which takes one snapshot, counts, sums and measures every row through the unordered statement,
 * then draws either into a PDF saved through SaveFileWith or straight onto the printer. Draw reads
 * the page's rows in blocks of 256, reads each block's marks in one call and feeds the rows to
 * PagePrinter, publishing sheet counts in atomics that the GUI thread reads. The outcome is posted
 * to the receiver as a queued call that checks the shared cancel flag both before posting and when
 * it runs.
 */
#include "viewer/window/PrintJob.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPdfWriter>
#include <QPrinter>

#include "tape/TapeReader.h"
#include "viewer/text/PageTotals.h"
#include "viewer/text/ReportPage.h"
#include "viewer/window/ExportFile.h"
#include "viewer/window/PageJob.h"
#include "viewer/window/PagePrinter.h"

namespace ruvaro::viewer {

namespace {

// A missing cell reads as an empty string; it is static so that the returned reference stays valid
// after the call.
const std::string& Cell(const std::vector<std::string>& cells, std::size_t i) {
    static const std::string empty;
    return i < cells.size() ? cells[i] : empty;
}

}  // namespace

PrintJob::PrintJob(PrintRequest request, QString pdfPath, QObject* receiver, DoneFn done)
    : request_(std::move(request)),
      pdfPath_(std::move(pdfPath)),
      receiver_(receiver),
      done_(std::move(done)) {
    Start();
}

PrintJob::PrintJob(PrintRequest request, std::unique_ptr<QPrinter> printer, QObject* receiver,
                   DoneFn done)
    : request_(std::move(request)),
      printer_(std::move(printer)),
      receiver_(receiver),
      done_(std::move(done)) {
    Start();
}

PrintJob::~PrintJob() {
    Cancel();
    Wait();
}

void PrintJob::Start() {
    // The flag is shared so that the queued call holds its own copy and checks it before it
    // touches the job.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    // Opened here, so that Cancel always has a reader to interrupt.
    reader_ = std::make_unique<tape::TapeReader>(request_.tapePath);
    thread_ = std::thread([this] {
        const PrintOutcome outcome = Run();
        auto cancelled = cancelled_;
        // Checked here and again when the call runs, so a Cancel made while the call waits in the
        // queue still silences it.
        if (!cancelled->load()) {
            QMetaObject::invokeMethod(
                receiver_,
                [this, cancelled, outcome] {
                    if (cancelled->load()) return;
                    PrintOutcome told = outcome;
                    // Read when the call runs, not when Run ended, so a PageGone that arrives
                    // while the call is queued is still reported.
                    told.pageGone = pageGone_.load();
                    // The receiver may end the job from inside the call.
                    const DoneFn done = done_;
                    done(told);
                },
                Qt::QueuedConnection);
        }
        // Set last, so Running() turns false only after the outcome has been posted.
        ended_.store(true);
    });
}

bool PrintJob::CanStop() const {
    // True for a PDF of its own, or for a printer set to PDF format with a file name; any other
    // printer output gives false.
    return printer_ == nullptr || (printer_->outputFormat() == QPrinter::PdfFormat &&
                                   !printer_->outputFileName().isEmpty());
}

void PrintJob::Cancel() {
    if (cancelled_) cancelled_->store(true);
    // The reader is interrupted so that a query running on the job's thread is asked to stop
    // early.
    if (reader_) reader_->Interrupt();
}

void PrintJob::Wait() {
    if (thread_.joinable()) thread_.join();
}

void PrintJob::Finish() {
    Wait();
    // Runs the queued outcome now rather than whenever the event loop next gets to it.
    QCoreApplication::sendPostedEvents(receiver_, QEvent::MetaCall);
}

PrintOutcome PrintJob::Run() {
    PrintOutcome out;
    if (!reader_->IsOpen()) {
        out.reason = QString::fromUtf8(kExportReadFailed);
        return out;
    }
    // One snapshot spans both passes; every return after this point ends it first.
    reader_->BeginSnapshot();
    PagePrinter painter(request_.title);
    TotalsCounter counter;
    const bool counted = RunQuery(
        *reader_, request_.unordered.statement, [&](const std::vector<std::string>& cells) {
            // The totals take the op and mdata columns (1 and 2), while measuring takes all four.
            counter.Add(Cell(cells, 1), Cell(cells, 2));
            painter.Measure(Cell(cells, 0), Cell(cells, 1), Cell(cells, 2), Cell(cells, 3));
        });
    if (!counted) {
        reader_->EndSnapshot();
        out.reason = QString::fromUtf8(kExportReadFailed);
        return out;
    }
    const PageTotals totals = counter.Totals();
    out.rows = totals.rows;

    if (IsPdf()) {
        bool complete = false;
        out.ok = SaveFileWith(
            pdfPath_,
            [&](QIODevice& file) {
                QPdfWriter writer(&file);
                writer.setPageLayout(PagePrinter::DefaultPaper());
                writer.setTitle(QStringLiteral("纸带"));
                writer.setCreator(QStringLiteral("Ruvaro"));
                complete = Draw(painter, &writer, totals, out);
                return FileWrite{true, 0, complete};
            },
            &out.reason);
        // Drawing stopped but the save gave no reason of its own, so a read failure is reported.
        if (!complete && out.reason.isEmpty()) out.reason = QString::fromUtf8(kExportReadFailed);
    } else {
        out.ok = Draw(painter, printer_.get(), totals, out);
    }
    reader_->EndSnapshot();
    return out;
}

bool PrintJob::Draw(PagePrinter& painter, QPagedPaintDevice* device, const PageTotals& totals,
                    PrintOutcome& out) {
    // Begin fails when the device cannot be painted on; Abort drops whatever was started.
    if (!painter.Begin(device, totals)) {
        painter.Abort();
        return false;
    }
    // Published before any row is drawn, so progress shows the total from the first sheet.
    sheets_.store(painter.Sheets());
    out.sheets = painter.Sheets();
    // Stays kNoRowsFinal on an empty page; otherwise it becomes the result cell of the last row
    // drawn.
    std::string finalText = kNoRowsFinal;
    bool drawn = true;
    // The rows go in blocks, each with its marks read in one statement.
    constexpr std::size_t kBlock = 256;
    // The mark classes depend on whether the page is in the tape's order.
    const bool tapeOrder = request_.page.order == Order::None;
    Rows block;
    std::vector<std::int64_t> ids;
    std::vector<tape::StepMarks> marks;
    bool marked = true;
    auto drawBlock = [&] {
        ids.clear();
        marks.clear();
        for (const auto& cells : block) ids.push_back(RowId(cells));
        // After one failed ReadMarks, marked stays false and the remaining rows are drawn without
        // marks instead of the print stopping.
        marked = marked && reader_->ReadMarks(ids.data(), ids.size(), marks);
        for (std::size_t i = 0; i < block.size() && drawn; ++i) {
            const std::vector<std::string>& cells = block[i];
            // The size check covers a marks vector shorter than the block.
            const std::string classes =
                marked && i < marks.size() ? MarkClasses(marks[i], tapeOrder) : std::string();
            drawn = painter.Row(Cell(cells, 0), Cell(cells, 1), Cell(cells, 2), Cell(cells, 3),
                                classes);
            finalText = Cell(cells, 3);
        }
        sheetsDone_.store(painter.SheetsDone());
        block.clear();
        // A failed row interrupts the reader so the query stops; the callback also ignores any
        // rows still delivered.
        if (!drawn) reader_->Interrupt();
    };
    const bool read =
        RunQuery(*reader_, request_.page.statement, [&](const std::vector<std::string>& cells) {
            if (!drawn) return;
            block.push_back(cells);
            if (block.size() == kBlock) drawBlock();
        });
    // The last partial block: for example, 600 rows make two full blocks of 256 inside the
    // callback and 88 here.
    if (read && drawn && !block.empty()) drawBlock();
    // A failed read, a failed row or a cancel all drop the sheets drawn.
    if (!read || !drawn || cancelled_->load()) {
        painter.Abort();
        return false;
    }
    const bool finished = painter.Finish(finalText);
    // Updated again to count the final sheet.
    sheetsDone_.store(painter.SheetsDone());
    return finished;
}

}  // namespace ruvaro::viewer
