// Copies of the viewer's page, and double-clicks on its rows.
//
// A drawn page holds only the rows in view, so the program makes the text of
// every copy of it: the whole page (全选, then 复制 or Ctrl+C) or a selection,
// whose ends the page reports by place. The text is read on a thread by the
// page's own list of step IDs, so it is exactly the rows the page shows; a
// text that cannot be made whole (the file moved away, a read that fails
// part-way, a step gone meanwhile, a page relisted since the selection) is
// not copied, and the user is told so.
#include <malloc.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <filesystem>

#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "tape/TapeReader.h"
#include "viewer/text/ReportPage.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/PageJob.h"
#include "viewer/window/StepCorrector.h"
#include "words/Words.h"

namespace ruvaro::viewer {

namespace {

// Rows read by their IDs in runs of this many.
constexpr std::size_t kCopyRun = 4096;

// Reads the data rows [first, first + count) of ids in page order, handing
// each its cells as shown; false when not all could be read as listed.
bool ReadRows(tape::TapeReader& reader, const StepIdList& ids, std::size_t first, std::size_t count,
              const std::atomic<bool>& cancelled, std::string& why,
              const std::function<void(const std::vector<std::string>&)>& onRow) {
    std::vector<std::int64_t> run;
    for (std::size_t at = first; at < first + count; at += kCopyRun) {
        if (cancelled.load()) return false;
        run.clear();
        ids.CopyOut(at, std::min(kCopyRun, first + count - at), run);
        std::size_t i = 0;
        bool gone = false;
        const bool ok = reader.ReadSteps(run.data(), run.size(), [&](const auto& cells) {
            // A step no longer on the tape comes with empty cells.
            if (cells.size() < 4 || (cells[1].empty() && cells[2].empty())) gone = true;
            onRow(cells);
            ++i;
        });
        if (!ok || i != run.size()) {
            why = cancelled.load() ? std::string("cancelled") : reader.Error();
            return false;
        }
        if (gone) {
            why = text::kCopyPageChanged;
            return false;
        }
    }
    return true;
}

}  // namespace

void CD_FindR::CopyFailed(const std::string& why) {
    platform::AppMessageBox(QString::fromStdString(why), platform::Buttons::Ok,
                            platform::Icon::Warning, this);
}

void CD_FindR::StartCopy(
    int generation,
    std::function<bool(tape::TapeReader&, std::string&, const std::atomic<bool>&, std::string&)>
        make) {
    if (generation != shown_.generation || tape_ == nullptr) return;
    const std::string path = tape_->Path();
    auto why = std::make_shared<std::string>();
    copyJob_ = std::make_unique<TextJob>(
        this,
        [path, why, make = std::move(make)](const std::atomic<bool>& cancelled) {
            std::string text;
            std::error_code error;
            if (!std::filesystem::exists(path, error)) {
                *why = text::kCopyFileGone;
                return text;
            }
            tape::TapeReader reader(path);
            if (!reader.IsOpen()) {
                *why = QString::fromUtf8(text::kCopyFailed)
                           .arg(QString::fromStdString(reader.Error()))
                           .toStdString();
                return text;
            }
            // One snapshot for the whole text.
            reader.BeginSnapshot();
            std::string failed;
            if (!make(reader, text, cancelled, failed)) {
                // A step gone says so itself; a read that failed says why.
                *why = failed == text::kCopyPageChanged ? failed
                                                        : QString::fromUtf8(text::kCopyFailed)
                                                              .arg(QString::fromStdString(failed))
                                                              .toStdString();
                text.clear();
            }
            reader.EndSnapshot();
            return text;
        },
        [this, generation, why](std::string&& text) {
            if (!why->empty()) {
                CopyFailed(*why);
            } else {
                m_browser->PutWholeText(
                    generation,
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            }
            text = std::string();
            ::malloc_trim(0);
        });
}

void CD_FindR::CopyWholePage(int generation) {
    if (generation != shown_.generation || model_.Ids() == nullptr) return;
    const PageIds ids = model_.Ids();
    const std::string finalText = model_.FinalText();
    StartCopy(generation, [ids, finalText](tape::TapeReader& reader, std::string& text,
                                           const std::atomic<bool>& cancelled, std::string& why) {
        AppendCopyHead(text);
        const bool ok =
            ReadRows(reader, *ids, 0, ids->size(), cancelled, why,
                     [&](const std::vector<std::string>& cells) { AppendCopyRow(text, cells); });
        if (!ok) return false;
        AppendCopyTail(text, finalText, ids->empty());
        return true;
    });
}

void CD_FindR::CopySelection(int generation, const browser::SelectionEnds& ends) {
    if (generation != shown_.generation) return;
    // The selection's places, in the list the page showed when it was made.
    const std::optional<PageModel::Selected> selected =
        model_.Select({ends.listing, ends.fromRow, ends.fromCell, ends.fromOffset, ends.toRow,
                       ends.toCell, ends.toOffset});
    if (!selected) {
        CopyFailed(text::kCopyPageChanged);
        return;
    }
    if (selected->empty) return;
    const PageIds ids = selected->ids;
    const std::string finalText = selected->finalText;
    const PageModel::Places e = selected->places;
    const auto n = static_cast<std::int64_t>(ids->size());
    StartCopy(
        generation, [ids, finalText, n, e](tape::TapeReader& reader, std::string& text,
                                           const std::atomic<bool>& cancelled, std::string& why) {
            std::int64_t row = e.fromRow;
            auto line = [&](const std::vector<std::string>& cells) {
                const bool first = row == e.fromRow;
                const bool last = row == e.toRow;
                AppendCopyLine(text, cells, first ? e.fromCell : 0, first ? e.fromOffset : 0,
                               last ? e.toCell : -1, last ? e.toOffset : 0);
                ++row;
            };
            if (row < 0) line(HeaderCells());
            const std::int64_t from = std::max<std::int64_t>(row, 0);
            const std::int64_t to = std::min<std::int64_t>(e.toRow + 1, n);
            if (from < to &&
                !ReadRows(reader, *ids, static_cast<std::size_t>(from),
                          static_cast<std::size_t>(to - from), cancelled, why,
                          [&](const std::vector<std::string>& cells) { line(DataCells(cells)); }))
                return false;
            while (row <= e.toRow) line(TailCells(static_cast<std::size_t>(row - n), finalText));
            return true;
        });
}

void CD_FindR::OnRowDoubleClicked(int generation, const browser::ShownRow& row) {
    if (corrector_ == nullptr || generation != shown_.generation) return;
    // The row must be the one the program's list has at that place, and show
    // the step as the tape holds it now: an ID given again after a void, or
    // a row not drawn again yet, opens nothing.
    const bool listed = model_.IdAt(row.listing, row.place) == row.id;
    tape::ShownStep shown;
    if (row.cells.size() >= 2) {
        shown.mdata = row.cells[0].toStdString();
        shown.re = row.cells[1].toStdString();
    }
    corrector_->EditShown(row.id, listed ? std::optional<tape::ShownStep>(shown) : std::nullopt);
}

void CD_FindR::OnCapitalWanted(int generation, const browser::ShownRow& row, int column) {
    if (generation != shown_.generation) return;
    // The row the program's list has at that place, read as the tape holds it.
    const bool listed = model_.IdAt(row.listing, row.place) == row.id;
    tape::TapeReader* reader = RowReader();
    if (!listed || reader == nullptr) return;
    std::string amount;
    bool found = false;
    const std::int64_t id = row.id;
    reader->ReadSteps(&id, 1, [&](const std::vector<std::string>& cells) {
        // A step no longer on the tape comes with empty cells.
        found = cells.size() > 3 && !cells[1].empty();
        if (found) amount = cells[column == 1 ? 2 : 3];
    });
    if (!found) return;
    const words::CapitalNotice capital = words::CapitalNoticeFor(amount);
    if (capital.notice.empty()) return;
    if (!capital.figures.empty())
        QGuiApplication::clipboard()->setText(QString::fromStdString(capital.figures));
    setWindowTitle(QString::fromStdString(capital.notice));
}

}  // namespace ruvaro::viewer
