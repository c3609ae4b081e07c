// Builds a report page away from the GUI thread.
//
// The job reads the tape file through a read-only reader of its own (the
// file is in WAL mode, so reading never holds up the calculator's steps),
// builds the page text front to back and hands it over in pieces: the head
// and the first screen of rows at once (an ordered page's first screen from
// the same statement with a LIMIT, so it does not wait for the whole tape to
// be sorted), then large pieces. Pieces and the end arrive as queued calls on
// the receiver's thread, so the calculator keeps taking keys while a long
// page is built.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "viewer/text/QueryBuilder.h"

class QObject;

namespace ruvaro::tape {
class TapeReader;
}

namespace ruvaro::viewer {

class PageJob {
public:
    // onPiece(text) for every piece, then onDone(finalText, rows, complete);
    // complete is false when not every row could be read (the page says so).
    // Both run on receiver's thread, never after the job was cancelled or
    // destroyed.
    using PieceFn = std::function<void(std::string&& piece)>;
    using DoneFn =
        std::function<void(const std::string& finalText, std::size_t rows, bool complete)>;

    PageJob(const std::string& tapePath, Query query, QObject* receiver, PieceFn onPiece,
            DoneFn onDone);
    ~PageJob();  // cancels and waits
    PageJob(const PageJob&) = delete;
    PageJob& operator=(const PageJob&) = delete;

    // False when the file could not be opened for reading (nothing will come).
    bool Started() const { return started_; }
    // Stops the job; no call reaches the receiver afterwards.
    void Cancel();
    // Waits for the job's end and delivers what it handed over.
    void Finish();

private:
    void Run();

    Query query_;
    QObject* receiver_;
    PieceFn onPiece_;
    DoneFn onDone_;
    std::unique_ptr<tape::TapeReader> reader_;
    bool started_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::thread thread_;
};

}  // namespace ruvaro::viewer
