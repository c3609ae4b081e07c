#include "viewer/window/PageJob.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <charconv>

#include "tape/TapeReader.h"

namespace ruvaro::viewer {

PageJob::PageJob(const std::string& tapePath, Query query, std::size_t firstRows, QObject* receiver,
                 FirstFn onFirst, IdsFn onIds, ColumnsFn onColumns)
    : query_(std::move(query)),
      firstRows_(firstRows),
      receiver_(receiver),
      onFirst_(std::move(onFirst)),
      onIds_(std::move(onIds)),
      onColumns_(std::move(onColumns)),
      reader_(std::make_unique<tape::TapeReader>(tapePath)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    if (!reader_->IsOpen()) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

PageJob::~PageJob() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

void PageJob::Cancel() {
    cancelled_->store(true);
    reader_->Interrupt();
}

void PageJob::Finish() {
    if (thread_.joinable()) thread_.join();
    // The queued results, delivered now.
    QCoreApplication::sendPostedEvents(receiver_, QEvent::MetaCall);
}

void PageJob::Run() {
    auto cancelled = cancelled_;
    auto post = [&](std::function<void()> call) {
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            receiver_,
            [cancelled, call = std::move(call)] {
                if (!cancelled->load()) call();
            },
            Qt::QueuedConnection);
    };
    const tape::Statement& statement = query_.statement;
    auto first = std::make_shared<Rows>();
    auto ids = std::make_shared<std::vector<std::int64_t>>();
    bool ok = true;
    if (!statement.sql.empty()) {
        reader_->BeginSnapshot();
        ok = reader_->ForEachRow(
            FirstRows(statement, firstRows_),
            [&](const std::vector<std::string>& cells) { first->push_back(cells); });
        if (ok && first->size() >= firstRows_) ok = reader_->ReadIds(IdList(statement), *ids);
        reader_->EndSnapshot();
    }
    const bool whole = first->size() < firstRows_;
    if (whole) {
        // The first screen is the whole page: its IDs are those rows'.
        ids->clear();
        for (const auto& row : *first) {
            std::int64_t id = 0;
            const std::string& cell = row.empty() ? std::string() : row[0];
            std::from_chars(cell.data(), cell.data() + cell.size(), id);
            ids->push_back(id);
        }
    }
    post([this, first, ok]() mutable { onFirst_(std::move(*first), ok); });
    post([this, ids, ok] { onIds_(ids, ok); });
    if (whole || !ok || cancelled->load()) return;
    WidestTexts widest;
    if (!reader_->ForEachRow(Unordered(statement),
                             [&](const std::vector<std::string>& cells) { widest.Add(cells); }))
        return;
    auto texts = std::make_shared<std::vector<std::string>>(widest.Texts());
    post([this, texts] { onColumns_(std::move(*texts)); });
}

// ---------------------------------------------------------------- widest texts

namespace {

// A character's width in about tenths of the font size, as most fonts draw
// the few characters the tape's cells hold.
int Estimate(std::string_view text) {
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
    if (best.size() == kCandidates && estimate <= best.back().first) return;
    for (const auto& b : best) {
        if (b.second == text) return;
    }
    auto at = std::find_if(best.begin(), best.end(),
                           [estimate](const auto& b) { return b.first < estimate; });
    best.insert(at, {estimate, std::string(text)});
    if (best.size() > kCandidates) best.pop_back();
}

void WidestTexts::Add(const std::vector<std::string>& cells) {
    if (cells.size() < 4) return;
    // The first cell shows "ID oP".
    const int first = Estimate(cells[0]) + 5 + Estimate(cells[1]);
    if (columns_[0].best.size() < kCandidates || first > columns_[0].best.back().first)
        columns_[0].Offer(first, cells[0] + " " + cells[1]);
    columns_[1].Offer(Estimate(cells[2]), cells[2]);
    columns_[2].Offer(Estimate(cells[3]), cells[3]);
}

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
    : cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    auto cancelled = cancelled_;
    thread_ = std::thread([receiver, cancelled, work = std::move(work), done = std::move(done)] {
        auto text = std::make_shared<std::string>(work(*cancelled));
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            receiver,
            [cancelled, text, done] {
                if (!cancelled->load()) done(std::move(*text));
            },
            Qt::QueuedConnection);
    });
}

TextJob::~TextJob() {
    cancelled_->store(true);
    if (thread_.joinable()) thread_.join();
}

}  // namespace ruvaro::viewer
