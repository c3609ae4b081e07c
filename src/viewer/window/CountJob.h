// The count line's figures for a page, computed away from the GUI thread.
//
// The job reads the page's rows in the tape's order (the order changes no
// count and no sum, and an unsorted scan costs the least) through a
// read-only reader of its own, and hands the totals over as a queued call
// on the receiver's thread, never after it was cancelled or destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "viewer/text/PageTotals.h"
#include "viewer/text/QueryBuilder.h"
#include "viewer/window/ThreadJob.h"

namespace ruvaro::tape {
class TapeReader;
}

namespace ruvaro::viewer {

class CountJob {
public:
    // onDone(totals, complete): complete is false when not every row was read.
    using DoneFn = std::function<void(const PageTotals& totals, bool complete)>;

    // countSums: the totals also count the tape's sums (a page of the whole
    // tape in its order).
    CountJob(const std::string& tapePath, Query unordered, QObject* receiver, DoneFn onDone,
             bool countSums = false);
    ~CountJob() = default;  // cancels and waits
    CountJob(const CountJob&) = delete;
    CountJob& operator=(const CountJob&) = delete;

    // Waits for the job's end and delivers its totals now.
    void Finish() { job_.Finish(); }

private:
    Query query_;
    DoneFn onDone_;
    std::unique_ptr<tape::TapeReader> reader_;
    ThreadJob job_;  // last: its thread ends before the members it uses go
};

}  // namespace ruvaro::viewer
