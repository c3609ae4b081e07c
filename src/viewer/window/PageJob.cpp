/*
 * Reads one page of the tape on a worker thread and hands each result back through job_ to the
 * receiver, in a fixed order: the first screen of rows with their marks, then the page's full ID
 * list, then the widest cell texts for sizing the columns. All reads from the first rows to the
 * IDs happen inside one reader snapshot, so they see the same tape. An ordered page whose sort
 * values are all plain numbers is sorted here by SortHere; otherwise the statement's own order is
 * used. StepIdList holds IDs compactly, as runs of consecutive IDs, 32-bit values or 64-bit
 * values, and changes form as IDs arrive. WidestTexts keeps a few candidate texts per column,
 * ranked by an estimated width.
 */
#include "viewer/window/PageJob.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "tape/TapeReader.h"

namespace ruvaro::viewer {

// The first cell parsed as a decimal integer; 0 when there are no cells or the cell does not start
// with a number, because from_chars leaves id untouched when it fails.
std::int64_t RowId(const std::vector<std::string>& cells) {
    std::int64_t id = 0;
    if (!cells.empty()) std::from_chars(cells[0].data(), cells[0].data() + cells[0].size(), id);
    return id;
}

namespace {

// The first count of keys in the order before, sorted; keys stay as they
// are. One pass that keeps a short list of candidates and drops those no
// better than the count-th best so far: a tape whose numbers grow in its
// order (a sorted page read against the grain) costs no more than any other.
template <class Key, class Before>
std::vector<Key> FirstInOrder(const std::vector<Key>& keys, std::size_t count, Before before) {
    std::vector<Key> best;
    if (count == 0) return best;
    // Candidates pile up until room, then are cut back to count. For count 50 room is 4096; for
    // count 2000 it is 8000.
    const std::size_t room = std::max<std::size_t>(4 * count, 4096);
    best.reserve(room);
    bool full = false;  // best holds count keys and the last is the count-th best
    for (const Key& key : keys) {
        // After a cut, best[count - 1] stays the threshold even as later keys are appended past
        // it, because appending never moves it. A key that is not strictly before it cannot reach
        // the first count.
        if (full && !before(key, best[count - 1])) continue;
        best.push_back(key);
        if (best.size() < room) continue;
        // nth_element places the count-th best at count - 1 with the better keys before it, so
        // resize keeps exactly the first count.
        std::nth_element(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(count - 1),
                         best.end(), before);
        best.resize(count);
        // The count-th best at the end, the better ones before it in any order.
        full = true;
    }
    // When keys holds fewer than count keys, no cut ever happened and all of them are returned,
    // sorted.
    std::sort(best.begin(), best.end(), before);
    if (best.size() > count) best.resize(count);
    return best;
}

}  // namespace

PageJob::PageJob(const std::string& tapePath, Query query, std::size_t firstRows, QObject* receiver,
                 FirstFn onFirst, IdsFn onIds, ColumnsFn onColumns)
    : query_(std::move(query)),
      firstRows_(firstRows),
      onFirst_(std::move(onFirst)),
      onIds_(std::move(onIds)),
      onColumns_(std::move(onColumns)),
      reader_(std::make_unique<tape::TapeReader>(tapePath)),
      job_(receiver) {
    // Set before Start so that a cancel at any moment interrupts a long read on the worker.
    job_.OnCancel([this] { reader_->Interrupt(); });
    // An unopened tape starts no work, so none of the three callbacks is ever posted.
    if (!reader_->IsOpen()) return;
    started_ = true;
    job_.Start([this] { Run(); });
}

void PageJob::Run() {
    const auto& cancelled = job_.Flag();
    auto post = [this](std::function<void()> call) { job_.HandBack(std::move(call)); };
    const tape::Statement& statement = query_.statement;
    auto first = std::make_shared<Rows>();
    auto ids = std::make_shared<StepIdList>();
    bool ok = true;
    if (!statement.sql.empty()) {
        // Every path below that sends IDs ends this snapshot, in SendWhole or SendRest.
        reader_->BeginSnapshot();
        // SortHere returns false only when the keys are not all plain numbers; the rows are then
        // read in the statement's own order below.
        if (query_.order != Order::None && SortHere(cancelled, post)) return;
        ok = reader_->ForEachRow(
            FirstRows(statement, firstRows_),
            [&](const std::vector<std::string>& cells) { first->push_back(cells); });
        // A full first screen means more rows may follow. For example, with firstRows_ 40, reading
        // 40 rows leads to a separate ID read, while reading 12 rows makes those 12 the whole
        // page.
        if (ok && first->size() >= firstRows_) {
            // The first screen goes now: reading (and for an ordered page
            // sorting) all the IDs takes far longer.
            SendFirst(first, true, post);
            {
                std::vector<std::int64_t> read;
                ok = reader_->ReadIds(IdList(statement), read);
                for (const std::int64_t id : read) ids->Add(id);
            }
            SendRest(ids, ok, cancelled, post);
            return;
        }
    }
    // The first screen is the whole page (or all that could be read): its
    // IDs are those rows'.
    for (const auto& row : *first) ids->Add(RowId(row));
    SendWhole(first, ids, ok, post);
}

// Marks for exactly the sent rows; when that read fails the rows go with no marks at all rather
// than with some.
void PageJob::SendFirst(const std::shared_ptr<Rows>& first, bool ok, const Post& post) {
    std::vector<std::int64_t> ids;
    ids.reserve(first->size());
    for (const auto& row : *first) ids.push_back(RowId(row));
    auto marks = std::make_shared<std::vector<tape::StepMarks>>();
    if (!reader_->ReadMarks(ids.data(), ids.size(), *marks)) marks->clear();
    post(
        [this, first, marks, ok]() mutable { onFirst_(std::move(*first), std::move(*marks), ok); });
}

void PageJob::SendWhole(const std::shared_ptr<Rows>& first, const std::shared_ptr<StepIdList>& ids,
                        bool ok, const Post& post) {
    SendFirst(first, ok, post);
    // The snapshot ends before the IDs are posted, and the first screen has been posted before
    // them.
    reader_->EndSnapshot();
    post([this, ids, ok] { onIds_(ids, ok); });
}

void PageJob::SendRest(const std::shared_ptr<StepIdList>& ids, bool ok,
                       const std::shared_ptr<std::atomic<bool>>& cancelled, const Post& post) {
    // Trims spare capacity, since the list is kept after it is handed over.
    ids->Shrink();
    reader_->EndSnapshot();
    post([this, ids, ok] { onIds_(ids, ok); });
    // The column pass runs after the snapshot has ended, and only when the IDs were read
    // completely and no cancel came.
    if (ok && !cancelled->load()) WidestColumns(cancelled, post);
}

bool PageJob::SortHere(const std::shared_ptr<std::atomic<bool>>& cancelled, const Post& post) {
    using Key = tape::TapeReader::SortKey;
    std::vector<Key> keys;
    bool numeric = true;
    bool ok = reader_->ReadSortKeys(SortKeys(query_.statement), keys, numeric);
    // A failed read is not a fallback case: it continues with shown 0 and ends in SendWhole with
    // ok false.
    if (ok && !numeric) return false;
    // The statement's order: the number, then the ID.
    const bool desc = query_.order == Order::Desc;
    auto before = [desc](const Key& a, const Key& b) {
        if (a.value != b.value) return desc ? a.value > b.value : a.value < b.value;
        return a.id < b.id;
    };
    const std::size_t shown = ok ? std::min(firstRows_, keys.size()) : 0;
    const std::vector<Key> top = FirstInOrder(keys, shown, before);
    std::vector<std::int64_t> firstIds;
    firstIds.reserve(shown);
    for (const Key& key : top) firstIds.push_back(key.id);
    auto first = std::make_shared<Rows>();
    ok = ok && reader_->ReadSteps(
                   firstIds.data(), firstIds.size(),
                   [&](const std::vector<std::string>& cells) { first->push_back(cells); });
    auto ids = std::make_shared<StepIdList>();
    // Exactly firstRows_ keys still take the full path below, so the IDs are sent separately, just
    // as Run does for a full first screen.
    if (!ok || keys.size() < firstRows_) {
        // The first screen is the whole page (or all that could be read).
        for (const std::int64_t id : firstIds) ids->Add(id);
        SendWhole(first, ids, ok, post);
        return true;
    }
    SendFirst(first, true, post);
    // The full sort of every key waits until the first screen has already gone.
    std::sort(keys.begin(), keys.end(), before);
    for (const Key& key : keys) ids->Add(key.id);
    // Swapping with an empty vector frees the keys' memory before the column pass reads the whole
    // page again.
    std::vector<Key>().swap(keys);
    SendRest(ids, true, cancelled, post);
    return true;
}

// Reads every row unordered; on a failed read or a cancel, no widths are sent.
void PageJob::WidestColumns(const std::shared_ptr<std::atomic<bool>>& cancelled, const Post& post) {
    WidestTexts widest;
    if (!reader_->ForEachRow(Unordered(query_.statement),
                             [&](const std::vector<std::string>& cells) { widest.Add(cells); }))
        return;
    if (cancelled->load()) return;
    auto texts = std::make_shared<std::vector<std::string>>(widest.Texts());
    post([this, texts] { onColumns_(std::move(*texts)); });
}

// ---------------------------------------------------------------- step IDs

void StepIdList::Add(std::int64_t id) {
    // Each run holds its first ID and the position where it starts, and it extends to the next
    // run's start or to size_. For example, adding 5, 6, 7 and 10 gives runs {5,0} and {10,3} with
    // size_ 4.
    switch (form_) {
        case Form::Runs:
            if (!runs_.empty() &&
                id == runs_.back().first + static_cast<std::int64_t>(size_ - runs_.back().at)) {
                ++size_;
                return;
            }
            // More runs than IDs would take as a list: a list from now on.
            if ((runs_.size() + 1) * sizeof(Run) > size_ * sizeof(std::int32_t) + 4096) {
                Become(Form::Narrow);
                Add(id);
                return;
            }
            runs_.push_back({id, size_});
            ++size_;
            return;
        case Form::Narrow:
            // An ID outside the int32 range moves the whole list to 64-bit values; the list never
            // returns to a smaller form.
            if (id < INT32_MIN || id > INT32_MAX) {
                Become(Form::Wide);
                Add(id);
                return;
            }
            narrow_.push_back(static_cast<std::int32_t>(id));
            ++size_;
            return;
        case Form::Wide:
            wide_.push_back(id);
            ++size_;
            return;
    }
}

// Copies every ID out, clears all three stores, and adds the IDs back in the new form. Re-adding
// may itself move on to Wide if an earlier ID does not fit in 32 bits.
void StepIdList::Become(Form form) {
    std::vector<std::int64_t> all;
    all.reserve(size_);
    CopyOut(0, size_, all);
    runs_ = {};
    narrow_ = {};
    wide_ = {};
    form_ = form;
    size_ = 0;
    if (form == Form::Wide) wide_.reserve(all.size());
    for (const std::int64_t id : all) Add(id);
}

void StepIdList::Shrink() {
    runs_.shrink_to_fit();
    narrow_.shrink_to_fit();
    wide_.shrink_to_fit();
}

std::int64_t StepIdList::operator[](std::size_t position) const {
    switch (form_) {
        case Form::Runs: {
            // The first run starting after position, stepped back by one, is the run that holds
            // position. With runs {5,0},{10,3}, position 2 gives 5+2=7 and position 3 gives 10.
            // position must be below size_.
            auto run = std::upper_bound(runs_.begin(), runs_.end(), position,
                                        [](std::size_t p, const Run& r) { return p < r.at; });
            --run;
            return run->first + static_cast<std::int64_t>(position - run->at);
        }
        case Form::Narrow:
            return narrow_[position];
        case Form::Wide:
            return wide_[position];
    }
    return 0;
}

void StepIdList::CopyOut(std::size_t first, std::size_t count,
                         std::vector<std::int64_t>& out) const {
    // A start at or past the end appends nothing, and count is clipped to the IDs that remain.
    if (first >= size_) return;
    count = std::min(count, size_ - first);
    switch (form_) {
        case Form::Runs:
            // In the runs form each ID costs one binary search.
            for (std::size_t i = 0; i < count; ++i) out.push_back((*this)[first + i]);
            return;
        case Form::Narrow:
            out.insert(out.end(), narrow_.begin() + static_cast<std::ptrdiff_t>(first),
                       narrow_.begin() + static_cast<std::ptrdiff_t>(first + count));
            return;
        case Form::Wide:
            out.insert(out.end(), wide_.begin() + static_cast<std::ptrdiff_t>(first),
                       wide_.begin() + static_cast<std::ptrdiff_t>(first + count));
            return;
    }
}

// Returns the ID's position, or size_ when it is absent, by a linear scan; a value outside int32
// cannot be in the narrow store.
std::size_t StepIdList::Find(std::int64_t id) const {
    switch (form_) {
        case Form::Runs:
            for (std::size_t k = 0; k < runs_.size(); ++k) {
                const std::size_t end = k + 1 < runs_.size() ? runs_[k + 1].at : size_;
                const std::int64_t length = static_cast<std::int64_t>(end - runs_[k].at);
                if (id >= runs_[k].first && id < runs_[k].first + length)
                    return runs_[k].at + static_cast<std::size_t>(id - runs_[k].first);
            }
            return size_;
        case Form::Narrow:
            if (id < INT32_MIN || id > INT32_MAX) return size_;
            return static_cast<std::size_t>(
                std::find(narrow_.begin(), narrow_.end(), static_cast<std::int32_t>(id)) -
                narrow_.begin());
        case Form::Wide:
            return static_cast<std::size_t>(std::find(wide_.begin(), wide_.end(), id) -
                                            wide_.begin());
    }
    return size_;
}

std::size_t StepIdList::Bytes() const {
    // Counts capacity rather than size, so the figure reflects reserved memory until Shrink is
    // called.
    return runs_.capacity() * sizeof(Run) + narrow_.capacity() * sizeof(std::int32_t) +
           wide_.capacity() * sizeof(std::int64_t);
}

// ---------------------------------------------------------------- widest texts

namespace {

// A character's width in about tenths of the font size, as most fonts draw
// the few characters the tape's cells hold.
int Estimate(std::string_view text) {
    // Works per byte. For example, "1,234.5" gives five digits at 10 plus ',' and '.' at 5 each,
    // for 60. Each byte of a multi-byte UTF-8 character counts 18.
    int w = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            w += 10;
        } else if (c == ',' || c == '.' || c == ' ') {
            w += 5;
        } else if (c == '-') {
            w += 6;
        } else if (c == '+' || c == '*') {
            w += 10;
        } else {
            w += 18;
        }
    }
    return w;
}

constexpr std::size_t kCandidates = 6;

}  // namespace

void WidestTexts::Column::Offer(int estimate, std::string_view text) {
    // best stays sorted by estimate, widest first, and holds at most kCandidates texts. When it is
    // full, a text no wider than the last is rejected, and a text already held is never added
    // twice.
    if (best.size() == kCandidates && estimate <= best.back().first) return;
    for (const auto& b : best) {
        if (b.second == text) return;
    }
    auto at = std::find_if(best.begin(), best.end(),
                           [estimate](const auto& b) { return b.first < estimate; });
    // The text goes before the first narrower one, so among equal estimates the one offered
    // earlier ranks higher.
    best.insert(at, {estimate, std::string(text)});
    if (best.size() > kCandidates) best.pop_back();
}

void WidestTexts::Add(const std::vector<std::string>& cells) {
    // Rows with fewer than four cells add nothing.
    if (cells.size() < 4) return;
    // The first cell shows "ID oP".
    const int first = Estimate(cells[0]) + 5 + Estimate(cells[1]);
    // The same test that Offer makes, done first so that the "ID op" string is built only for a
    // row that could enter.
    if (columns_[0].best.size() < kCandidates || first > columns_[0].best.back().first)
        columns_[0].Offer(first, cells[0] + " " + cells[1]);
    columns_[1].Offer(Estimate(cells[2]), cells[2]);
    columns_[2].Offer(Estimate(cells[3]), cells[3]);
}

void WidestTexts::AddTexts(const std::vector<std::string>& texts) {
    // Each of the first three texts is split at newlines and every line is offered, so the output
    // of Texts can be fed back in.
    for (std::size_t c = 0; c < texts.size() && c < 3; ++c) {
        std::string_view rest = texts[c];
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            columns_[c].Offer(Estimate(rest.substr(0, end)), rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
}

// One string per column, its candidates joined by newlines, widest first.
std::vector<std::string> WidestTexts::Texts() const {
    std::vector<std::string> out;
    for (const Column& c : columns_) {
        std::string joined;
        for (const auto& b : c.best) {
            if (!joined.empty()) joined.push_back('\n');
            joined += b.second;
        }
        out.push_back(std::move(joined));
    }
    return out;
}

// ---------------------------------------------------------------- text job

TextJob::TextJob(QObject* receiver,
                 std::function<std::string(const std::atomic<bool>& cancelled)> work,
                 std::function<void(std::string&&)> done)
    : job_(receiver) {
    // The work gets the job's cancel flag, and its text is handed back through job_ to done.
    job_.Start([this, work = std::move(work), done = std::move(done)] {
        auto text = std::make_shared<std::string>(work(*job_.Flag()));
        job_.HandBack([text, done] { done(std::move(*text)); });
    });
}

}  // namespace ruvaro::viewer
