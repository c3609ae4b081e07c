// One print or PDF of the viewer's page, drawn on a thread of its own.
//
// The job owns everything it needs until it ends: a read-only reader of the
// tape file (one snapshot for both passes, so the totals and the rows agree
// whatever is typed meanwhile), the page's statements, and the printer or
// the PDF file. A first pass over the page's rows in the tape's order counts
// them, sums them and measures the columns; the second pass draws them in
// the page's order, sheet by sheet: memory stays the same for any length.
//
// The PDF goes through a temporary file that takes the chosen name only
// once it is complete; the file there before stays until then.
//
// The window tells the job when the page it was started from goes away
// (PageGone); the job goes on with what it owns, and its outcome says so.
// The outcome arrives as a queued call on the receiver's thread, never after
// Cancel or the job's end of life.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "viewer/text/QueryBuilder.h"

class QObject;
class QPagedPaintDevice;
class QPrinter;

namespace ruvaro::tape {
class TapeReader;
}

namespace ruvaro::viewer {

class PagePrinter;
struct PageTotals;

struct PrintRequest {
    std::string tapePath;
    Query page;       // the page's statement, its order included
    Query unordered;  // the same rows in the tape's order (the first pass)
    QString title;    // the line above the table
};

struct PrintOutcome {
    bool ok = false;
    QString reason;  // why not (a PDF that could not be written)
    bool pageGone = false;
    int sheets = 0;
    std::size_t rows = 0;
};

class PrintJob {
public:
    using DoneFn = std::function<void(const PrintOutcome&)>;

    // The page as a PDF file at path.
    PrintJob(PrintRequest request, QString pdfPath, QObject* receiver, DoneFn done);
    // The page to a printer set up by the print dialog; the job owns it.
    PrintJob(PrintRequest request, std::unique_ptr<QPrinter> printer, QObject* receiver,
             DoneFn done);
    ~PrintJob();  // cancels and waits
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    bool IsPdf() const { return printer_ == nullptr; }
    // A PDF, or a printer that prints into a file: both can be stopped
    // without leaving anything behind.
    bool CanStop() const;
    // The sheets drawn so far and the sheets in all (0 until known).
    int SheetsDone() const { return sheetsDone_.load(); }
    int Sheets() const { return sheets_.load(); }
    bool Running() const { return !ended_.load(); }

    void PageGone() { pageGone_.store(true); }
    // Stops the job: no PDF file, the printer's job thrown away; no outcome
    // reaches the receiver.
    void Cancel();
    // Waits for the job's end and delivers its outcome now.
    void Finish();
    // Waits for the job's end; the outcome is not delivered.
    void Wait();

private:
    void Start();
    PrintOutcome Run();
    bool Draw(PagePrinter& painter, QPagedPaintDevice* device, const PageTotals& totals,
              PrintOutcome& out);

    PrintRequest request_;
    QString pdfPath_;
    std::unique_ptr<QPrinter> printer_;
    QObject* receiver_;
    DoneFn done_;
    std::unique_ptr<tape::TapeReader> reader_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::atomic<bool> pageGone_{false};
    std::atomic<bool> ended_{false};
    std::atomic<int> sheetsDone_{0};
    std::atomic<int> sheets_{0};
    std::thread thread_;
};

}  // namespace ruvaro::viewer
