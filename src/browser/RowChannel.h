// The row channel of a drawn page.
//
// A long page is shown with only the rows in view (plus a margin) in its
// document; the page asks for the others by position as it scrolls, and the
// channel answers each request with the rows' table text. The channel is
// transport only: which rows stand at which places, and their text, it asks
// of the program's page model (RowOwner.h), which owns them. To draw the
// same page again at the same place on a fresh page process it keeps only
// what it sent besides: the column texts and the last place the page
// reported.
#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "browser/RowOwner.h"

namespace ruvaro::browser {

class RowChannel {
public:
    using SendFn = std::function<void(const QString& script)>;

    explicit RowChannel(SendFn send) : send_(std::move(send)) {}

    // The owner of the page's rows (kept by the caller; none: no drawn pages).
    void SetOwner(RowOwner* owner) { owner_ = owner; }
    RowOwner* Owner() const { return owner_; }
    // A new page: what the channel held goes.
    void Reset(int generation);
    // Page `generation` (written with its first rows and its tail rows) is
    // drawn from the owner's listing shown.
    void Start(int generation);
    // The widest texts of each column (one text per column, lines joined by
    // '\n'): the columns keep the width the whole page gives them.
    void SetColumnTexts(int generation, const std::vector<std::string>& texts);
    // The tail rows' table text, when it changed after the page was written.
    void SetTail(int generation, const std::string& html);
    // Brings row `position` into the middle of the view.
    void Reveal(int generation, std::size_t position);

    // The table text of rows [first, first + count) of listing, as the owner
    // gives it (counted as an answer).
    std::string Block(int listing, std::size_t first, std::size_t count) const;
    // The page's answer to the offer of listing, handed to the owner.
    void Settle(int listing, bool taken);
    // The number of the listing the page shows (0: the rows it was written with).
    int Listing() const { return owner_ != nullptr ? owner_->Listing() : 0; }

    // A report of the page ("need:..." or "at:..."); false when it was none.
    bool OnReport(QStringView kind, QStringView rest);
    // The page was written again on a fresh page process: draw it again, at
    // the place it was, with the listing it shows now.
    void Replay();

    bool Active() const { return generation_ > 0 && started_ && owner_ != nullptr; }
    // The data rows of the listing shown.
    std::size_t Rows() const { return owner_ != nullptr ? owner_->Rows(Listing()) : 0; }
    // The first row in view and its offset, as last reported.
    std::size_t TopRow() const { return topRow_; }
    // Row requests answered for the current page (for tests and benchmarks).
    std::size_t Answered() const { return answered_; }
    // The time this thread spent on the page's row requests: on each
    // request, and on its answer when that comes later (for benchmarks).
    std::chrono::nanoseconds AnswerTime() const { return answerTime_; }

private:
    void SendDrawn();
    // Rows of listing from first, for page `generation`, asked for by it:
    // sent only while the page shows that page and listing.
    void SendRows(int generation, int listing, std::size_t first, const std::string& html);

    SendFn send_;
    RowOwner* owner_ = nullptr;
    int generation_ = 0;
    bool started_ = false;
    std::vector<std::string> columnTexts_;
    std::size_t topRow_ = 0;
    int topOffset_ = 0;
    bool placed_ = false;  // the page reported a place
    mutable std::size_t answered_ = 0;
    std::chrono::nanoseconds answerTime_{0};
};

}  // namespace ruvaro::browser
