// What a drawn page's row channel asks of the program: the program owns
// which row stands at which place (its page model); the channel only carries
// rows and reports between the page and it. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ruvaro::browser {

class RowOwner {
public:
    virtual ~RowOwner() = default;
    // The number of the listing the page shows (0: the rows it was written with).
    virtual int Listing() const = 0;
    // The data rows of listing, the one shown or the one offered; 0 for any other.
    virtual std::size_t Rows(int listing) const = 0;
    // The rows after the data rows of listing, and their table text.
    virtual std::size_t TailRows(int listing) const = 0;
    virtual std::string TailHtml(int listing) const = 0;
    // The table text of rows [first, first + count) of listing (count
    // already within its rows); empty for a listing neither shown nor offered.
    virtual std::string Block(int listing, std::size_t first, std::size_t count) const = 0;
    // The same text read elsewhere (off the GUI thread) and handed to answer
    // later, on this thread; false when the owner gives it only at once
    // (Block). An answer may never come (a page or listing given up).
    using Answer = std::function<void(std::string&& html)>;
    virtual bool Ask(int listing, std::size_t first, std::size_t count, Answer answer) {
        static_cast<void>(listing);
        static_cast<void>(first);
        static_cast<void>(count);
        static_cast<void>(answer);
        return false;
    }
    // The page's answer to the offer of listing: it took it (asked for its
    // rows, or said so) or refused it.
    virtual void Settle(int listing, bool taken) = 0;
};

}  // namespace ruvaro::browser
