// The rows a drawn page asks for as it scrolls, read away from the GUI thread.
//
// One thread with a read-only reader of its own reads the requests in the
// order they came: each block's rows with their marks, as the page's table
// text, handed to the request's answer as a queued call on the receiver's
// thread (never after the job was destroyed). A request of an older page or
// listing than one asked for later is dropped unread: the page asks only
// for rows of the list it shows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "viewer/window/PageModel.h"
#include "viewer/window/ThreadJob.h"

class QObject;

namespace ruvaro::tape {
class TapeReader;
}

namespace ruvaro::viewer {

class RowJob {
public:
    struct Request {
        int generation = 0;        // the page (CWebBrowser2::BeginPage)
        int listing = 0;           // its list of rows (PageModel::Listing)
        PageModel::BlockFn block;  // the listing's rows as table text, with any reader
        std::size_t first = 0;     // the places asked for
        std::size_t count = 0;
    };
    using AnswerFn = std::function<void(std::string&& html)>;

    RowJob(const std::string& tapePath, QObject* receiver);
    ~RowJob();  // cancels and waits
    RowJob(const RowJob&) = delete;
    RowJob& operator=(const RowJob&) = delete;

    // False when the file could not be opened for reading (nothing is read).
    bool Started() const { return job_.Started(); }
    void Ask(Request request, AnswerFn answer);
    // Requests not read yet go unanswered (a new page).
    void Drop();
    // The tape's file was replaced: the requests from now on read the new one.
    void Reopen();

private:
    void Run();

    struct Pending {
        Request request;
        AnswerFn answer;
    };
    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stop_ = false;
    bool reopen_ = false;
    std::unique_ptr<tape::TapeReader> reader_;  // swapped only under mutex_
    ThreadJob job_;  // last: its thread ends before the members it uses go
};

}  // namespace ruvaro::viewer
