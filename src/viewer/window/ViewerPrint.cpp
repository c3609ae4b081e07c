// The viewer's page as a PDF file and on paper. Both go through the web
// view's own printing of the page as it is shown (its filter and order),
// A4 portrait, without the page's right-click menu; both run while the
// windows go on working.
#include <QDir>
#include <QPointer>
#include <QPrinter>

#include "browser/PrintDialog.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ExportFile.h"

namespace ruvaro::viewer {

void CD_FindR::ExportPdf(const QString& path) {
    if (pdfBusy_) {
        platform::AppMessageBox(QString::fromUtf8(text::kPdfBusy), platform::Buttons::Ok,
                                platform::Icon::Warning, this);
        return;
    }
    pdfBusy_ = true;
    QPointer<CD_FindR> self(this);
    m_browser->PrintToPdf([self, path](const QByteArray& pdf) {
        if (CD_FindR* w = self.data()) w->PdfMade(path, pdf);
    });
}

void CD_FindR::PdfMade(const QString& path, const QByteArray& pdf) {
    pdfBusy_ = false;
    QString reason;
    if (pdf.isEmpty()) {
        reason = QString::fromUtf8(text::kPdfFailed);
    } else {
        // The old file stays until the new one is complete.
        SaveFileBytes(path, pdf, &reason);
    }
    if (!reason.isEmpty()) {
        platform::AppMessageBox(
            QString::fromUtf8(text::kCannotWrite).arg(QDir::toNativeSeparators(path), reason),
            platform::Buttons::Ok, platform::Icon::Warning, this);
        return;
    }
    Exported(path);
}

void CD_FindR::PrintPage() {
    if (printer_ != nullptr) return;  // one print job at a time
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(browser::CWebBrowser2::DefaultPaper());
    printer->setDocName(windowTitle());
    if (!browser::ChoosePrinter(printer.get(), this)) return;
    printer_ = std::move(printer);
    QPointer<CD_FindR> self(this);
    m_browser->PrintPage(printer_.get(), [self](bool ok) {
        if (CD_FindR* w = self.data()) w->PrintDone(ok);
    });
}

void CD_FindR::PrintDone(bool ok) {
    // The view is done with the printer; it goes once this call has returned.
    QPointer<CD_FindR> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (CD_FindR* w = self.data()) w->printer_.reset();
        },
        Qt::QueuedConnection);
    if (!ok) {
        platform::AppMessageBox(QString::fromUtf8(text::kPrintFailed), platform::Buttons::Ok,
                                platform::Icon::Warning, this);
    }
}

}  // namespace ruvaro::viewer
