#include "viewer/window/PageJob.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include "tape/TapeReader.h"
#include "viewer/text/PagePieces.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {

PageJob::PageJob(const std::string& tapePath, Query query, QObject* receiver, PieceFn onPiece,
                 DoneFn onDone)
    : query_(std::move(query)),
      receiver_(receiver),
      onPiece_(std::move(onPiece)),
      onDone_(std::move(onDone)),
      reader_(std::make_unique<tape::TapeReader>(tapePath)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    if (!reader_->IsOpen()) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

PageJob::~PageJob() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

void PageJob::Cancel() {
    cancelled_->store(true);
    reader_->Interrupt();
}

void PageJob::Finish() {
    if (thread_.joinable()) thread_.join();
    // The queued pieces and the end, delivered now.
    QCoreApplication::sendPostedEvents(receiver_, QEvent::MetaCall);
}

void PageJob::Run() {
    auto cancelled = cancelled_;
    auto post = [&](std::function<void()> call) {
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            receiver_,
            [cancelled, call = std::move(call)] {
                if (!cancelled->load()) call();
            },
            Qt::QueuedConnection);
    };
    const PageResult page = StreamPage(
        [this](const tape::RowFn& onRow) {
            return ReadPageRows(*reader_, query_, pieces::kFirstScreenRows, onRow);
        },
        [&](std::string&& piece) {
            post([this, piece = std::move(piece)]() mutable { onPiece_(std::move(piece)); });
        });
    if (cancelled->load()) return;
    post([this, page] { onDone_(page.finalText, page.rows, page.complete); });
}

}  // namespace ruvaro::viewer
