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
// gives the table text of rows [first, first + count).
#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ruvaro::browser {

class RowChannel {
public:
    using BlockFn = std::function<std::string(std::size_t first, std::size_t count)>;
    using SendFn = std::function<void(const QString& script)>;

    explicit RowChannel(SendFn send) : send_(std::move(send)) {}

    // A new page: what the channel held goes.
    void Reset(int generation);
    // Page `generation` has `rows` data rows and `tailRows` rows after them;
    // rows come from block.
    void Start(int generation, std::size_t rows, std::size_t tailRows, BlockFn block);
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
               const std::string& tailHtml);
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

private:
    void SendDrawn();
    void Take(int listing);

    SendFn send_;
    int generation_ = 0;
    bool started_ = false;
    int listing_ = 0;
    std::size_t rows_ = 0;
    std::size_t tailRows_ = 0;
    BlockFn block_;
    // A listing offered to the page and not yet taken.
    struct Offer {
        int listing = 0;
        std::size_t rows = 0;
        std::size_t tailRows = 0;
        BlockFn block;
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
};

}  // namespace ruvaro::browser
