// PageModel: which row stands at which place on the viewer's drawn page.
//
// The page shows a list of step IDs under a listing number (0 as the page
// was written, then one number for each list offered to it). A list read
// again is offered to the page, which takes it (draws it, or asks for its
// rows) or refuses it (a selection being made with the mouse); until it
// takes it, the places it reports are places in the list it shows. The
// model is the one holder of those lists, of the final text the page's tail
// shows, of place -> ID (double-click, the row menu, copies) and of the
// rows' table text for a block of places (through the reader given to it).
// The page script only draws the rows it is given at the places it is told;
// the squeeze of a long page's scroll range stays in the script, which
// paints in that frame.
//
// The model lives on the GUI thread; only the functions BlockOf gives may
// be called on another (they hold the IDs they read, not the model).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "browser/RowOwner.h"
#include "viewer/window/PageJob.h"

namespace ruvaro::tape {
class TapeReader;
}

namespace ruvaro::viewer {

class PageModel : public browser::RowOwner {
public:
    // The reader rows are read with on this thread (none: no rows).
    using ReaderFn = std::function<tape::TapeReader*()>;
    explicit PageModel(ReaderFn reader) : reader_(std::move(reader)) {}

    // A new page: nothing listed. tapeOrder: a page in the tape's order
    // (its rows carry the marks that belong to that order).
    void Reset(bool tapeOrder);
    // The page's list as first read (listing 0), and the final text its
    // tail shows.
    void SetIds(PageIds ids);
    void SetFinalText(std::string text) { shown_.finalText = std::move(text); }

    // The list shown (null before it is read), its number and final text.
    const PageIds& Ids() const { return shown_.ids; }
    int Listing() const override { return shown_.listing; }
    const std::string& FinalText() const { return shown_.finalText; }

    // A list read again and not shown yet; kept when the page refuses it,
    // to be offered again while the file stays as it was.
    void Await(PageIds ids) { waiting_ = std::move(ids); }
    const PageIds& Waiting() const { return waiting_; }
    void DropWaiting() { waiting_.reset(); }
    // Offers ids (with its final text) to the page: returns the listing's number.
    int Offer(PageIds ids, std::string finalText);
    // The listing offered and not yet settled (0: none).
    int Offered() const { return offer_.listing; }
    void Settle(int listing, bool taken) override;

    // Where the row at place `row` of the list shown stands in next: the
    // same step, or when it is gone the first still listed of the steps
    // below it, keeps its place.
    std::size_t PlaceIn(const StepIdList& next, std::size_t row) const;

    // The step at place `place` of listing, when that is the listing shown.
    std::optional<std::int64_t> IdAt(int listing, std::int64_t place) const;

    // The ends of a selection, by place (-1 the header, the data rows from
    // 0, then the tail rows); offsets in a cell's text.
    struct Places {
        int listing = 0;
        std::int64_t fromRow = 0;
        int fromCell = 0;
        int fromOffset = 0;
        std::int64_t toRow = 0;
        int toCell = 0;
        int toOffset = 0;
    };
    // What a selection holds: the list it was made on, its ends within the
    // page's rows (toCell -1: to the row's end) and the final text.
    struct Selected {
        PageIds ids;
        std::string finalText;
        Places places;
        bool empty = false;  // nothing selected within the page's rows
    };
    // Nothing when the selection was made on a listing no longer shown.
    std::optional<Selected> Select(const Places& ends) const;

    std::size_t Rows(int listing) const override;
    std::size_t TailRows(int listing) const override;
    std::string TailHtml(int listing) const override;
    // The rows' table text (their marks on their tags) of a block of places,
    // read with the reader given to the model.
    std::string Block(int listing, std::size_t first, std::size_t count) const override;
    // The same as a function of its own, to be called with any reader on
    // any thread: it holds the listing's IDs, not the model.
    using BlockFn =
        std::function<std::string(tape::TapeReader& reader, std::size_t first, std::size_t count)>;
    BlockFn BlockOf(int listing) const;
    // Where the page's requests for rows are read off this thread: asker gets
    // the listing, its block function and the places, and returns false when
    // it cannot take them (they are then read here, at once).
    using AskerFn = std::function<bool(int listing, BlockFn block, std::size_t first,
                                       std::size_t count, Answer answer)>;
    void SetAsker(AskerFn asker) { asker_ = std::move(asker); }
    bool Ask(int listing, std::size_t first, std::size_t count, Answer answer) override;

    // The final text of a page listing ids: its last row's result, read
    // with reader; none when it lists nothing or cannot be read.
    static std::string FinalTextOf(const StepIdList& ids, tape::TapeReader* reader,
                                   const std::string& none);

private:
    struct Listed {
        int listing = 0;
        PageIds ids;
        std::string finalText;
    };
    // The listing shown or offered under that number, or null.
    const Listed* Find(int listing) const;

    ReaderFn reader_;
    AskerFn asker_;
    bool tapeOrder_ = false;
    Listed shown_;
    Listed offer_;  // listing 0: none offered
    PageIds waiting_;
    int lastListing_ = 0;
};

}  // namespace ruvaro::viewer
