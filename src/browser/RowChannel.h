// The row channel of a drawn page.
//
// A long page is shown with only the rows in view (plus a margin) in its
// document; the page asks for the others by position as it scrolls, and the
// channel answers each request with the rows' table text, made by the
// program. The channel also keeps what is needed to draw the same page again
// at the same place on a fresh page process: the row count, the column
// texts, the tail rows and the last place the page reported.
//
// It knows nothing of the rows' format: the program hands it a function that
// gives the table text of rows [first, first + count), and may hand it one
// that asks for that text to be read elsewhere: the page's requests then go
// there, and each answer is sent when it comes, if the page still shows the
// list of rows it asked from.
#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ruvaro::browser {

class RowChannel {
public:
    using BlockFn = std::function<std::string(std::size_t first, std::size_t count)>;
    using SendFn = std::function<void(const QString& script)>;
    // Rows asked for now and answered later, on this thread: answer gets
    // the rows' table text (or is dropped, for a list of rows given up).
    using Answer = std::function<void(std::string&& html)>;
    using AskFn =
        std::function<void(int listing, std::size_t first, std::size_t count, Answer answer)>;

    explicit RowChannel(SendFn send) : send_(std::move(send)) {}

    // A new page: what the channel held goes.
    void Reset(int generation);
    // Page `generation` has `rows` data rows and `tailRows` rows after them;
    // rows come from block, or those the page asks for from ask when given.
    void Start(int generation, std::size_t rows, std::size_t tailRows, BlockFn block,
               AskFn ask = {});
    // The widest texts of each column (one text per column, lines joined by
    // '\n'): the columns keep the width the whole page gives them.
    void SetColumnTexts(int generation, const std::vector<std::string>& texts);
    // The tail rows' table text, when it changed after the page was written.
    void SetTail(int generation, const std::string& html);
    // Brings row `position` into the middle of the view.
    void Reveal(int generation, std::size_t position);

    // The page's rows changed: it has `rows` data rows now, from block, and
    // these tail rows. The new listing is offered to the page
    // (CWebBrowser2::RelistPage), which may refuse it: it becomes the page's
    // only once the page took it (Settle, or the page's first request for
    // its rows). Returns the listing's number.
    int Relist(int generation, std::size_t rows, std::size_t tailRows, BlockFn block,
               const std::string& tailHtml, AskFn ask = {});
    // The page's answer to the offer of listing.
    void Settle(int listing, bool taken);
    // The table text of rows [first, first + count) of listing, as its block gives it.
    std::string Block(int listing, std::size_t first, std::size_t count) const;
    // The number of the listing the page shows (0: the rows it was written with).
    int Listing() const { return listing_; }

    // A report of the page ("need:..." or "at:..."); false when it was none.
    bool OnReport(QStringView kind, QStringView rest);
    // The page was written again on a fresh page process: draw it again, at
    // the place it was.
    void Replay();

    bool Active() const { return generation_ > 0 && started_; }
    std::size_t Rows() const { return rows_; }
    // The first row in view and its offset, as last reported.
    std::size_t TopRow() const { return topRow_; }
    // Row requests answered for the current page (for tests and benchmarks).
    std::size_t Answered() const { return answered_; }
    // The time this thread spent on the page's row requests: on each
    // request, and on its answer when that comes later (for benchmarks).
    std::chrono::nanoseconds AnswerTime() const { return answerTime_; }

private:
    void SendDrawn();
    void Take(int listing);
    // Rows of listing from first, for page `generation`, asked for by it.
    void SendRows(int generation, int listing, std::size_t first, const std::string& html);

    SendFn send_;
    int generation_ = 0;
    bool started_ = false;
    int listing_ = 0;
    std::size_t rows_ = 0;
    std::size_t tailRows_ = 0;
    BlockFn block_;
    AskFn ask_;
    // A listing offered to the page and not yet taken.
    struct Offer {
        int listing = 0;
        std::size_t rows = 0;
        std::size_t tailRows = 0;
        BlockFn block;
        AskFn ask;
        std::string tail;
    };
    Offer offer_;
    int lastListing_ = 0;
    std::vector<std::string> columnTexts_;
    std::string tail_;
    std::size_t topRow_ = 0;
    int topOffset_ = 0;
    bool placed_ = false;  // the page reported a place
    mutable std::size_t answered_ = 0;
    std::chrono::nanoseconds answerTime_{0};
};

}  // namespace ruvaro::browser
