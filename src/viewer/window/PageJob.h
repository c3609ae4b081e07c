// Reads what a report page needs away from the GUI thread.
//
// The view shows only the rows in view of a page; the program keeps the
// page's step IDs in order (at most 8 bytes a row) and reads the rows by position
// when the view asks for them. The job reads, through a read-only reader of
// its own (the file is in WAL mode, so reading never holds up the
// calculator's steps), in one snapshot of the file:
//   1. the first screen of rows (an ordered page's picked from its rows' IDs
//      and numbers, so it does not wait for the whole tape to be sorted);
//   2. the IDs of all of the page's rows, in the page's order;
// and then, in tape order,
//   3. the widest texts of each column, so that the columns are as wide
//      as the whole page makes them (a page with every row drawn needs none).
// Each arrives as a queued call on the receiver's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/text/QueryBuilder.h"
#include "viewer/window/ThreadJob.h"

class QObject;

namespace ruvaro::tape {
class TapeReader;
struct StepMarks;
}  // namespace ruvaro::tape

namespace ruvaro::viewer {

using Rows = std::vector<std::vector<std::string>>;

// The step ID in a row's first cell (0 when there is none).
std::int64_t RowId(const std::vector<std::string>& cells);

// The step IDs of a page in its order, kept small: runs of consecutive IDs
// (an unsorted page of the whole tape is one run) while that is smaller,
// else 4 bytes an ID while the IDs fit, else 8.
class StepIdList {
public:
    void Add(std::int64_t id);
    // Frees the room kept for more.
    void Shrink();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::int64_t operator[](std::size_t position) const;
    std::int64_t back() const { return (*this)[size_ - 1]; }
    // Appends the IDs at positions first .. first + count - 1 to out.
    void CopyOut(std::size_t first, std::size_t count, std::vector<std::int64_t>& out) const;
    // The first position of id, or size() when the page does not list it.
    std::size_t Find(std::int64_t id) const;
    // Bytes held (for the tests of its size).
    std::size_t Bytes() const;

private:
    enum class Form { Runs, Narrow, Wide };
    struct Run {
        std::int64_t first;  // the ID at position at
        std::size_t at;      // the run lasts until the next run's position
    };
    void Become(Form form);

    Form form_ = Form::Runs;
    std::vector<Run> runs_;
    std::vector<std::int32_t> narrow_;
    std::vector<std::int64_t> wide_;
    std::size_t size_ = 0;
};

using PageIds = std::shared_ptr<const StepIdList>;

class PageJob {
public:
    // ok is false when not every row could be read. marks: the rows' marks,
    // read with them (empty when they could not be read).
    using FirstFn = std::function<void(Rows&& rows, std::vector<tape::StepMarks>&& marks, bool ok)>;
    using IdsFn = std::function<void(PageIds ids, bool ok)>;
    using ColumnsFn = std::function<void(std::vector<std::string>&& widest)>;

    // firstRows: the rows of the first screen. The calls run on receiver's
    // thread, never after the job was cancelled or destroyed.
    PageJob(const std::string& tapePath, Query query, std::size_t firstRows, QObject* receiver,
            FirstFn onFirst, IdsFn onIds, ColumnsFn onColumns);
    ~PageJob() = default;  // cancels and waits
    PageJob(const PageJob&) = delete;
    PageJob& operator=(const PageJob&) = delete;

    // False when the file could not be opened for reading (nothing will come).
    bool Started() const { return started_; }
    // Stops the job; no call reaches the receiver afterwards.
    void Cancel() { job_.Cancel(); }
    // Waits for the job's end and delivers what it handed over.
    void Finish() { job_.Finish(); }

private:
    // Hands a call to the receiver's thread unless the job was cancelled.
    using Post = std::function<void(std::function<void()>)>;
    void Run();
    // Hands over the first screen with its rows' marks, read in the snapshot.
    void SendFirst(const std::shared_ptr<Rows>& first, bool ok, const Post& post);
    // An ordered page of plain numbers, sorted here: one scan of its rows' IDs
    // and numbers instead of SQLite's sort of the rows, the first screen
    // picked out of them at once. False, with nothing sent, when a value is
    // not a plain number (SQLite then sorts, in its own order of types).
    bool SortHere(const std::shared_ptr<std::atomic<bool>>& cancelled, const Post& post);
    // The whole page came with its first screen (or all that could be read):
    // the snapshot ends, the rows and their IDs go.
    void SendWhole(const std::shared_ptr<Rows>& first, const std::shared_ptr<StepIdList>& ids,
                   bool ok, const Post& post);
    // The rest of a long page: the snapshot ends, its IDs go, then the
    // columns' widest texts.
    void SendRest(const std::shared_ptr<StepIdList>& ids, bool ok,
                  const std::shared_ptr<std::atomic<bool>>& cancelled, const Post& post);
    void WidestColumns(const std::shared_ptr<std::atomic<bool>>& cancelled, const Post& post);

    Query query_;
    std::size_t firstRows_;
    FirstFn onFirst_;
    IdsFn onIds_;
    ColumnsFn onColumns_;
    std::unique_ptr<tape::TapeReader> reader_;
    bool started_ = false;
    ThreadJob job_;  // last: its thread ends before the members it uses go
};

// Texts per column, widest first by an estimate from the characters' usual
// widths: the few that may be the widest of all. Fed row by row (ID, oP,
// mdata, re); Texts() gives each column's candidates joined by '\n'.
class WidestTexts {
public:
    void Add(const std::vector<std::string>& cells);
    // The candidates of an earlier Texts(), offered again.
    void AddTexts(const std::vector<std::string>& texts);
    std::vector<std::string> Texts() const;

private:
    struct Column {
        std::vector<std::pair<int, std::string>> best;  // estimate, text; widest first
        void Offer(int estimate, std::string_view text);
    };
    Column columns_[3];
};

// Runs work on a thread of its own and hands its result to done on the
// receiver's thread, unless cancelled (or destroyed) first.
class TextJob {
public:
    TextJob(QObject* receiver, std::function<std::string(const std::atomic<bool>& cancelled)> work,
            std::function<void(std::string&&)> done);
    TextJob(const TextJob&) = delete;
    TextJob& operator=(const TextJob&) = delete;

private:
    ThreadJob job_;
};

}  // namespace ruvaro::viewer
