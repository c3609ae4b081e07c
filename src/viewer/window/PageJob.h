// Builds a report page away from the GUI thread.
//
// The job reads the tape file through a read-only connection of its own (the
// file is in WAL mode, so reading never holds up the calculator's steps),
// builds the page text front to back and hands it over in pieces: the head
// and the first screen of rows at once, then about 1 MB at a time. Pieces and
// the end arrive as queued calls on the receiver's thread, so the calculator
// keeps taking keys while a long page is built.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tape/Tape.h"

class QObject;

namespace ruvaro::viewer {

class PageJob {
public:
    // onPiece(text) for every piece, then onDone(finalText, rows); both run
    // on receiver's thread, never after the job was cancelled or destroyed.
    using PieceFn = std::function<void(std::string&& piece)>;
    using DoneFn = std::function<void(const std::string& finalText, std::size_t rows)>;

    PageJob(std::string tapePath, tape::Statement statement, QObject* receiver, PieceFn onPiece, DoneFn onDone);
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

    std::string path_;
    tape::Statement statement_;
    QObject* receiver_;
    PieceFn onPiece_;
    DoneFn onDone_;
    void* db_ = nullptr;  // sqlite3*
    bool started_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::thread thread_;
};

}  // namespace ruvaro::viewer
