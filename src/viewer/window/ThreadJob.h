// What every job of the viewer shares: its work on a thread of its own, a
// cancel flag, results handed back as queued calls on the receiver's thread
// (never after the job was cancelled or destroyed), and a finish that waits
// for the work and delivers what it handed back at once.
//
// A job class holds one as its last member, so that the thread has ended
// before the members its work uses go.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace ruvaro::viewer {

class ThreadJob {
public:
    explicit ThreadJob(QObject* receiver)
        : receiver_(receiver), cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
    ~ThreadJob() {
        Cancel();
        Wait();
    }
    ThreadJob(const ThreadJob&) = delete;
    ThreadJob& operator=(const ThreadJob&) = delete;

    // What a cancel does besides raising the flag (a reader's Interrupt).
    void OnCancel(std::function<void()> interrupt) { interrupt_ = std::move(interrupt); }
    void Start(std::function<void()> work) { thread_ = std::thread(std::move(work)); }
    bool Started() const { return thread_.joinable(); }

    // From the work: call runs on the receiver's thread, unless the job was
    // cancelled before it runs.
    void HandBack(std::function<void()> call) const {
        auto cancelled = cancelled_;
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            receiver_,
            [cancelled, call = std::move(call)] {
                if (!cancelled->load()) call();
            },
            Qt::QueuedConnection);
    }
    const std::shared_ptr<std::atomic<bool>>& Flag() const { return cancelled_; }
    bool Cancelled() const { return cancelled_->load(); }

    // Stops the job: nothing handed back runs afterwards.
    void Cancel() {
        cancelled_->store(true);
        if (interrupt_) interrupt_();
    }
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the work and runs what it handed back now.
    void Finish() {
        Wait();
        QCoreApplication::sendPostedEvents(receiver_, QEvent::MetaCall);
    }

private:
    QObject* receiver_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::function<void()> interrupt_;
    std::thread thread_;
};

}  // namespace ruvaro::viewer
