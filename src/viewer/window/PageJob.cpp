#include "viewer/window/PageJob.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <vector>

#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {

namespace {

constexpr std::size_t kFirstScreenRows = 80;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

}  // namespace

PageJob::PageJob(std::string tapePath, tape::Statement statement, QObject* receiver, PieceFn onPiece,
                 DoneFn onDone)
    : path_(std::move(tapePath)),
      statement_(std::move(statement)),
      receiver_(receiver),
      onPiece_(std::move(onPiece)),
      onDone_(std::move(onDone)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    db_ = db;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

PageJob::~PageJob() {
    Cancel();
    if (thread_.joinable()) thread_.join();
    sqlite3_close(static_cast<sqlite3*>(db_));
}

void PageJob::Cancel() {
    cancelled_->store(true);
    if (db_ != nullptr) sqlite3_interrupt(static_cast<sqlite3*>(db_));
}

void PageJob::Finish() {
    if (thread_.joinable()) thread_.join();
    // The queued pieces and the end, delivered now.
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

    ReportPageWriter page;
    bool firstSent = false;
    auto* db = static_cast<sqlite3*>(db_);
    sqlite3_stmt* st = nullptr;
    // An empty statement, or one that does not run, gives no rows.
    if (!statement_.sql.empty() &&
        sqlite3_prepare_v2(db, statement_.sql.c_str(), static_cast<int>(statement_.sql.size()), &st, nullptr) ==
            SQLITE_OK &&
        st != nullptr &&
        static_cast<std::size_t>(sqlite3_bind_parameter_count(st)) == statement_.params.size()) {
        int index = 1;
        for (const tape::BoundValue& value : statement_.params) {
            if (value.type == tape::BoundValue::Type::Real) {
                sqlite3_bind_double(st, index, value.real);
            } else if (value.type == tape::BoundValue::Type::Integer) {
                sqlite3_bind_int64(st, index, value.integer);
            } else {
                sqlite3_bind_text(st, index, value.text.data(), static_cast<int>(value.text.size()), SQLITE_STATIC);
            }
            ++index;
        }
        std::vector<std::string> cells(static_cast<std::size_t>(sqlite3_column_count(st)));
        while (!cancelled->load() && sqlite3_step(st) == SQLITE_ROW) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const int column = static_cast<int>(i);
                const unsigned char* text = sqlite3_column_text(st, column);
                if (text != nullptr) {
                    cells[i].assign(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
                } else {
                    cells[i].clear();
                }
            }
            page.AddRow(cells);
            if ((!firstSent && page.RowCount() >= kFirstScreenRows) || page.Pending().size() >= kPieceBytes) {
                firstSent = true;
                post([this, piece = page.Take()]() mutable { onPiece_(std::move(piece)); });
            }
        }
    }
    sqlite3_finalize(st);
    if (cancelled->load()) return;
    page.Finish();
    post([this, piece = page.Take()]() mutable { onPiece_(std::move(piece)); });
    post([this, final = page.FinalText(), rows = page.RowCount()] { onDone_(final, rows); });
}

}  // namespace ruvaro::viewer
