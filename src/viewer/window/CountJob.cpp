#include "viewer/window/CountJob.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include "tape/TapeReader.h"

namespace ruvaro::viewer {

CountJob::CountJob(const std::string& tapePath, Query unordered, QObject* receiver, DoneFn onDone,
                   bool countSums)
    : query_(std::move(unordered)),
      receiver_(receiver),
      onDone_(std::move(onDone)),
      reader_(std::make_unique<tape::TapeReader>(tapePath)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    thread_ = std::thread([this, countSums] {
        // The page's own reading and drawing come first.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
        TotalsCounter counter;
        // The rows and the sums from the same state of the file.
        if (countSums) reader_->BeginSnapshot();
        bool complete =
            reader_->IsOpen() &&
            RunQuery(*reader_, query_.statement, [&counter](const std::vector<std::string>& c) {
                counter.Add(c.size() > 1 ? c[1] : std::string(),
                            c.size() > 2 ? c[2] : std::string());
            });
        PageTotals totals = counter.Totals();
        if (complete && countSums) {
            const long long sums = reader_->CountSums();
            complete = sums >= 0;
            totals.sums = sums > 0 ? static_cast<std::size_t>(sums) : 0;
        }
        if (countSums) reader_->EndSnapshot();
        auto cancelled = cancelled_;
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            receiver_,
            [this, cancelled, totals, complete] {
                if (cancelled->load()) return;
                const DoneFn done = onDone_;
                done(totals, complete);
            },
            Qt::QueuedConnection);
    });
}

CountJob::~CountJob() {
    cancelled_->store(true);
    reader_->Interrupt();
    if (thread_.joinable()) thread_.join();
}

void CountJob::Finish() {
    if (thread_.joinable()) thread_.join();
    QCoreApplication::sendPostedEvents(receiver_, QEvent::MetaCall);
}

}  // namespace ruvaro::viewer
