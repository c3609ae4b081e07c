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

CountJob::CountJob(const std::string& tapePath, Query unordered, QObject* receiver, DoneFn onDone)
    : query_(std::move(unordered)),
      receiver_(receiver),
      onDone_(std::move(onDone)),
      reader_(std::make_unique<tape::TapeReader>(tapePath)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    thread_ = std::thread([this] {
        // The page's own reading and drawing come first.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
        TotalsCounter counter;
        const bool complete =
            reader_->IsOpen() &&
            RunQuery(*reader_, query_.statement, [&counter](const std::vector<std::string>& c) {
                counter.Add(c.size() > 1 ? c[1] : std::string(),
                            c.size() > 2 ? c[2] : std::string());
            });
        auto cancelled = cancelled_;
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            receiver_,
            [this, cancelled, totals = counter.Totals(), complete] {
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
