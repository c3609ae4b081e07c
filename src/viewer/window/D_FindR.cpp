#include "viewer/window/D_FindR.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSlider>

#include "browser/WebBrowser.h"
#include "platform/Clipboard.h"
#include "platform/Keyboard.h"
#include "platform/MessageBox.h"
#include "platform/Opacity.h"
#include "viewer/text/ExportText.h"
#include "viewer/text/ReportPage.h"
#include "viewer/window/PageJob.h"
#include "viewer/window/StepCorrector.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro::viewer {

std::string g_strFinal;

namespace {

namespace vk = platform::vk;
using platform::Translate;

// Page text goes to the view in pieces: the head and the first rows at once,
// so the first screen paints while the rest is still being built and parsed.
constexpr std::size_t kFirstScreenRows = 80;
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// A clipboard text of this many GBK bytes or more is not pasted.
constexpr int kClipboardLimit = 100;

// The save dialog's types, in order, with the extension each adds to a name
// typed without one.
const QStringList& ExportFilters() {
    static const QStringList f = {QStringLiteral("网页文件 (*.html)"), QStringLiteral("数据文件(*.csv)"),
                                  QStringLiteral("文本文件(*.txt)")};
    return f;
}
const char* const kExportExtensions[] = {"html", "csv", "txt"};

}  // namespace

CD_FindR::CD_FindR(tape::Tape* tape, QWidget* parent) : platform::Dialog(FindTemplate(), parent), tape_(tape) {}

CD_FindR::~CD_FindR() {
    job_.reset();
    if (corrector_ != nullptr) {
        corrector_->disconnect(this);
        delete corrector_;
    }
}

void CD_FindR::DoDataExchange(platform::DataExchange& dx) { dx.Text(IDC_FILTER, m_strFilter); }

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

    // The filter box does not scroll: text that would not fit is refused.
    if (auto* box = ItemAs<QLineEdit>(IDC_FILTER)) {
        connect(box, &QLineEdit::textChanged, this, &CD_FindR::KeepFilterWithinBox);
    }

    platform::SetUpOpacitySlider(m_slider);
    PlaceFirstTime();
    SetAlpha(platform::kOpacityStart);
    // "<": "*", "+" and "-" come before it in the sorted list.
    m_comboKind->setCurrentIndex(3);
    m_browser->Navigate2(QStringLiteral("about:blank"));

    corrector_ = new StepCorrector(tape_, this);
    corrector_->SetLink(link_);
    // Queued: the dialog's modal loop does not run inside the view's report.
    connect(m_browser, &browser::CWebBrowser2::stepDoubleClicked, corrector_, &StepCorrector::Edit,
            Qt::QueuedConnection);
    connect(corrector_, &StepCorrector::corrected, this, &CD_FindR::OnStepCorrected);
    return true;
}

void CD_FindR::SetMainWindowLink(MainWindowLink* link) {
    link_ = link;
    if (corrector_ != nullptr) corrector_->SetLink(link);
}

void CD_FindR::OnStepCorrected(qint64 id) {
    if (!lastQuery_) return;
    ShowPage(*lastQuery_);
    // The corrected row into view as soon as the page shows it, and again
    // once the whole page is laid out.
    const int gen = m_browser->PageGeneration();
    const QString reveal = QStringLiteral("window.__ruvaro && window.__ruvaro.revealStep(%1)").arg(id);
    auto shown = std::make_shared<QMetaObject::Connection>();
    auto loaded = std::make_shared<QMetaObject::Connection>();
    *shown = connect(m_browser, &browser::CWebBrowser2::pageShown, this, [this, gen, reveal](int at) {
        if (at == gen) m_browser->RunScript(reveal);
    });
    *loaded = connect(m_browser, &browser::CWebBrowser2::pageLoaded, this, [this, gen, reveal, shown, loaded](int at) {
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

void CD_FindR::KeepFilterWithinBox(const QString& text) {
    auto* box = ItemAs<QLineEdit>(IDC_FILTER);
    if (box == nullptr) return;
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    const QMargins m = box->textMargins();
    // 2 pixels a side are the line edit's own inner margin.
    const int room = box->width() - 2 * frame - m.left() - m.right() - 4;
    if (box->fontMetrics().horizontalAdvance(text) <= room || text.size() <= fitting_.size()) {
        fitting_ = text;
        return;
    }
    const int caret = std::max(0, static_cast<int>(box->cursorPosition() - (text.size() - fitting_.size())));
    const QSignalBlocker block(box);
    box->setText(fitting_);
    box->setCursorPosition(std::min(caret, static_cast<int>(fitting_.size())));
}

void CD_FindR::SetAlpha(int alpha) { platform::SetAlpha(this, alpha); }

void CD_FindR::OnSliderChanged(int id, int position) {
    if (id == IDC_SLIDER) SetAlpha(position);
}

void CD_FindR::OnSliderReleased(int id, int position) {
    if (id == IDC_SLIDER) SetAlpha(position);
}

void CD_FindR::paintEvent(QPaintEvent* event) {
    // A repaint (the window uncovered) applies the slider's position again.
    platform::Dialog::paintEvent(event);
    if (m_slider != nullptr && platform::Alpha(this) != m_slider->value()) SetAlpha(m_slider->value());
}

void CD_FindR::OnMouseWheel(int delta) {
    if (m_slider == nullptr) return;
    m_slider->setValue(platform::OpacityWheelStep(m_slider->value(), delta));
    SetAlpha(m_slider->value());
}

void CD_FindR::OnCommand(int id) {
    switch (id) {
        case IDC_SORTDESC: OnSortDesc(); break;
        case IDC_SORTNONE: OnSortNone(); break;
        case IDC_SORTASC: OnSortAsc(); break;
        case IDC_EXPORTDATA: OnExportData(); break;
        case IDC_KIND: OnSelchangeKind(); break;
        case IDC_LEAVE: OnLeave(); break;
        default: break;
    }
}

void CD_FindR::OnOK() {
    UpdateData(true);
    EndDialog(platform::IDOK);
}

void CD_FindR::OnLeave() { OnCancel(); }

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

void CD_FindR::OnSelchangeKind() { FocusFilter(); }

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
    if (m_comboKind != nullptr && m_comboKind->currentIndex() >= 0) kind = m_comboKind->currentText().toStdString();
    Query q = BuildQuery(kind, m_strFilter.toStdString(), order);
    lastStatement_ = q.text;
    if (q.refused) {
        platform::AppMessageBox(QString::fromUtf8(kUnreasonableData), platform::Buttons::Ok, platform::Icon::None,
                                this);
    }
    return q;
}

void CD_FindR::Sort(Order order) {
    const Query q = MakeQuery(order);
    lastQuery_ = q;
    FocusFilter();
    ShowPage(q);
}

void CD_FindR::OnSortDesc() { Sort(Order::Desc); }
void CD_FindR::OnSortNone() { Sort(Order::None); }
void CD_FindR::OnSortAsc() { Sort(Order::Asc); }

void CD_FindR::ShowPage(const Query& query) {
    // A page still being built gives way to this one.
    job_.reset();
    m_browser->BeginPage();
    // Built on a thread of its own, reading the tape file through a second,
    // read-only connection; the view gets the first screen of rows at once.
    if (tape_ != nullptr && tape_->IsOpen()) {
        auto job = std::make_unique<PageJob>(
            tape_->Path(), query.statement, this, [this](std::string&& piece) { m_browser->WritePage(piece); },
            [this](const std::string& finalText, std::size_t /*rows*/) {
                m_browser->EndPage();
                g_strFinal = finalText;
            });
        if (job->Started()) {
            job_ = std::move(job);
            return;
        }
    }
    // No file to read beside the tape's connection: build it here.
    ReportPageWriter page;
    bool firstSent = false;
    auto onRow = [&](const std::vector<std::string>& cells) {
        page.AddRow(cells);
        if (!firstSent) {
            if (page.RowCount() >= kFirstScreenRows) {
                m_browser->WritePage(page.Take());
                firstSent = true;
            }
        } else if (page.Pending().size() >= kPieceBytes) {
            m_browser->WritePage(page.Take());
        }
    };
    if (tape_ != nullptr) RunQuery(*tape_, query.statement, onRow);
    page.Finish();
    m_browser->WritePage(page.Take());
    m_browser->EndPage();
    g_strFinal = page.FinalText();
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
    // The final field is that of the last page: let its build end first.
    FinishPageBuild();
    int type = 0;
    QString path = platform::SaveFileName(nullptr, QStringLiteral("另存为"), QStringLiteral(" "), ExportFilters(), &type);
    if (path.isEmpty()) return;
    // A name typed without an extension takes that of the chosen type.
    if (QFileInfo(path).suffix().isEmpty() && type >= 0 && type < 3) {
        if (!path.endsWith(QLatin1Char('.'))) path += QLatin1Char('.');
        path += QLatin1String(kExportExtensions[type]);
    }
    const Query q = MakeQuery(Order::None);
    std::string error;
    bool written = false;
    if (tape_ != nullptr) {
        written = WriteExport(*tape_, q, QFile::encodeName(path).toStdString(), g_strFinal, &error);
    } else {
        error = "no tape";
    }
    if (!written) {
        platform::AppMessageBox(QStringLiteral("无法写入文件：%1\n%2").arg(QDir::toNativeSeparators(path),
                                                                         QString::fromStdString(error)),
                                platform::Buttons::Ok, platform::Icon::Warning, this);
    }
    setWindowTitle(QStringLiteral("保存到：") + path);
}

// ---------------------------------------------------------------- keys and clipboard

bool CD_FindR::FilterClipboard() {
    const platform::ClipboardContent c = platform::ReadClipboard();
    if (!c.opened) return false;
    if (!c.hasText) return true;
    if (platform::GbkByteLength(c.text) >= kClipboardLimit) {
        platform::ReplaceClipboardText(QStringLiteral("0"));
        return false;
    }
    platform::ReplaceClipboardText(platform::KeepNumberCharacters(c.text));
    return true;
}

Translate CD_FindR::PreTranslateMessage(const platform::Message& m) {
    if (m.id != IDC_FILTER) return Translate::PassOn;
    switch (m.kind) {
        case platform::MessageKind::KeyDown: {
            const int key = m.vk;
            if (key == vk::Back || key == vk::Left || key == vk::Right) return Translate::PassOn;
            if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return Translate::PassOn;
            if (key >= vk::Digit0 && key <= vk::Digit0 + 9) {
                const bool shift = platform::ShiftDown() || (m.modifiers & Qt::ShiftModifier);
                return shift ? Translate::Swallow : Translate::DispatchOnly;
            }
            if (key == 'V') {
                const bool paste = FilterClipboard();
                const bool ctrl = platform::CtrlDown() || (m.modifiers & Qt::ControlModifier);
                return paste && ctrl ? Translate::PassOn : Translate::Swallow;
            }
            if (key == vk::Decimal) {
                UpdateData(true);
                return m_strFilter.contains(QLatin1Char('.')) ? Translate::Swallow : Translate::PassOn;
            }
            return Translate::Swallow;  // Enter, Escape, Tab and every other key
        }
        case platform::MessageKind::KeyUp: {
            if (m.vk == vk::Subtract) {
                UpdateData(true);
                if (!m_strFilter.isEmpty() && m_strFilter.front() == QLatin1Char('-')) {
                    m_strFilter.remove(0, 1);
                } else {
                    m_strFilter.insert(0, QLatin1Char('-'));
                }
                const auto n = static_cast<int>(m_strFilter.size());
                UpdateData(false);
                SetSel(IDC_FILTER, n, n, true);
                return Translate::PassOn;
            }
            if (m.vk == vk::NumLock) {
                if (!platform::NumLockOn()) platform::SwitchNumLockOn();
                return Translate::Swallow;
            }
            return Translate::PassOn;
        }
        case platform::MessageKind::RButtonDown:
            return FilterClipboard() ? Translate::PassOn : Translate::Swallow;
        default:
            return Translate::PassOn;
    }
}

}  // namespace ruvaro::viewer
