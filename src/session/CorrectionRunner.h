// Writes one correction of a stored step at a time, on a thread of its own
// with its own connection, and hands the outcome back to the thread of its
// context object. Each correction has a serial: a hand-back that arrives
// after its correction was already waited for (and another one began) is
// not taken for the new one. A test may hold the correction instead and
// have it written when it says (the stand-in for the thread).
#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "tape/Correction.h"

namespace ruvaro::session {

class CorrectionRunner {
public:
    using Begun = std::function<void(const tape::CorrectionRequest&)>;
    using Written = std::function<void(const tape::CorrectionOutcome&)>;

    explicit CorrectionRunner(QObject* context) : context_(context) {}
    ~CorrectionRunner();  // waits for the thread
    CorrectionRunner(const CorrectionRunner&) = delete;
    CorrectionRunner& operator=(const CorrectionRunner&) = delete;

    bool Running() const { return running_; }
    // Counts the corrections begun; the serial of the one running.
    unsigned Serial() const { return serial_; }
    // Starts request; handBack(serial) follows on the context's thread.
    void Start(const tape::CorrectionRequest& request, std::function<void(unsigned)> handBack);
    // The outcome of correction serial, waited for (or written now, when
    // held); nothing when it is not the one running.
    std::optional<tape::CorrectionOutcome> Finish(unsigned serial);

    // The test's stand-in for the thread: begun is told when one starts,
    // written when it has been written (before the session takes it up).
    void HoldForTest(Begun begun, Written written);
    const tape::CorrectionRequest* Held() const { return held_ ? &*held_ : nullptr; }

private:
    QObject* context_;
    bool running_ = false;
    unsigned serial_ = 0;
    std::thread worker_;
    std::mutex mutex_;
    std::optional<tape::CorrectionOutcome> outcome_;  // set by the worker
    bool holding_ = false;
    std::optional<tape::CorrectionRequest> held_;
    Begun begun_;
    Written written_;
};

}  // namespace ruvaro::session
