/*
 * Runs tape::ApplyCorrection on a worker thread, stores its outcome under the mutex, and posts
 * handBack(serial) to the context object's thread through a queued call. Finish(serial) joins the
 * worker and returns the stored outcome. Its caller passes the serial it was handed back, so a
 * late hand-back for an earlier correction finds a newer serial and gets nothing. In held mode,
 * Start only stores the request, and Finish applies it synchronously on the calling thread.
 */
#include "session/CorrectionRunner.h"

#include <QMetaObject>
#include <utility>

namespace ruvaro::session {

CorrectionRunner::~CorrectionRunner() {
    // The worker's lambda captures this, so the thread must end before the members go.
    if (worker_.joinable()) worker_.join();
}

void CorrectionRunner::HoldForTest(Begun begun, Written written) {
    holding_ = true;
    begun_ = std::move(begun);
    written_ = std::move(written);
}

void CorrectionRunner::Start(const tape::CorrectionRequest& request,
                             std::function<void(unsigned)> handBack) {
    running_ = true;
    outcome_.reset();
    // Serials start at 1, so the initial 0 never matches a running correction.
    const unsigned serial = ++serial_;
    if (holding_) {
        held_ = request;
        if (begun_) begun_(*held_);
        return;
    }
    worker_ = std::thread([this, request, serial, handBack = std::move(handBack)] {
        tape::CorrectionOutcome outcome = tape::ApplyCorrection(request);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            outcome_ = std::move(outcome);
        }
        // Queued, so handBack runs later on the context's thread, from its event loop.
        QMetaObject::invokeMethod(
            context_, [handBack, serial] { handBack(serial); }, Qt::QueuedConnection);
    });
}

std::optional<tape::CorrectionOutcome> CorrectionRunner::Finish(unsigned serial) {
    // For example, a hand-back with serial 3 arriving after correction 4 began is ignored.
    if (!running_ || serial != serial_) return std::nullopt;
    if (held_) {
        tape::CorrectionOutcome outcome = tape::ApplyCorrection(*held_);
        held_.reset();
        if (written_) written_(outcome);
        const std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = std::move(outcome);
    }
    // After the join the worker's write to outcome_ is complete.
    if (worker_.joinable()) worker_.join();
    running_ = false;
    const std::lock_guard<std::mutex> lock(mutex_);
    // If no outcome was stored, a default-constructed outcome is returned.
    return outcome_ ? *outcome_ : tape::CorrectionOutcome{};
}

}  // namespace ruvaro::session
