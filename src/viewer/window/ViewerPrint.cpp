// The viewer's page as a PDF file and on paper, drawn by the program's own
// painter from the page's rows (its filter and order) on a thread of its
// own, A4 portrait unless the print dialog chose otherwise. The windows go
// on working meanwhile; a new page, a hidden window or the program closing
// never pulls what the job uses from under it.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPrinter>
#include <QThread>

#include "browser/PrintDialog.h"
#include "platform/Ending.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/text/PageTitle.h"
#include "viewer/window/CountJob.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/PagePrinter.h"
#include "viewer/window/PrintJob.h"

namespace ruvaro::viewer {

namespace {
QString U(const char* s) {
    return QString::fromUtf8(s);
}
constexpr const char* kPrintBusy = "纸带还在打印，请稍候再试。";
// How long SIGTERM lets a printer's job go on.
constexpr int kPrintEndWaitMs = 5000;
}  // namespace

bool CD_FindR::PrintBusy() const {
    return printJob_ != nullptr;
}

bool CD_FindR::PreparePrint(PrintRequest& request) {
    if (printJob_) {
        platform::AppMessageBox(U(printJob_->IsPdf() ? text::kPdfBusy : kPrintBusy),
                                platform::Buttons::Ok, platform::Icon::Warning, this);
        return false;
    }
    if (!lastQuery_ || tape_ == nullptr || !tape_->IsOpen()) {
        platform::AppMessageBox(U(text::kNoPageYet), platform::Buttons::Ok, platform::Icon::Warning,
                                this);
        return false;
    }
    // The question before a long page: its rows are the page's list (read
    // before this is called), or the count line's when the list could not be read.
    const std::size_t rows = model_.Ids() != nullptr ? model_.Ids()->size()
                             : totals_               ? totals_->rows
                                                     : 0;
    if (rows > kLongPageRows) {
        const int sheets = PagePrinter::SheetsFor(rows, PagePrinter::DefaultPaper());
        const QString question =
            U(text::kLongPage).arg(QString::fromStdString(GroupedCount(rows))).arg(sheets);
        if (platform::AppMessageBox(question, platform::Buttons::YesNo, platform::Icon::Question,
                                    this, platform::IDNO) != platform::IDYES) {
            return false;
        }
    }
    request.tapePath = tape_->Path();
    request.page = *lastQuery_;
    request.unordered = BuildQuery(lastKind_, lastFilter_, Order::None);
    const std::string now =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    request.title =
        QString::fromStdString(PageTitle(now, lastKind_, lastFilter_, lastQuery_->order));
    return true;
}

void CD_FindR::ExportPdf(const QString& path) {
    if (job_ != nullptr && !shown_.idsCame) {
        WhenPageRead(text::kWaitPdf, [this, path] { ExportPdf(path); });
        return;
    }
    PrintRequest request;
    if (!PreparePrint(request)) return;
    printJob_ = std::make_unique<PrintJob>(
        std::move(request), path, this,
        [this, path](const PrintOutcome& outcome) { PdfMade(path, outcome); });
}

void CD_FindR::PdfMade(const QString& path, const PrintOutcome& outcome) {
    printJob_.reset();
    if (!outcome.ok) {
        const QString reason = outcome.reason.isEmpty() ? U(text::kPdfFailed) : outcome.reason;
        platform::AppMessageBox(U(text::kCannotWrite).arg(QDir::toNativeSeparators(path), reason),
                                platform::Buttons::Ok, platform::Icon::Warning, this);
        return;
    }
    Exported(path);
    if (outcome.pageGone) {
        platform::AppMessageBox(U(text::kPdfPageGone).arg(QDir::toNativeSeparators(path)),
                                platform::Buttons::Ok, platform::Icon::Information, this);
    }
}

void CD_FindR::PrintPage() {
    if (job_ != nullptr && !shown_.idsCame) {
        WhenPageRead(text::kWaitPrint, [this] { PrintPage(); });
        return;
    }
    PrintRequest request;
    if (!PreparePrint(request)) return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(PagePrinter::DefaultPaper());
    // The job's name in the printer's queue and the name print-to-file
    // suggests; never the window's caption.
    printer->setDocName(U(text::kPrintJobName));
    if (!browser::ChoosePrinter(printer.get(), this)) return;
    printJob_ =
        std::make_unique<PrintJob>(std::move(request), std::move(printer), this,
                                   [this](const PrintOutcome& outcome) { PrintDone(outcome); });
}

void CD_FindR::PrintDone(const PrintOutcome& outcome) {
    printJob_.reset();
    if (!outcome.ok) {
        platform::AppMessageBox(U(text::kPrintFailed), platform::Buttons::Ok,
                                platform::Icon::Warning, this);
        return;
    }
    if (outcome.pageGone) {
        platform::AppMessageBox(U(text::kPrintPageGone), platform::Buttons::Ok,
                                platform::Icon::Information, this);
    }
}

void CD_FindR::EndJobsBeforeClose() {
    countJob_.reset();
    if (!printJob_) return;
    if (printJob_->Running() && platform::Terminating()) {
        // SIGTERM asks nothing: a PDF is dropped; a printer's job gets a
        // few seconds to end before it is thrown away.
        if (!printJob_->CanStop()) {
            for (int waited = 0; printJob_->Running() && waited < kPrintEndWaitMs; waited += 50)
                QThread::msleep(50);
        }
        printJob_->Cancel();
    } else if (printJob_->Running()) {
        int answer = platform::IDYES;
        if (printJob_->CanStop()) {
            const QString question =
                U(printJob_->IsPdf() ? text::kCloseDuringPdf : text::kCloseDuringPrint)
                    .arg(printJob_->SheetsDone())
                    .arg(printJob_->Sheets());
            answer = platform::AppMessageBox(question, platform::Buttons::YesNo,
                                             platform::Icon::Question, this, platform::IDYES);
        } else {
            platform::AppMessageBox(
                U(text::kCloseWaitsForPrint).arg(printJob_->SheetsDone()).arg(printJob_->Sheets()),
                platform::Buttons::Ok, platform::Icon::Information, this);
        }
        if (answer == platform::IDYES) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            printJob_->Wait();
            QApplication::restoreOverrideCursor();
        } else {
            printJob_->Cancel();
        }
    }
    printJob_.reset();
}

}  // namespace ruvaro::viewer
