#include "browser/WebBrowser.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "browser/CompatScript.h"

namespace ruvaro::browser {

namespace {

// The first piece of a page is kept small, so it parses and paints at once.
// The rest goes over in pieces of kPieceBytes, one per turn of the event loop;
// the page writes them in one go when the last has come.
constexpr std::size_t kFirstPieceBytes = 64 * 1024;
constexpr std::size_t kPieceBytes = 1024 * 1024;
// A page of this size or more is replaced by a fresh page of the view: taking
// its document down in place (document.open, or a navigation in the same
// renderer) holds up the next page's first screen for hundreds of ms, while
// a page that is simply deleted goes with its renderer, off the GUI thread.
constexpr std::size_t kFreshPageBytes = 512 * 1024;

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

void AppendJsString(QString& out, std::string_view utf8) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(utf8.size() + utf8.size() / 16 + 2);
    s.push_back('"');
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default:
                if (u < 0x20) {
                    s += "\\u00";
                    s.push_back(hex[u >> 4]);
                    s.push_back(hex[u & 15]);
                } else if (u == 0xE2 && i + 2 < utf8.size() &&
                           static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xA8) {
                    // U+2028 and U+2029 end a line inside older script parsers.
                    s += (static_cast<unsigned char>(utf8[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    s.push_back(c);
                }
        }
    }
    s.push_back('"');
    out += QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A page that shows nothing of its own: no script dialogs, no file chooser,
// no new windows; the console carries only the loader's reports.
class CWebBrowser2::QuietPage : public QWebEnginePage {
public:
    QuietPage(QWebEngineProfile* profile, CWebBrowser2* owner)
        : QWebEnginePage(profile, owner), owner_(owner) {}

protected:
    void javaScriptAlert(const QUrl& /*origin*/, const QString& /*msg*/) override {}
    bool javaScriptConfirm(const QUrl& /*origin*/, const QString& /*msg*/) override { return false; }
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

public:
    bool blankReady = false;  // its first about:blank has loaded

private:
    CWebBrowser2* owner_;
};

CWebBrowser2::CWebBrowser2(QWidget* parent) : QWebEngineView(parent) {
    page_ = MakePage();
    setPage(page_);
    // The page's own right-click menu is the only one.
    setContextMenuPolicy(Qt::NoContextMenu);
}

CWebBrowser2::QuietPage* CWebBrowser2::MakePage() {
    auto* page = new QuietPage(QWebEngineProfile::defaultProfile(), this);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, !silent_);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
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

    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool) {
        page->blankReady = true;
        if (page != page_ || !navigating_) return;
        navigating_ = false;
        FlushQueued();
    });
    return page;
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
    if (spare_ != nullptr) spare_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, !silent);
}

void CWebBrowser2::Navigate2(const QString& url) {
    navigating_ = true;
    page_->load(QUrl(url));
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
    // A large page is not taken down in place: a fresh page takes over.
    if (pageBytes_ >= kFreshPageBytes) SwapPage();
    ++generation_;
    pending_.clear();
    ended_ = false;
    pageBytes_ = 0;
    firstPiece_ = true;
    QString script = CompatScript();
    script += QStringLiteral(";window.__ruvaro.begin(%1);").arg(generation_);
    Send(script);
    return generation_;
}

void CWebBrowser2::WritePage(std::string_view utf8) {
    pending_.append(utf8);
    // The first piece goes at once. Later ones wait until it has been
    // painted, so that their transfer does not hold up the first screen.
    if (firstPiece_ || (shown_ == generation_ && pending_.size() >= kPieceBytes)) SendPiece(false);
}

void CWebBrowser2::SendPiece(bool last) {
    std::size_t n = last ? pending_.size() : WholeCharacters(std::string_view(pending_).substr(0, std::min(pending_.size(), kPieceBytes)));
    if (n == 0 && !last) n = std::min(pending_.size(), kPieceBytes);
    if (n == 0) return;
    QString script;
    script.reserve(static_cast<qsizetype>(n + n / 16 + 48));
    script += QStringLiteral("window.__ruvaro.write(%1,").arg(generation_);
    AppendJsString(script, std::string_view(pending_).substr(0, n));
    script += QStringLiteral(");");
    pageBytes_ += n;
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
    ended_ = true;
    if (firstPiece_ || shown_ == generation_) FinishPage();
}

void CWebBrowser2::FinishPage() {
    // One piece per turn of the event loop, so that the keyboard is served
    // between pieces.
    ended_ = false;
    if (!pending_.empty()) SendPiece(pending_.size() <= kPieceBytes);
    if (pending_.empty()) {
        Send(QStringLiteral("window.__ruvaro.end(%1);").arg(generation_));
        return;
    }
    const int gen = generation_;
    QMetaObject::invokeMethod(
        this, [this, gen] { if (gen == generation_) FinishPage(); }, Qt::QueuedConnection);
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
    if (kind == u"clip") {
        QGuiApplication::clipboard()->setText(what.mid(colon + 1));
        return;
    }
    if (kind == u"step") {
        bool ok = false;
        const qint64 id = what.mid(colon + 1).toLongLong(&ok);
        if (ok) emit stepDoubleClicked(id);
        return;
    }
    const int gen = QStringView(what).mid(colon + 1).toInt();
    if (kind == u"shown") {
        shown_ = gen;
        if (gen == generation_) {
            // The pages given up go now that their successor is on screen.
            if (!retired_.empty()) {
                QMetaObject::invokeMethod(this, [this] { DropRetired(); }, Qt::QueuedConnection);
            }
            // The rest of the page may go now.
            if (ended_) {
                FinishPage();
            } else if (pending_.size() >= kPieceBytes) {
                SendPiece(false);
            }
        }
        emit pageShown(gen);
    } else if (kind == u"loaded") {
        loaded_ = gen;
        emit pageLoaded(gen);
    }
}

}  // namespace ruvaro::browser
