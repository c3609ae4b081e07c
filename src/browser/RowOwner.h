// What a drawn page's row channel asks of the program: the program owns
// which row stands at which place (its page model); the channel only carries
// rows and reports between the page and it. Plain C++, no Qt.
#pragma once

#include <cstddef>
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
    // The page's answer to the offer of listing: it took it (asked for its
    // rows, or said so) or refused it.
    virtual void Settle(int listing, bool taken) = 0;
};

}  // namespace ruvaro::browser
