#include "browser/WebBrowser.h"

#include <QChildEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "browser/CompatScript.h"
#include "browser/Drawing.h"
#include "browser/LoadingBar.h"
#include "viewer/text/PagePieces.h"

namespace ruvaro::browser {

namespace {

// The first piece of a page is kept small, so it parses and paints at once.
// The rest goes over in pieces of kPieceBytes, one per turn of the event loop;
// the page writes them in one go when the last has come.
using viewer::pieces::kFirstPieceBytes;
using viewer::pieces::kPieceBytes;
// A page of this size or more is replaced by a fresh page of the view: taking
// its document down in place (document.open, or a navigation in the same
// renderer) holds up the next page's first screen for hundreds of ms, while
// a page that is simply deleted goes with its renderer, off the GUI thread.
constexpr std::size_t kFreshPageBytes = 512 * 1024;

// The page may write the clipboard once within this time after a user's
// click or key in the view (the copy button's handler runs at the release).
constexpr qint64 kUserActionMs = 1000;
// The loading bar shows only for pages still coming in after this time.
constexpr int kBarDelayMs = 300;
constexpr int kBarHeight = 18;

const QUrl& BlankUrl() {
    static const QUrl url(QStringLiteral("about:blank"));
    return url;
}

// Length of the longest prefix of s that ends on a whole UTF-8 character.
std::size_t WholeCharacters(std::string_view s) {
    std::size_t n = s.size();
    std::size_t back = 0;
    while (back < 4 && back < n && (static_cast<unsigned char>(s[n - 1 - back]) & 0xC0) == 0x80) {
        ++back;
    }
    if (back == n) return n;  // no lead byte at all: pass it on as it is
    const auto lead = static_cast<unsigned char>(s[n - 1 - back]);
    std::size_t need = 1;
    if (lead >= 0xF0) {
        need = 4;
    } else if (lead >= 0xE0) {
        need = 3;
    } else if (lead >= 0xC0) {
        need = 2;
    }
    if (lead < 0x80 || back + 1 >= need) return n;
    return n - back - 1;
}

}  // namespace

// A page that shows nothing of its own: no script dialogs, no file chooser,
// no new windows; the console carries only the loader's reports.
class CWebBrowser2::QuietPage : public QWebEnginePage {
public:
    QuietPage(QWebEngineProfile* profile, CWebBrowser2* owner)
        : QWebEnginePage(profile, owner), owner_(owner) {}

protected:
    void javaScriptAlert(const QUrl& /*origin*/, const QString& /*msg*/) override {}
    bool javaScriptConfirm(const QUrl& /*origin*/, const QString& /*msg*/) override {
        return false;
    }
    bool javaScriptPrompt(const QUrl& /*origin*/, const QString& /*msg*/, const QString& /*def*/,
                          QString* /*result*/) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel /*level*/, const QString& message,
                                  int /*line*/, const QString& /*source*/) override {
        static const QString prefix = QString::fromUtf8(kReportPrefix);
        if (message.startsWith(prefix)) owner_->OnReport(this, message.mid(prefix.size()));
    }
    QStringList chooseFiles(FileSelectionMode /*mode*/, const QStringList& /*old*/,
                            const QStringList& /*accepted*/) override {
        return {};
    }
    QWebEnginePage* createWindow(WebWindowType /*type*/) override { return nullptr; }
    bool acceptNavigationRequest(const QUrl& url, NavigationType /*type*/,
                                 bool isMainFrame) override {
        return owner_->AcceptAddress(url, isMainFrame);
    }

public:
    bool blankReady = false;  // its first about:blank has loaded
    // The layer was handed to this page's window (it stays there from one
    // report page to the next: opening a document keeps the window).
    bool layerSent = false;

private:
    CWebBrowser2* owner_;
};

CWebBrowser2::CWebBrowser2(QWidget* parent)
    : QWebEngineView(parent), rows_([this](const QString& script) { Send(script); }) {
    PrepareDrawing();
    page_ = MakePage();
    setPage(page_);
    // The page's own right-click menu is the only one.
    setContextMenuPolicy(Qt::NoContextMenu);
    // Nothing dropped on the view is taken as an address.
    setAcceptDrops(false);
    for (QObject* child : children()) WatchInput(child);

    bar_ = new LoadingBarWidget(this);
    barDelay_ = new QTimer(this);
    barDelay_->setSingleShot(true);
    barDelay_->setInterval(kBarDelayMs);
    connect(barDelay_, &QTimer::timeout, this, [this] { UpdateBar(); });
    PlaceOverlays();
}

CWebBrowser2::QuietPage* CWebBrowser2::MakePage() {
    auto* page = new QuietPage(QWebEngineProfile::defaultProfile(), this);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, !silent_);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // Page script writes the clipboard only through the copy command of a
    // user's click (the engine's own rule) or through the view (OnReport).
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, true);

    // The layer also reaches pages loaded by address (Navigate2).
    QWebEngineScript compat;
    compat.setName(QStringLiteral("ruvaro-compat"));
    compat.setSourceCode(CompatScript());
    compat.setInjectionPoint(QWebEngineScript::DocumentCreation);
    compat.setWorldId(QWebEngineScript::MainWorld);
    compat.setRunsOnSubFrames(false);
    page->scripts().insert(compat);

    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
        page->blankReady = true;
        if (page != page_) return;
        // A fresh page after a lost one, with nothing to show again, is done.
        if (ok && recovering_ && generation_ == 0) recovering_ = false;
        if (!navigating_) return;
        navigating_ = false;
        FlushQueued();
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int /*exitCode*/) {
                OnRendererGone(page, static_cast<int>(status));
            });
    return page;
}

bool CWebBrowser2::AcceptAddress(const QUrl& url, bool mainFrame) {
    if (url == BlankUrl()) return true;
    return mainFrame && !asked_.isEmpty() && url == asked_;
}

void CWebBrowser2::WatchInput(QObject* child) {
    if (child->isWidgetType() && child != bar_ && child != failure_)
        child->installEventFilter(this);
}

bool CWebBrowser2::event(QEvent* e) {
    // The widget that takes the view's input is made by the page: watch
    // every child as it comes.
    if (e->type() == QEvent::ChildAdded) WatchInput(static_cast<QChildEvent*>(e)->child());
    return QWebEngineView::event(e);
}

bool CWebBrowser2::eventFilter(QObject* watched, QEvent* e) {
    bool user = false;
    if (e->type() == QEvent::MouseButtonRelease) {
        user = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    } else if (e->type() == QEvent::KeyPress) {
        // The copy keys: the whole of a drawn page is copied by the program.
        const auto* k = static_cast<QKeyEvent*>(e);
        user = k->matches(QKeySequence::Copy);
    } else if (e->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        user = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (user) {
        userAction_.start();
        userActionArmed_ = true;
    }
    return QWebEngineView::eventFilter(watched, e);
}

void CWebBrowser2::resizeEvent(QResizeEvent* e) {
    QWebEngineView::resizeEvent(e);
    PlaceOverlays();
}

void CWebBrowser2::PlaceOverlays() {
    if (bar_ != nullptr) {
        bar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
        bar_->raise();
    }
    if (failure_ != nullptr) {
        failure_->setGeometry(rect().adjusted(8, 8, -8, -8));
        failure_->raise();
    }
}

// ---------------------------------------------------------------- a lost page process

void CWebBrowser2::OnRendererGone(QuietPage* page, int status) {
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    if (page == spare_) {
        // A spare without its process is of no use: the next swap makes one.
        spare_ = nullptr;
        retired_.push_back(page);
        return;
    }
    if (page != page_) return;
    if (recovering_ || broken_) {
        // Showing the page again failed as well: say so, and leave it to the
        // user's next page (a fresh page then) rather than try on and on.
        recovering_ = false;
        broken_ = true;
        navigating_ = false;
        queued_.clear();
        barDelay_->stop();
        bar_->hide();
        ShowFailure(true);
        return;
    }
    recovering_ = true;
    QuietPage* fresh = MakePage();
    fresh->load(BlankUrl());
    retired_.push_back(page_);  // deleted once the page shown again has painted
    page_ = fresh;
    setPage(page_);
    navigating_ = true;
    queued_.clear();
    ShowAgain();
}

void CWebBrowser2::ShowAgain() {
    if (generation_ == 0) return;  // the blank page was all there was
    // Everything handed over so far goes again, ahead of what still waits.
    pending_.insert(0, sent_);
    sent_.clear();
    pageBytes_ = 0;
    rowsWritten_ = 0;
    shown_ = std::min(shown_, generation_ - 1);
    loaded_ = std::min(loaded_, generation_ - 1);
    SendBegin();
    firstPiece_ = true;
    ended_ = false;
    if (!pending_.empty()) SendPiece(false, kFirstPieceBytes);
    // A drawn page: its rows again, at the place it was.
    rows_.Replay();
    if (closed_) EndPage();
    barDelay_->start();
}

void CWebBrowser2::ShowFailure(bool on) {
    if (!on) {
        if (failure_ != nullptr) failure_->hide();
        return;
    }
    if (failure_ == nullptr) {
        failure_ = new QLabel(this);
        failure_->setAlignment(Qt::AlignCenter);
        failure_->setWordWrap(true);
        failure_->setAutoFillBackground(true);
        failure_->setText(
            QStringLiteral("显示页面的进程意外结束，重新显示也没有成功。\n请再按一次排序按钮。"));
    }
    PlaceOverlays();
    failure_->show();
}

CWebBrowser2::~CWebBrowser2() {
    // The page goes before the view that shows it.
    setPage(nullptr);
    delete page_;
    page_ = nullptr;
    delete spare_;
    DropRetired();
}

void CWebBrowser2::SwapPage() {
    QuietPage* fresh = spare_;
    spare_ = nullptr;
    if (fresh == nullptr) {
        fresh = MakePage();
        fresh->load(QUrl(QStringLiteral("about:blank")));
    }
    retired_.push_back(page_);
    page_ = fresh;
    setPage(page_);
    // Scripts wait for the blank document, as after Navigate2; any held back
    // for the page given up run first, on the fresh one.
    navigating_ = !fresh->blankReady;
    if (!navigating_) FlushQueued();
}

void CWebBrowser2::DropRetired() {
    for (QuietPage* p : retired_) delete p;
    retired_.clear();
}

void CWebBrowser2::SetSilent(bool silent) {
    silent_ = silent;
    page_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, !silent);
    if (spare_ != nullptr)
        spare_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, !silent);
}

void CWebBrowser2::Navigate2(const QString& url) {
    // The one address besides the blank page that the view will go to.
    asked_ = QUrl(url);
    navigating_ = true;
    page_->load(asked_);
}

void CWebBrowser2::Send(const QString& script, std::function<void(const QVariant&)> done) {
    if (navigating_) {
        queued_.emplace_back(script, std::move(done));
        return;
    }
    if (done) {
        page_->runJavaScript(script, QWebEngineScript::MainWorld,
                             [done = std::move(done)](const QVariant& v) { done(v); });
    } else {
        page_->runJavaScript(script, QWebEngineScript::MainWorld);
    }
}

void CWebBrowser2::FlushQueued() {
    auto scripts = std::move(queued_);
    queued_.clear();
    for (auto& [script, done] : scripts) Send(script, std::move(done));
}

int CWebBrowser2::BeginPage() {
    // A large page is not taken down in place: a fresh page takes over; so
    // does one whose page process is gone.
    if (pageBytes_ >= kFreshPageBytes || broken_) SwapPage();
    if (broken_) {
        broken_ = false;
        ShowFailure(false);
    }
    recovering_ = false;
    ++generation_;
    rows_.Reset(generation_);
    pending_.clear();
    sent_.clear();
    closed_ = false;
    ended_ = false;
    pageBytes_ = 0;
    firstPiece_ = true;
    rowsWritten_ = 0;
    rowTotal_ = 0;
    rowTotalKnown_ = false;
    bar_->hide();
    barDelay_->start();
    SendBegin();
    return generation_;
}

void CWebBrowser2::SendBegin() {
    // The layer comes with the page's document-creation script; it is sent
    // once more, ahead of the first report page, for a page whose blank
    // document may not have run it.
    QString script;
    if (!page_->layerSent) {
        page_->layerSent = true;
        ++layerSends_;
        script = CompatScript();
        script += QLatin1Char(';');
    }
    script += QStringLiteral("window.__ruvaro.begin(%1,%2);").arg(generation_).arg(squeeze_);
    Send(script);
}

void CWebBrowser2::WritePage(std::string_view utf8) {
    pending_.append(utf8);
    // The first piece goes at once. Later ones wait until it has been
    // painted, so that their transfer does not hold up the first screen.
    if (firstPiece_ || (shown_ == generation_ && pending_.size() >= kPieceBytes))
        SendPiece(false, kPieceBytes);
}

void CWebBrowser2::SendPiece(bool last, std::size_t limit) {
    std::size_t n = last ? pending_.size()
                         : WholeCharacters(std::string_view(pending_).substr(
                               0, std::min(pending_.size(), limit)));
    if (n == 0 && !last) n = std::min(pending_.size(), limit);
    if (n == 0) return;
    QString script;
    script.reserve(static_cast<qsizetype>(n + n / 16 + 48));
    script += QStringLiteral("window.__ruvaro.write(%1,").arg(generation_);
    AppendJsString(script, std::string_view(pending_).substr(0, n));
    script += QStringLiteral(");");
    pageBytes_ += n;
    // Kept to show the page again should its process end.
    sent_.append(pending_, 0, n);
    pending_.erase(0, n);
    firstPiece_ = false;
    Send(script);
    // A large page will want a fresh page to take over from it: have one
    // ready by then, its renderer started and its blank document loaded.
    if (pageBytes_ >= kFreshPageBytes && spare_ == nullptr) {
        spare_ = MakePage();
        spare_->load(QUrl(QStringLiteral("about:blank")));
    }
}

void CWebBrowser2::EndPage() {
    closed_ = true;
    ended_ = true;
    if (firstPiece_ || shown_ == generation_) FinishPage();
}

void CWebBrowser2::FinishPage() {
    // One piece per turn of the event loop, so that the keyboard is served
    // between pieces.
    ended_ = false;
    if (!pending_.empty()) SendPiece(pending_.size() <= kPieceBytes, kPieceBytes);
    if (pending_.empty()) {
        Send(QStringLiteral("window.__ruvaro.end(%1);").arg(generation_));
        return;
    }
    const int gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            if (gen == generation_) FinishPage();
        },
        Qt::QueuedConnection);
}

int CWebBrowser2::ShowHtml(std::string_view utf8) {
    const int gen = BeginPage();
    const std::size_t first = std::min(utf8.size(), kFirstPieceBytes);
    WritePage(utf8.substr(0, first));
    for (std::size_t at = first; at < utf8.size(); at += kPieceBytes) {
        WritePage(utf8.substr(at, kPieceBytes));
    }
    EndPage();
    return gen;
}

void CWebBrowser2::RunScript(const QString& script, std::function<void(const QVariant&)> done) {
    Send(script, std::move(done));
}

void CWebBrowser2::OnReport(QuietPage* from, const QString& what) {
    // A page given up, or still waiting as the spare, has no say.
    if (from != page_) return;
    const int colon = static_cast<int>(what.indexOf(QLatin1Char(':')));
    if (colon < 0) return;
    const QStringView kind = QStringView(what).left(colon);
    if (rows_.OnReport(kind, QStringView(what).mid(colon + 1))) return;
    if (kind == u"whole") {
        if (!userActionArmed_ || !userAction_.isValid() || userAction_.elapsed() > kUserActionMs)
            return;
        userActionArmed_ = false;
        const int gen = QStringView(what).mid(colon + 1).toInt();
        if (gen == generation_) emit wholeTextWanted(gen);
        return;
    }
    if (kind == u"copy") {
        // copy:<gen>:<listing>:<row>:<cell>:<offset>:<row>:<cell>:<offset>
        if (!userActionArmed_ || !userAction_.isValid() || userAction_.elapsed() > kUserActionMs)
            return;
        userActionArmed_ = false;
        const auto parts = QStringView(what).mid(colon + 1).split(QLatin1Char(':'));
        if (parts.size() != 8 || parts[0].toInt() != generation_) return;
        SelectionEnds ends;
        ends.listing = parts[1].toInt();
        ends.fromRow = parts[2].toLongLong();
        ends.fromCell = parts[3].toInt();
        ends.fromOffset = parts[4].toInt();
        ends.toRow = parts[5].toLongLong();
        ends.toCell = parts[6].toInt();
        ends.toOffset = parts[7].toInt();
        emit selectionTextWanted(generation_, ends);
        return;
    }
    if (kind == u"clip") {
        // Only for a user's click just now, and once: a script on its own
        // (a timer, the load handler) cannot reach the clipboard.
        if (!userActionArmed_ || !userAction_.isValid() || userAction_.elapsed() > kUserActionMs)
            return;
        userActionArmed_ = false;
        QGuiApplication::clipboard()->setText(what.mid(colon + 1));
        return;
    }
    if (kind == u"rows") {
        // rows:<gen>:<table rows in the document so far>
        const QStringView rest = QStringView(what).mid(colon + 1);
        const int colon2 = static_cast<int>(rest.indexOf(QLatin1Char(':')));
        if (colon2 < 0 || rest.left(colon2).toInt() != generation_) return;
        const long long rows = rest.mid(colon2 + 1).toLongLong();
        rowsWritten_ =
            rows > 1 ? static_cast<std::size_t>(rows - 1) : 0;  // the header row is no data row
        UpdateBar();
        return;
    }
    if (kind == u"step") {
        // step:<gen>:<listing>:<place>:<ID>:<the row's other cells, by tabs>
        const QString rest = what.mid(colon + 1);
        const QStringList parts = rest.split(QLatin1Char(':'));
        if (parts.size() < 5 || parts[0].toInt() != generation_) return;
        bool ok = false;
        const qint64 id = parts[3].toLongLong(&ok);
        if (!ok) return;
        ShownRow row;
        row.listing = parts[1].toInt();
        row.place = parts[2].toLongLong();
        row.id = id;
        // The cells may hold colons of their own: all after the fourth.
        row.cells = rest.section(QLatin1Char(':'), 4).split(QLatin1Char('\t'));
        emit stepDoubleClicked(id);
        emit rowDoubleClicked(generation_, row);
        return;
    }
    if (kind == u"capital") {
        // capital:<gen>:<listing>:<place>:<ID>:<column>, from the user's click
        // just now: it puts text on the clipboard.
        if (!userActionArmed_ || !userAction_.isValid() || userAction_.elapsed() > kUserActionMs)
            return;
        userActionArmed_ = false;
        const auto parts = QStringView(what).mid(colon + 1).split(QLatin1Char(':'));
        if (parts.size() != 5 || parts[0].toInt() != generation_) return;
        bool ok = false;
        ShownRow row;
        row.listing = parts[1].toInt();
        row.place = parts[2].toLongLong();
        row.id = parts[3].toLongLong(&ok);
        const int column = parts[4].toInt();
        if (ok && (column == 1 || column == 2)) emit capitalWanted(generation_, row, column);
        return;
    }
    const int gen = QStringView(what).mid(colon + 1).toInt();
    if (kind == u"shown") {
        shown_ = gen;
        if (gen == generation_) {
            // The pages given up go now that their successor is on screen.
            if (!retired_.empty()) {
                QMetaObject::invokeMethod(
                    this, [this] { DropRetired(); }, Qt::QueuedConnection);
            }
            // The rest of the page may go now.
            if (ended_) {
                FinishPage();
            } else if (pending_.size() >= kPieceBytes) {
                SendPiece(false, kPieceBytes);
            }
        }
        emit pageShown(gen);
    } else if (kind == u"loaded") {
        loaded_ = gen;
        if (gen == generation_) {
            recovering_ = false;
            barDelay_->stop();
            bar_->hide();
        }
        emit pageLoaded(gen);
    }
}

}  // namespace ruvaro::browser
