// The live page: the tape file looked at while the viewer is shown, the
// page's list read again when it changed, and the new list offered to the
// page, drawn in place; the program's list changes only once the page took it.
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
#include "viewer/window/GrownList.h"
#include "viewer/window/PageJob.h"
#include "viewer/window/RowJob.h"
#include "viewer/window/StepCorrector.h"

namespace ruvaro::viewer {

void CD_FindR::LiveTick() {
    // Only a page that is all there, and one look at a time.
    if (!lastQuery_ || liveBusy_ || !shown_.ended || model_.Ids() == nullptr || !shown_.idsOk ||
        tape_ == nullptr || !tape_->IsOpen())
        return;
    // "全部清除" makes a new file: the rows are read from it from now on.
    struct stat now {};
    if (::stat(tape_->Path().c_str(), &now) == 0 && now.st_ino != readerFile_) {
        rowReader_.reset();
        if (rowJob_) rowJob_->Reopen();
        seenVersion_ = -1;
        seenVoids_ = -1;  // a new tape: the page is read whole again
        seenFixes_ = -1;
    }
    tape::TapeReader* reader = RowReader();
    if (reader == nullptr) return;
    const long long version = reader->DataVersion();
    const int gen = shown_.generation;
    if (version == seenVersion_) {
        // A list read before and not taken by the page yet: offered again,
        // not read again, while the file stays as it was.
        if (model_.Waiting() != nullptr) {
            liveBusy_ = true;
            OnLiveIds(gen, model_.Waiting(), true);
        }
        return;
    }
    seenVersion_ = version;
    model_.DropWaiting();
    liveBusy_ = true;
    ++liveReads_;
    // The tape the page will show: a double-click opens its steps.
    const int tapeGeneration = link_ != nullptr ? link_->TapeGeneration() : 0;
    // The whole tape in its order, and no step voided since it was read:
    // its rows stay where they are and new steps come after them. (Read
    // before the rows, so a void in between is seen at the next look.)
    const long long voids = reader->CountVoids();
    if (wholeTape_ && voids >= 0 && voids == seenVoids_) {
        std::vector<std::int64_t> added;
        const StepIdList& shown = *model_.Ids();
        if (reader->ReadIdsAfter(shown.empty() ? 0 : shown.back(), added)) {
            auto ids = std::make_shared<StepIdList>(shown);
            for (const std::int64_t id : added) ids->Add(id);
            ids->Shrink();
            liveTapeGeneration_ = tapeGeneration;
            OnLiveIds(gen, std::move(ids), true);
            return;
        }
    }
    seenVoids_ = voids;
    // Any other page, and no step corrected or voided since it was read: the
    // new steps it lists are put in their places, the rest stays as it was.
    if (!wholeTape_ && seenFixes_ >= 0) {
        reader->BeginSnapshot();
        PageIds grown;
        std::vector<std::int64_t> added;
        if (reader->CountCorrections() == seenFixes_)
            grown = GrownList(*reader, shown_.query, *model_.Ids(), added);
        if (grown != nullptr && !shown_.columns.empty() && !added.empty()) {
            // The columns as wide as the new rows make them.
            WidestTexts widest;
            widest.AddTexts(shown_.columns);
            reader->ReadSteps(added.data(), added.size(),
                              [&](const std::vector<std::string>& cells) { widest.Add(cells); });
            std::vector<std::string> texts = widest.Texts();
            if (texts != shown_.columns) {
                shown_.columns = std::move(texts);
                m_browser->SetColumnTexts(gen, shown_.columns);
            }
        }
        reader->EndSnapshot();
        if (grown != nullptr) {
            liveTapeGeneration_ = tapeGeneration;
            OnLiveIds(gen, std::move(grown), true);
            return;
        }
    }
    // (Read before the page's statement runs again, so that a correction
    // in between is seen at the next look.)
    seenFixes_ = reader->CountCorrections();
    // The page's statement again, on a thread of its own; the rows drawn
    // come from the new IDs.
    liveJob_ = std::make_unique<PageJob>(
        tape_->Path(), shown_.query, 1, this, [](Rows&&, std::vector<tape::StepMarks>&&, bool) {},
        [this, gen, tapeGeneration](PageIds ids, bool ok) {
            if (ok && gen == shown_.generation) liveTapeGeneration_ = tapeGeneration;
            OnLiveIds(gen, std::move(ids), ok);
        },
        [this, gen](std::vector<std::string>&& texts) {
            if (gen != shown_.generation) return;
            shown_.columns = std::move(texts);
            m_browser->SetColumnTexts(gen, shown_.columns);
        });
    if (!liveJob_->Started()) {
        liveJob_.reset();
        LiveDone(false);
    }
}

void CD_FindR::OnLiveIds(int generation, PageIds ids, bool ok) {
    if (generation != shown_.generation) return;
    if (!ok || ids == nullptr) {
        // The file could not be read: read again at the next look.
        seenVersion_ = -1;
        LiveDone(false);
        return;
    }
    model_.Await(ids);
    m_browser->AskPlace(generation, [this, generation, ids](bool known, std::size_t row,
                                                            double offset, bool atEnd) {
        if (generation != shown_.generation) return;
        if (!known) {
            LiveDone(false);
            return;
        }
        Relist(generation, ids, row, offset, atEnd);
    });
}

void CD_FindR::Relist(int generation, const PageIds& ids, std::size_t row, double offset,
                      bool atEnd) {
    const std::size_t newRow = model_.PlaceIn(*ids, row);
    // The program's list changes only once the page has taken the new one.
    const int listing = model_.Offer(ids, PageModel::FinalTextOf(*ids, RowReader(), kNoRowsFinal));
    m_browser->RelistPage(generation, listing, newRow, offset, atEnd,
                          [this, generation](bool drawn) {
                              if (generation != shown_.generation) return;
                              if (drawn) LiveShown();
                              LiveDone(drawn);
                          });
}

void CD_FindR::LiveShown() {
    if (corrector_ != nullptr && link_ != nullptr)
        corrector_->SetPageGeneration(liveTapeGeneration_);
    g_strFinal = model_.FinalText();
    StartPageCount(false);
}

void CD_FindR::LiveDone(bool drawn) {
    // Not drawn (a selection being made): the list read waits in the model
    // and is offered again at the next look.
    liveBusy_ = false;
    if (drawn) ++liveUpdates_;
}

}  // namespace ruvaro::viewer
