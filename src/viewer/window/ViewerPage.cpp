// The viewer's page built: the page's statement read on a thread (PageJob),
// its first screen written at once, the rest of a long page drawn from the
// page's list of step IDs as the view scrolls; what waits for the list.
#include <malloc.h>
#include <sys/stat.h>

#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "browser/WebBrowser.h"
#include "tape/Tape.h"
#include "tape/TapeReader.h"
#include "viewer/MainWindowLink.h"
#include "viewer/text/PagePieces.h"
#include "viewer/text/ReportPage.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/PageJob.h"
#include "viewer/window/RowJob.h"
#include "viewer/window/StepCorrector.h"

namespace ruvaro::viewer {

void CD_FindR::ShowPage(const Query& query) {
    // A page still being read gives way to this one.
    job_.reset();
    copyJob_.reset();
    liveJob_.reset();
    liveBusy_ = false;
    if (rowJob_) rowJob_->Drop();
    // Later writes to the file bring the page up to date.
    seenVersion_ = RowReader() != nullptr ? RowReader()->DataVersion() : -1;
    seenVoids_ = RowReader() != nullptr ? RowReader()->CountVoids() : -1;
    seenFixes_ = RowReader() != nullptr ? RowReader()->CountCorrections() : -1;
    wholeTape_ = query.order == Order::None && lastKind_ && *lastKind_ == std::string("全");
    PageChanging();
    // A double-click on this page may open a step only while the tape is
    // the one it was read from.
    if (corrector_ != nullptr && link_ != nullptr)
        corrector_->SetPageGeneration(link_->TapeGeneration());
    firstScreenWait_->stop();
    shown_ = Shown();
    model_.Reset(query.order == Order::None);
    shown_.generation = m_browser->BeginPage();
    shown_.query = query;
    // Read on a thread of its own, through a second, read-only connection;
    // the view gets the first screen of rows at once.
    if (tape_ != nullptr && tape_->IsOpen()) {
        auto job = std::make_unique<PageJob>(
            tape_->Path(), query, pieces::kFirstScreenRows, this,
            [this](Rows&& rows, std::vector<tape::StepMarks>&& marks, bool ok) {
                OnFirstRows(std::move(rows), std::move(marks), ok);
            },
            [this](PageIds ids, bool ok) { OnPageIds(std::move(ids), ok); },
            [this](std::vector<std::string>&& texts) { OnColumnTexts(std::move(texts)); });
        if (job->Started()) {
            job_ = std::move(job);
            return;
        }
    }
    // No file to read beside the tape's connection: the whole page here.
    const PageResult page = StreamPage(
        [&](const tape::RowFn& onRow) {
            return tape_ != nullptr && RunQuery(*tape_, query.statement, onRow);
        },
        [this](std::string&& piece) { m_browser->WritePage(piece); });
    m_browser->SetRowTotal(shown_.generation, page.rows);
    m_browser->EndPage();
    if (page.complete) g_strFinal = page.finalText;
    shown_.written = shown_.ended = true;
}

void CD_FindR::OnFirstRows(Rows&& rows, std::vector<tape::StepMarks>&& marks, bool ok) {
    shown_.first = std::move(rows);
    shown_.firstMarks = std::move(marks);
    shown_.firstOk = ok;
    shown_.haveFirst = true;
    if (shown_.first.size() < pieces::kFirstScreenRows || !ok) {
        // The whole page (or all that could be read): written at once.
        shown_.waited = true;
    } else if (shown_.query.order != Order::None) {
        // An ordered page's IDs come only once the whole page is sorted,
        // later than the wait: the first screen goes at once.
        shown_.waited = true;
    } else {
        firstScreenWait_->start();
    }
    WritePageText();
}

void CD_FindR::OnPageIds(PageIds ids, bool ok) {
    model_.SetIds(std::move(ids));
    shown_.idsOk = ok;
    shown_.idsCame = true;
    WritePageText();
    if (afterRead_) {
        auto action = std::move(afterRead_);
        afterRead_ = nullptr;
        if (countLine_ != nullptr && !totals_) countLine_->clear();
        // After this page's text is handed over, outside the job's hand-back.
        afterReadQueued_ = true;
        QTimer::singleShot(0, this, [this, action = std::move(action)] {
            afterReadQueued_ = false;
            action();
        });
    }
}

void CD_FindR::WhenPageRead(const char* what, std::function<void()> action) {
    if (job_ == nullptr || shown_.idsCame) {
        action();
        return;
    }
    afterRead_ = std::move(action);
    if (countLine_ != nullptr) {
        countLine_->setText(QString::fromUtf8(text::kWaitForPage).arg(QString::fromUtf8(what)));
        FitCountLine();
    }
}

void CD_FindR::OnColumnTexts(std::vector<std::string>&& texts) {
    shown_.columns = std::move(texts);
    // The page's reading is over: what sorting and reading the whole tape
    // took from the heap goes back to the system.
    ::malloc_trim(0);
    if (shown_.ended) {
        m_browser->SetColumnTexts(shown_.generation, shown_.columns);
    } else {
        WritePageText();
    }
}

void CD_FindR::WritePageText() {
    Shown& s = shown_;
    if (!s.written && s.haveFirst) {
        const bool whole = s.first.size() < pieces::kFirstScreenRows || !s.firstOk;
        const PageIds& ids = model_.Ids();
        const bool known = ids != nullptr && (!s.columns.empty() || !s.idsOk);
        if (!whole && !known && !s.waited) return;
        // The head, the first screen of rows and the tail: the whole page
        // when it has no more rows.
        ReportPageWriter writer;
        const bool tapeOrder = s.query.order == Order::None;
        for (std::size_t i = 0; i < s.first.size(); ++i) {
            writer.AddRow(s.first[i], i < s.firstMarks.size()
                                          ? MarkClasses(s.firstMarks[i], tapeOrder)
                                          : std::string());
        }
        if (!whole) {
            // The final text is the last row's; until the IDs tell which
            // that is, the tail waits with an empty one.
            writer.SetFinalText(ids != nullptr && s.idsOk
                                    ? PageModel::FinalTextOf(*ids, RowReader(), {})
                                    : std::string());
        }
        if (s.firstOk) {
            writer.Finish();
        } else {
            writer.FinishIncomplete();
        }
        model_.SetFinalText(writer.FinalText());
        m_browser->WritePage(writer.Take());
        s.written = true;
        if (whole) {
            m_browser->SetRowTotal(s.generation, s.first.size());
            m_browser->EndPage();
            s.ended = true;
            if (s.firstOk) g_strFinal = model_.FinalText();
            return;
        }
    }
    if (s.written && !s.ended && model_.Ids() != nullptr) EndDrawnPage();
}

void CD_FindR::EndDrawnPage() {
    Shown& s = shown_;
    s.ended = true;
    firstScreenWait_->stop();
    const int gen = s.generation;
    if (!s.idsOk) {
        // The rest of the page could not be read: the first screen stays,
        // and the final text of the last whole page with it.
        m_browser->SetRowTotal(gen, s.first.size());
        m_browser->EndPage();
        return;
    }
    const PageIds ids = model_.Ids();
    const std::size_t n = ids->size();
    const std::string finalText = PageModel::FinalTextOf(*ids, RowReader(), kNoRowsFinal);
    const bool finalChanged = finalText != model_.FinalText();
    model_.SetFinalText(finalText);
    m_browser->SetPageRows(gen);
    if (finalChanged) m_browser->SetTailHtml(gen, model_.TailHtml(model_.Listing()));
    if (!s.columns.empty()) m_browser->SetColumnTexts(gen, s.columns);
    if (s.reveal) {
        const std::size_t at = ids->Find(*s.reveal);
        if (at < n) m_browser->RevealRow(gen, at);
    }
    m_browser->SetRowTotal(gen, n);
    m_browser->EndPage();
    g_strFinal = finalText;
}

tape::TapeReader* CD_FindR::RowReader() {
    if (rowReader_ == nullptr && tape_ != nullptr && tape_->IsOpen()) {
        struct stat file {};
        readerFile_ = ::stat(tape_->Path().c_str(), &file) == 0 ? file.st_ino : 0;
        rowReader_ = std::make_unique<tape::TapeReader>(tape_->Path());
    }
    return rowReader_ != nullptr && rowReader_->IsOpen() ? rowReader_.get() : nullptr;
}

const StepIdList& CD_FindR::PageStepIds() const {
    static const StepIdList none;
    return model_.Ids() != nullptr ? *model_.Ids() : none;
}

void CD_FindR::FinishPageBuild() {
    if (job_) job_->Finish();
}

}  // namespace ruvaro::viewer
