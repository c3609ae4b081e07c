#include "viewer/window/D_FindR.h"

#include <malloc.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "platform/Opacity.h"
#include "tape/TapeReader.h"
#include "viewer/MainWindowLink.h"
#include "viewer/text/PagePieces.h"
#include "viewer/text/ReportPage.h"
#include "viewer/window/CountJob.h"
#include "viewer/window/ExportFile.h"
#include "viewer/window/PageJob.h"
#include "viewer/window/PrintJob.h"
#include "viewer/window/StepCorrector.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro::viewer {

std::string g_strFinal;

namespace {

using platform::Translate;

// The save dialog's types, in the order of ExportType.
const QStringList& ExportFilters() {
    static const QStringList f = {
        QString::fromUtf8(text::kHtmlFiles), QString::fromUtf8(text::kCsvFiles),
        QString::fromUtf8(text::kTextFiles), QString::fromUtf8(text::kPdfFiles)};
    return f;
}

// A long page's first screen waits this long for the rest of what the page
// needs (its row count, its columns' widths), so that a page read at once is
// written once, in its final look.
constexpr int kFirstScreenWaitMs = 120;

}  // namespace

CD_FindR::CD_FindR(tape::Tape* tape, QWidget* parent)
    : platform::Dialog(FindTemplate(), parent), tape_(tape) {}

CD_FindR::~CD_FindR() {
    // A print or PDF still under way stops: it never outlives the window.
    printJob_.reset();
    countJob_.reset();
    job_.reset();
    copyJob_.reset();
    if (corrector_ != nullptr) {
        corrector_->disconnect(this);
        delete corrector_;
    }
}

void CD_FindR::DoDataExchange(platform::DataExchange& dx) {
    dx.Text(IDC_FILTER, m_strFilter);
}

bool CD_FindR::OnInitDialog() {
    m_comboKind = ItemAs<QComboBox>(IDC_KIND);
    // The template's height is that of the dropped-down list; the closed box
    // is one line high.
    m_comboKind->resize(m_comboKind->width(), m_comboKind->sizeHint().height());
    m_slider = ItemAs<QSlider>(IDC_SLIDER);
    UpdateData(false);

    // The browser view takes the place the template keeps for it; quiet.
    m_browser = new browser::CWebBrowser2(this);
    ReplaceControl(IDC_BROWSER, m_browser);
    m_browser->SetSilent(true);
    PlaceCountLine();

    // The filter box does not scroll: typed or pasted text stops at its width.
    filterBox_ =
        new platform::NumberBox(ItemAs<QLineEdit>(IDC_FILTER), platform::kFilterBoxRules, nullptr);

    platform::SetUpOpacitySlider(m_slider);
    PlaceFirstTime();
    SetAlpha(platform::kOpacityStart);
    // "<": "*", "+" and "-" come before it in the sorted list.
    m_comboKind->setCurrentIndex(3);
    m_browser->Navigate2(QStringLiteral("about:blank"));

    // Ctrl+P prints the page, wherever the focus is in the window.
    auto* print = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    print->setContext(Qt::WindowShortcut);
    connect(print, &QShortcut::activated, this, &CD_FindR::PrintPage);
    corrector_ = new StepCorrector(tape_, this);
    corrector_->SetLink(link_);
    // Queued: the dialog's modal loop does not run inside the view's report.
    connect(m_browser, &browser::CWebBrowser2::rowDoubleClicked, this,
            &CD_FindR::OnRowDoubleClicked, Qt::QueuedConnection);
    connect(corrector_, &StepCorrector::corrected, this, &CD_FindR::OnStepCorrected);
    connect(corrector_, &StepCorrector::pageOutdated, this, [this] {
        if (lastQuery_) ShowPage(*lastQuery_);
    });
    connect(m_browser, &browser::CWebBrowser2::wholeTextWanted, this, &CD_FindR::CopyWholePage);
    connect(m_browser, &browser::CWebBrowser2::selectionTextWanted, this, &CD_FindR::CopySelection);
    liveTimer_ = new QTimer(this);
    liveTimer_->setObjectName(QStringLiteral("liveTimer"));
    liveTimer_->setInterval(kLiveCheckMs);
    connect(liveTimer_, &QTimer::timeout, this, &CD_FindR::LiveTick);
    if (isVisible()) liveTimer_->start();
    firstScreenWait_ = new QTimer(this);
    firstScreenWait_->setSingleShot(true);
    firstScreenWait_->setInterval(kFirstScreenWaitMs);
    connect(firstScreenWait_, &QTimer::timeout, this, [this] {
        shown_.waited = true;
        WritePageText();
    });
    return true;
}

void CD_FindR::OnTapeReplaced() {
    if (corrector_ != nullptr) corrector_->CloseDialog();
    // The old file is gone: its rows are read through a connection to the new one.
    rowReader_.reset();
    if (lastQuery_ && m_browser != nullptr) ShowPage(*lastQuery_);
}

// The page is kept up to date while the window is shown; shown again, it
// catches up at once.
void CD_FindR::showEvent(QShowEvent* event) {
    platform::Dialog::showEvent(event);
    if (liveTimer_ != nullptr) {
        liveTimer_->start();
        QTimer::singleShot(0, this, &CD_FindR::LiveTick);
    }
}

// The viewer closing takes its correction dialog with it.
void CD_FindR::hideEvent(QHideEvent* event) {
    if (liveTimer_ != nullptr) liveTimer_->stop();
    if (corrector_ != nullptr) corrector_->CloseDialog();
    platform::Dialog::hideEvent(event);
}

void CD_FindR::SetMainWindowLink(MainWindowLink* link) {
    link_ = link;
    if (corrector_ != nullptr) corrector_->SetLink(link);
}

void CD_FindR::OnStepCorrected(qint64 id) {
    if (!lastQuery_) return;
    ShowPage(*lastQuery_);
    // On a drawn page the row may not be in the document: it is brought
    // into view by its position once the page's IDs are known.
    shown_.reveal = id;
    // The corrected row into view as soon as the page shows it, and again
    // once the whole page is laid out.
    const int gen = m_browser->PageGeneration();
    const QString reveal =
        QStringLiteral("window.__ruvaro && window.__ruvaro.revealStep(%1)").arg(id);
    auto shown = std::make_shared<QMetaObject::Connection>();
    auto loaded = std::make_shared<QMetaObject::Connection>();
    *shown =
        connect(m_browser, &browser::CWebBrowser2::pageShown, this, [this, gen, reveal](int at) {
            if (at == gen) m_browser->RunScript(reveal);
        });
    *loaded = connect(m_browser, &browser::CWebBrowser2::pageLoaded, this,
                      [this, gen, reveal, shown, loaded](int at) {
                          if (at < gen) return;
                          if (at == gen) m_browser->RunScript(reveal);
                          disconnect(*shown);
                          disconnect(*loaded);
                      });
}

void CD_FindR::PlaceFirstTime() {
    // A new window with template position (0, 0) goes to the top-left of the
    // work area. Where that is the screen's corner (the usual case), it is
    // then centred in the work area of the screen showing the main window;
    // otherwise it stays at the screen's top-left corner.
    QScreen* screen = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible() && !w->isMinimized() && w->screen() != nullptr) {
            screen = w->screen();
            break;
        }
    }
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QRect full = screen->geometry();
    if (area.topLeft() != full.topLeft()) {
        move(full.topLeft());
        return;
    }
    const QSize size = frameGeometry().size().expandedTo(this->size());
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    int left = (area.x() + areaRight) / 2 - size.width() / 2;
    int top = (area.y() + areaBottom) / 2 - size.height() / 2;
    if (left < area.x()) {
        left = area.x();
    } else if (left + size.width() > areaRight) {
        left = areaRight - size.width();
    }
    if (top < area.y()) {
        top = area.y();
    } else if (top + size.height() > areaBottom) {
        top = areaBottom - size.height();
    }
    move(left, top);
}

void CD_FindR::SetAlpha(int alpha) {
    platform::SetAlpha(this, alpha);
}

void CD_FindR::OnSliderChanged(int id, int position) {
    if (id == IDC_SLIDER) SetAlpha(position);
}

void CD_FindR::OnSliderReleased(int id, int position) {
    if (id == IDC_SLIDER) SetAlpha(position);
}

void CD_FindR::paintEvent(QPaintEvent* event) {
    // A repaint (the window uncovered) applies the slider's position again.
    platform::Dialog::paintEvent(event);
    if (m_slider != nullptr && platform::Alpha(this) != m_slider->value())
        SetAlpha(m_slider->value());
}

void CD_FindR::resizeEvent(QResizeEvent* event) {
    platform::Dialog::resizeEvent(event);
    // A narrower window may need another line for the counts.
    FitCountLine();
}

void CD_FindR::OnMouseWheel(int delta) {
    if (m_slider == nullptr) return;
    m_slider->setValue(platform::OpacityWheelStep(m_slider->value(), delta));
    SetAlpha(m_slider->value());
}

void CD_FindR::OnCommand(int id) {
    switch (id) {
        case IDC_SORTDESC:
            OnSortDesc();
            break;
        case IDC_SORTNONE:
            OnSortNone();
            break;
        case IDC_SORTASC:
            OnSortAsc();
            break;
        case IDC_EXPORTDATA:
            OnExportData();
            break;
        case IDC_KIND:
            OnSelchangeKind();
            break;
        case IDC_LEAVE:
            OnLeave();
            break;
        default:
            break;
    }
}

void CD_FindR::OnOK() {
    UpdateData(true);
    EndDialog(platform::IDOK);
}

void CD_FindR::OnLeave() {
    OnCancel();
}

void CD_FindR::keyPressEvent(QKeyEvent* event) {
    // The window has no default button: Enter presses the focused push button,
    // and anywhere else it is OK. (Qt would keep the first button that ever
    // had the focus as a default for good.)
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            button != nullptr && button->window() == this) {
            button->click();
        } else {
            OnOK();
        }
        event->accept();
        return;
    }
    platform::Dialog::keyPressEvent(event);
}

void CD_FindR::OnSelchangeKind() {
    FocusFilter();
}

void CD_FindR::FocusFilter() {
    UpdateData(true);
    if (QWidget* box = Item(IDC_FILTER)) box->setFocus(Qt::OtherFocusReason);
    const auto n = static_cast<int>(m_strFilter.size());
    SetSel(IDC_FILTER, n, n, true);
}

// ---------------------------------------------------------------- filter and sort

Query CD_FindR::MakeQuery(Order order) {
    UpdateData(true);
    std::optional<std::string> kind;
    if (m_comboKind != nullptr && m_comboKind->currentIndex() >= 0)
        kind = m_comboKind->currentText().toStdString();
    Query q = BuildQuery(kind, m_strFilter.toStdString(), order);
    lastStatement_ = q.text;
    if (q.refused) {
        platform::AppMessageBox(QString::fromUtf8(text::kUnreasonableData), platform::Buttons::Ok,
                                platform::Icon::Warning, this);
    }
    return q;
}

void CD_FindR::Sort(Order order) {
    const Query q = MakeQuery(order);
    lastQuery_ = q;
    lastKind_.reset();
    if (m_comboKind != nullptr && m_comboKind->currentIndex() >= 0)
        lastKind_ = m_comboKind->currentText().toStdString();
    lastFilter_ = m_strFilter.toStdString();
    FocusFilter();
    ShowPage(q);
}

void CD_FindR::OnSortDesc() {
    Sort(Order::Desc);
}
void CD_FindR::OnSortNone() {
    Sort(Order::None);
}
void CD_FindR::OnSortAsc() {
    Sort(Order::Asc);
}

void CD_FindR::ShowPage(const Query& query) {
    // A page still being read gives way to this one.
    job_.reset();
    copyJob_.reset();
    liveJob_.reset();
    liveBusy_ = false;
    liveIds_.reset();
    shownListing_ = 0;
    // Later writes to the file bring the page up to date.
    seenVersion_ = RowReader() != nullptr ? RowReader()->DataVersion() : -1;
    seenVoids_ = RowReader() != nullptr ? RowReader()->CountVoids() : -1;
    wholeTape_ = query.order == Order::None && lastKind_ && *lastKind_ == std::string("全");
    PageChanging();
    // A double-click on this page may open a step only while the tape is
    // the one it was read from.
    if (corrector_ != nullptr && link_ != nullptr)
        corrector_->SetPageGeneration(link_->TapeGeneration());
    firstScreenWait_->stop();
    shown_ = Shown();
    shown_.generation = m_browser->BeginPage();
    shown_.query = query;
    // Read on a thread of its own, through a second, read-only connection;
    // the view gets the first screen of rows at once.
    if (tape_ != nullptr && tape_->IsOpen()) {
        auto job = std::make_unique<PageJob>(
            tape_->Path(), query, pieces::kFirstScreenRows, this,
            [this](Rows&& rows, bool ok) { OnFirstRows(std::move(rows), ok); },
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

void CD_FindR::OnFirstRows(Rows&& rows, bool ok) {
    shown_.first = std::move(rows);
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
    shown_.ids = std::move(ids);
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
        const bool known = s.ids != nullptr && (!s.columns.empty() || !s.idsOk);
        if (!whole && !known && !s.waited) return;
        // The head, the first screen of rows and the tail: the whole page
        // when it has no more rows.
        ReportPageWriter writer;
        std::vector<std::int64_t> firstIds;
        for (const auto& row : s.first) firstIds.push_back(RowId(row));
        const std::vector<std::string> marks = RowMarks(firstIds.data(), firstIds.size());
        for (std::size_t i = 0; i < s.first.size(); ++i)
            writer.AddRow(s.first[i], i < marks.size() ? marks[i] : std::string());
        if (!whole) {
            // The final text is the last row's; until the IDs tell which
            // that is, the tail waits with an empty one.
            writer.SetFinalText(s.ids != nullptr && s.idsOk ? FinalTextOf(*s.ids, {})
                                                            : std::string());
        }
        if (s.firstOk) {
            writer.Finish();
        } else {
            writer.FinishIncomplete();
        }
        s.writtenFinal = writer.FinalText();
        m_browser->WritePage(writer.Take());
        s.written = true;
        if (whole) {
            m_browser->SetRowTotal(s.generation, s.first.size());
            m_browser->EndPage();
            s.ended = true;
            if (s.firstOk) g_strFinal = s.writtenFinal;
            return;
        }
    }
    if (s.written && !s.ended && s.ids != nullptr) EndDrawnPage();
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
    const PageIds ids = s.ids;
    const std::size_t n = ids->size();
    const std::string finalText = FinalTextOf(*ids, kNoRowsFinal);
    const std::size_t drawn = std::min(n, s.first.size());
    m_browser->SetPageRows(
        gen, n, TailRows(n == 0),
        [this, ids](std::size_t first, std::size_t count) { return RowsHtml(ids, first, count); });
    if (finalText != s.writtenFinal) m_browser->SetTailHtml(gen, TailHtml(finalText, n == 0));
    s.writtenFinal = finalText;
    if (!s.columns.empty()) m_browser->SetColumnTexts(gen, s.columns);
    (void)drawn;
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

std::string CD_FindR::FinalTextOf(const StepIdList& ids, const std::string& none) {
    std::string text = none;
    tape::TapeReader* reader = RowReader();
    if (ids.empty() || reader == nullptr) return text;
    const std::int64_t last = ids.back();
    reader->ReadSteps(&last, 1, [&](const std::vector<std::string>& cells) {
        text = cells.size() > 3 ? cells[3] : std::string();
    });
    return text;
}

std::string CD_FindR::RowsHtml(const PageIds& ids, std::size_t first, std::size_t count) {
    std::string html;
    tape::TapeReader* reader = RowReader();
    if (reader == nullptr || ids == nullptr || first >= ids->size() || count == 0) return html;
    count = std::min(count, ids->size() - first);
    html.reserve(count * 96);
    std::vector<std::int64_t> block;
    block.reserve(count);
    ids->CopyOut(first, count, block);
    const std::vector<std::string> marks = RowMarks(block.data(), block.size());
    std::size_t i = 0;
    reader->ReadSteps(block.data(), block.size(), [&](const std::vector<std::string>& cells) {
        AppendRowHtml(html, cells[0], cells[1], cells[2], cells[3],
                      i < marks.size() ? std::string_view(marks[i]) : std::string_view());
        ++i;
    });
    return html;
}

std::vector<std::string> CD_FindR::RowMarks(const std::int64_t* ids, std::size_t count) {
    std::vector<std::string> classes;
    tape::TapeReader* reader = RowReader();
    std::vector<tape::StepMarks> marks;
    if (reader == nullptr || count == 0 || !reader->ReadMarks(ids, count, marks)) return classes;
    // The line over a new sum and the mark of a voided step belong to the
    // tape's order.
    const bool tapeOrder = shown_.query.order == Order::None;
    classes.reserve(marks.size());
    for (const auto& m : marks) classes.push_back(MarkClasses(m, tapeOrder));
    return classes;
}

// ---------------------------------------------------------------- the live page

void CD_FindR::LiveTick() {
    // Only a page that is all there, and one look at a time.
    if (!lastQuery_ || liveBusy_ || !shown_.ended || shown_.ids == nullptr || !shown_.idsOk ||
        tape_ == nullptr || !tape_->IsOpen())
        return;
    // "全部清除" makes a new file: the rows are read from it from now on.
    struct stat now {};
    if (::stat(tape_->Path().c_str(), &now) == 0 && now.st_ino != readerFile_) {
        rowReader_.reset();
        seenVersion_ = -1;
        seenVoids_ = -1;  // a new tape: the page is read whole again
    }
    tape::TapeReader* reader = RowReader();
    if (reader == nullptr) return;
    const long long version = reader->DataVersion();
    const int gen = shown_.generation;
    if (version == seenVersion_) {
        // A list read before and not taken by the page yet: offered again,
        // not read again, while the file stays as it was.
        if (liveIds_ != nullptr) {
            liveBusy_ = true;
            OnLiveIds(gen, liveIds_, true);
        }
        return;
    }
    seenVersion_ = version;
    liveIds_.reset();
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
        if (reader->ReadIdsAfter(shown_.ids->empty() ? 0 : shown_.ids->back(), added)) {
            auto ids = std::make_shared<StepIdList>(*shown_.ids);
            for (const std::int64_t id : added) ids->Add(id);
            ids->Shrink();
            liveTapeGeneration_ = tapeGeneration;
            OnLiveIds(gen, std::move(ids), true);
            return;
        }
    }
    seenVoids_ = voids;
    // The page's statement again, on a thread of its own; the rows drawn
    // come from the new IDs.
    liveJob_ = std::make_unique<PageJob>(
        tape_->Path(), shown_.query, 1, this, [](Rows&&, bool) {},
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
    liveIds_ = ids;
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
    const std::size_t n = ids->size();
    // The step at the top of the view stays there; when it is gone, the
    // first of the steps below it that is still listed keeps its place.
    std::size_t newRow = n > 0 ? std::min(row, n - 1) : 0;
    const PageIds& old = shown_.ids;
    if (old != nullptr && row < old->size() && !(row < n && (*ids)[row] == (*old)[row])) {
        for (std::size_t k = row; k < old->size() && k < row + 32; ++k) {
            const std::size_t found = ids->Find((*old)[k]);
            if (found == ids->size()) continue;
            newRow = found >= k - row ? found - (k - row) : 0;
            break;
        }
    }
    const std::string finalText = FinalTextOf(*ids, kNoRowsFinal);
    // The program's list changes only once the page has taken the new one.
    m_browser->RelistPage(
        generation, n, TailRows(n == 0),
        [this, ids](std::size_t first, std::size_t count) { return RowsHtml(ids, first, count); },
        TailHtml(finalText, n == 0), newRow, offset, atEnd,
        [this, generation, ids, finalText](bool drawn) {
            if (generation != shown_.generation) return;
            if (drawn) LiveShown(ids, finalText);
            LiveDone(drawn);
        });
}

void CD_FindR::LiveShown(const PageIds& ids, const std::string& finalText) {
    liveIds_.reset();
    shown_.ids = ids;
    shownListing_ = m_browser->Listing();
    shown_.writtenFinal = finalText;
    if (corrector_ != nullptr && link_ != nullptr)
        corrector_->SetPageGeneration(liveTapeGeneration_);
    g_strFinal = finalText;
    StartPageCount(false);
}

void CD_FindR::LiveDone(bool drawn) {
    // Not drawn (a selection being made): the list read stays in liveIds_
    // and is offered again at the next look.
    liveBusy_ = false;
    if (drawn) ++liveUpdates_;
}

const StepIdList& CD_FindR::PageStepIds() const {
    static const StepIdList none;
    return shown_.ids != nullptr ? *shown_.ids : none;
}

void CD_FindR::FinishPageBuild() {
    if (job_) job_->Finish();
}

// ---------------------------------------------------------------- export

void CD_FindR::OnExportData() {
    ExportData();
    FocusFilter();
}

void CD_FindR::ExportData() {
    // The dialog opens where the last export of this run went, with an
    // empty name.
    if (!exportFolder_.isEmpty() && !QFileInfo(exportFolder_).isDir()) exportFolder_.clear();
    int chosen = 0;
    const QString typed =
        platform::SaveFileName(nullptr, QString::fromUtf8(text::kSaveAs), exportFolder_, QString(),
                               ExportFilters(), &chosen);
    if (typed.isEmpty()) return;
    const ExportTarget target = ExportTargetFor(typed, chosen);
    const QString& path = target.path;
    // One question, about the file that would really be replaced.
    if (QFileInfo::exists(path) &&
        platform::AppMessageBox(
            QString::fromUtf8(text::kReplaceQuestion).arg(QDir::toNativeSeparators(path)),
            platform::Buttons::YesNo, platform::Icon::Warning, this) != platform::IDYES) {
        return;
    }
    if (target.type == ExportType::Pdf) {
        ExportPdf(path);
        return;
    }
    const ExportFormat format =
        target.type == ExportType::Html ? ExportFormat::Html : ExportFormat::Csv;
    const Query q = MakeQuery(Order::None);
    // The final field is that of the last page: written once its rows are
    // known (a long sort may still be under way).
    WhenPageRead(text::kWaitExport, [this, path, format, q] { WriteExport(path, format, q); });
}

void CD_FindR::WriteExport(const QString& path, ExportFormat format, const Query& q) {
    QString reason = QStringLiteral("no tape");
    bool written = false;
    if (tape_ != nullptr) {
        tape::TapeReader reader(tape_->Path());
        written = SaveExportFile(
            path, format,
            [&](const tape::RowFn& onRow) {
                return reader.IsOpen() ? RunQuery(reader, q.statement, onRow)
                                       : RunQuery(*tape_, q.statement, onRow);
            },
            g_strFinal, &reason);
    }
    if (!written) {
        // The old file stays as it was, and so does the caption.
        platform::AppMessageBox(
            QString::fromUtf8(text::kCannotWrite).arg(QDir::toNativeSeparators(path), reason),
            platform::Buttons::Ok, platform::Icon::Warning, this);
        return;
    }
    Exported(path);
}

void CD_FindR::Exported(const QString& path) {
    exportFolder_ = QFileInfo(path).absolutePath();
    setWindowTitle(QString::fromUtf8(text::kSavedTo) + path);
}

// ---------------------------------------------------------------- keys and clipboard

Translate CD_FindR::PreTranslateMessage(const platform::Message& m) {
    if (m.id != IDC_FILTER || filterBox_ == nullptr) return Translate::PassOn;
    return filterBox_->Filter(m);
}

}  // namespace ruvaro::viewer
