#include "viewer/window/PageModel.h"

#include <algorithm>
#include <vector>

#include "tape/TapeReader.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {

namespace {

// The table text of rows [first, first + count) of ids (count within them).
std::string RowsHtml(tape::TapeReader& reader, const StepIdList& ids, bool tapeOrder,
                     std::size_t first, std::size_t count) {
    std::string html;
    html.reserve(count * 96);
    std::vector<std::int64_t> block;
    block.reserve(count);
    ids.CopyOut(first, count, block);
    // The marks, one statement for the block; a block without them is drawn plain.
    std::vector<std::string> marks;
    std::vector<tape::StepMarks> read;
    if (reader.ReadMarks(block.data(), block.size(), read)) {
        // The line over a new sum and the mark of a voided step belong to
        // the tape's order.
        marks.reserve(read.size());
        for (const auto& m : read) marks.push_back(MarkClasses(m, tapeOrder));
    }
    std::size_t i = 0;
    reader.ReadSteps(block.data(), block.size(), [&](const std::vector<std::string>& cells) {
        AppendRowHtml(html, cells[0], cells[1], cells[2], cells[3],
                      i < marks.size() ? std::string_view(marks[i]) : std::string_view());
        ++i;
    });
    return html;
}

}  // namespace

void PageModel::Reset(bool tapeOrder) {
    tapeOrder_ = tapeOrder;
    shown_ = Listed();
    offer_ = Listed();
    waiting_.reset();
    lastListing_ = 0;
}

void PageModel::SetIds(PageIds ids) {
    shown_.ids = std::move(ids);
}

int PageModel::Offer(PageIds ids, std::string finalText) {
    waiting_ = ids;
    offer_.listing = ++lastListing_;
    offer_.ids = std::move(ids);
    offer_.finalText = std::move(finalText);
    return offer_.listing;
}

void PageModel::Settle(int listing, bool taken) {
    if (listing == 0 || offer_.listing != listing) return;
    if (taken) {
        shown_ = std::move(offer_);
        waiting_.reset();
    }
    // Refused: the places the page reports stay places in the list shown;
    // the list read waits to be offered again.
    offer_ = Listed();
}

const PageModel::Listed* PageModel::Find(int listing) const {
    if (listing == shown_.listing) return &shown_;
    if (offer_.listing != 0 && listing == offer_.listing) return &offer_;
    return nullptr;
}

std::size_t PageModel::PlaceIn(const StepIdList& next, std::size_t row) const {
    const std::size_t n = next.size();
    std::size_t place = n > 0 ? std::min(row, n - 1) : 0;
    const PageIds& old = shown_.ids;
    if (old == nullptr || row >= old->size() || (row < n && next[row] == (*old)[row])) return place;
    // Only a few rows below are looked at: a list changed that much keeps
    // the place by its number.
    for (std::size_t k = row; k < old->size() && k < row + 32; ++k) {
        const std::size_t found = next.Find((*old)[k]);
        if (found == n) continue;
        place = found >= k - row ? found - (k - row) : 0;
        break;
    }
    return place;
}

std::optional<std::int64_t> PageModel::IdAt(int listing, std::int64_t place) const {
    if (listing != shown_.listing || shown_.ids == nullptr || place < 0 ||
        static_cast<std::size_t>(place) >= shown_.ids->size())
        return std::nullopt;
    return (*shown_.ids)[static_cast<std::size_t>(place)];
}

std::optional<PageModel::Selected> PageModel::Select(const Places& ends) const {
    if (shown_.ids == nullptr || ends.listing != shown_.listing) return std::nullopt;
    Selected s;
    s.ids = shown_.ids;
    s.finalText = shown_.finalText;
    const auto n = static_cast<std::int64_t>(s.ids->size());
    const std::int64_t rows = n + static_cast<std::int64_t>(viewer::TailRows(n == 0));
    // The ends within the page's rows: one before the header is the header's
    // start, one past the last row that row's end.
    Places& e = s.places;
    e = ends;
    if (e.fromRow < -1) {
        e.fromRow = -1;
        e.fromCell = 0;
        e.fromOffset = 0;
    }
    if (e.toRow >= rows) {
        e.toRow = rows - 1;
        e.toCell = -1;
        e.toOffset = 0;
    }
    s.empty = e.fromRow >= rows || e.toRow < e.fromRow;
    return s;
}

std::size_t PageModel::Rows(int listing) const {
    const Listed* l = Find(listing);
    return l != nullptr && l->ids != nullptr ? l->ids->size() : 0;
}

std::size_t PageModel::TailRows(int listing) const {
    return viewer::TailRows(Rows(listing) == 0);
}

std::string PageModel::TailHtml(int listing) const {
    const Listed* l = Find(listing);
    if (l == nullptr) return {};
    return viewer::TailHtml(l->finalText, Rows(listing) == 0);
}

std::string PageModel::Block(int listing, std::size_t first, std::size_t count) const {
    tape::TapeReader* reader = reader_ ? reader_() : nullptr;
    if (reader == nullptr) return {};
    return BlockOf(listing)(*reader, first, count);
}

PageModel::BlockFn PageModel::BlockOf(int listing) const {
    const Listed* l = Find(listing);
    PageIds ids = l != nullptr ? l->ids : nullptr;
    return [ids, tapeOrder = tapeOrder_](tape::TapeReader& reader, std::size_t first,
                                         std::size_t count) {
        if (ids == nullptr || first >= ids->size() || count == 0) return std::string();
        return RowsHtml(reader, *ids, tapeOrder, first, std::min(count, ids->size() - first));
    };
}

bool PageModel::Ask(int listing, std::size_t first, std::size_t count, Answer answer) {
    if (!asker_ || Find(listing) == nullptr) return false;
    return asker_(listing, BlockOf(listing), first, count, std::move(answer));
}

std::string PageModel::FinalTextOf(const StepIdList& ids, tape::TapeReader* reader,
                                   const std::string& none) {
    std::string text = none;
    if (ids.empty() || reader == nullptr) return text;
    const std::int64_t last = ids.back();
    reader->ReadSteps(&last, 1, [&](const std::vector<std::string>& cells) {
        text = cells.size() > 3 ? cells[3] : std::string();
    });
    return text;
}

}  // namespace ruvaro::viewer
