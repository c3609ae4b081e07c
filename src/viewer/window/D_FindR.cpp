#include "viewer/window/D_FindR.h"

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
#include "viewer/window/RowJob.h"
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
    // The page's rows are asked of the model no more: it goes before the view.
    if (m_browser != nullptr) m_browser->SetRowOwner(nullptr);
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
    m_browser->SetRowOwner(&model_);
    // The rows the page asks for as it scrolls are read on the row job's
    // thread, with their marks: a long correction log costs this thread nothing.
    model_.SetAsker([this](int listing, PageModel::BlockFn block, std::size_t first,
                           std::size_t count, browser::RowOwner::Answer answer) {
        if (tape_ == nullptr || !tape_->IsOpen()) return false;
        if (rowJob_ == nullptr || !rowJob_->Started())
            rowJob_ = std::make_unique<RowJob>(tape_->Path(), this);
        if (!rowJob_->Started()) return false;
        rowJob_->Ask({shown_.generation, listing, std::move(block), first, count},
                     std::move(answer));
        return true;
    });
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
    connect(m_browser, &browser::CWebBrowser2::capitalWanted, this, &CD_FindR::OnCapitalWanted,
            Qt::QueuedConnection);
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
    if (rowJob_) rowJob_->Reopen();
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
    const QString typed = platform::SaveFileName(
        this, QString::fromUtf8(text::kSaveAs), exportFolder_, QString(), ExportFilters(), &chosen);
    if (typed.isEmpty()) return;
    const ExportTarget target = ExportTargetFor(typed, chosen);
    const QString& path = target.path;
    // One question, about the file that would really be replaced.
    if (QFileInfo::exists(path) &&
        platform::AppMessageBox(
            QString::fromUtf8(text::kReplaceQuestion).arg(QDir::toNativeSeparators(path)),
            platform::Buttons::YesNo, platform::Icon::Warning, this,
            platform::IDNO) != platform::IDYES) {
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
