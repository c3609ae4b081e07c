/*
 * Serves a drawn page's row requests on one worker thread: Ask queues a request and wakes the
 * worker, and Run takes the requests in order and hands each block's text back through ThreadJob.
 * The mutex guards the queue, stop_, reopen_ and the reader swap; the cancel hook sets stop_ under
 * it and interrupts the reader, so the worker leaves either its wait or its read.
 */
#include "viewer/window/RowJob.h"

#include <algorithm>
#include <utility>

#include "tape/TapeReader.h"

namespace ruvaro::viewer {

RowJob::RowJob(const std::string& tapePath, QObject* receiver)
    : path_(tapePath), reader_(std::make_unique<tape::TapeReader>(tapePath)), job_(receiver) {
    job_.OnCancel([this] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            // Interrupted under the lock, so it never reaches a reader that is being swapped.
            reader_->Interrupt();
        }
        wake_.notify_all();
    });
    // When the file is not open, no thread starts: Started() is false, and Ask still queues
    // requests that nothing reads.
    if (!reader_->IsOpen()) return;
    job_.Start([this] { Run(); });
}

RowJob::~RowJob() = default;

void RowJob::Ask(Request request, AnswerFn answer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Requests of a page or listing given up: the page asks no more of them.
        const auto newer = std::make_pair(request.generation, request.listing);
        // Pairs compare by generation first and then by listing: asking (3,1) drops (2,5) and
        // (3,0) but keeps other (3,1) requests.
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [&newer](const Pending& p) {
                                        return std::make_pair(p.request.generation,
                                                              p.request.listing) < newer;
                                    }),
                     queue_.end());
        queue_.push_back({std::move(request), std::move(answer)});
    }
    wake_.notify_one();
}

void RowJob::Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
}

void RowJob::Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    reopen_ = true;
}

void RowJob::Run() {
    for (;;) {
        Pending next;
        bool reopen = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            next = std::move(queue_.front());
            queue_.pop_front();
            // Takes the reopen flag and clears it in one step.
            std::swap(reopen, reopen_);
        }
        if (reopen) {
            // Opened outside the lock so that Ask is not held up; stop_ is checked again before
            // the swap.
            auto fresh = std::make_unique<tape::TapeReader>(path_);
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            std::swap(reader_, fresh);
        }
        const Request& r = next.request;
        std::string html =
            reader_->IsOpen() && r.block ? r.block(*reader_, r.first, r.count) : std::string();
        job_.HandBack([answer = std::move(next.answer), html = std::move(html)]() mutable {
            answer(std::move(html));
        });
    }
}

}  // namespace ruvaro::viewer
