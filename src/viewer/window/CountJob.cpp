#include "viewer/window/CountJob.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tape/TapeReader.h"

namespace ruvaro::viewer {

CountJob::CountJob(const std::string& tapePath, Query unordered, QObject* receiver, DoneFn onDone,
                   bool countSums)
    : query_(std::move(unordered)),
      onDone_(std::move(onDone)),
      reader_(std::make_unique<tape::TapeReader>(tapePath)),
      job_(receiver) {
    job_.OnCancel([this] { reader_->Interrupt(); });
    job_.Start([this, countSums] {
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
        job_.HandBack([this, totals, complete] {
            // The receiver may end the job from inside the call.
            const DoneFn done = onDone_;
            done(totals, complete);
        });
    });
}

}  // namespace ruvaro::viewer
