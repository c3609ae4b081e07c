// CWebBrowser2: the tape viewer's embedded web view, over Qt WebEngine.
//
// What the viewer needs of it, and nothing more:
//  - quiet: no dialogs of its own (script alerts, prompts, error pages,
//    permission or certificate questions, file choosers, new windows) and no
//    context menu of its own; the page's menu is the one the user sees;
//  - a blank start ("about:blank");
//  - showing an HTML text held in memory, of any size, in place of the page
//    shown before (its script state included). The view keeps its own copy;
//    the caller may drop its buffer as soon as a call returns.
//
// Pages are streamed: BeginPage, then WritePage with pieces of the text in
// order (the first piece is shown as soon as it is painted, so a long page
// shows its first rows while the rest is still parsing), then EndPage.
// ShowHtml does all three for a whole text.
//
// Every page gets the compatibility layer of CompatScript.h; the page's
// clipboardData.setData reaches the system clipboard through the view.
#pragma once

#include <QString>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWebEngineProfile;

namespace ruvaro::browser {

class CWebBrowser2 : public QWebEngineView {
    Q_OBJECT
public:
    explicit CWebBrowser2(QWidget* parent = nullptr);
    ~CWebBrowser2() override;

    // Quiet mode. On from construction; kept as a switch for the set-up to state it.
    void SetSilent(bool silent);
    bool Silent() const { return silent_; }

    // Goes to an address ("about:blank" at set-up).
    void Navigate2(const QString& url);

    // Streams a page in. BeginPage returns the page's number; pieces may end
    // anywhere, even inside a multi-byte character.
    int BeginPage();
    void WritePage(std::string_view utf8);
    void EndPage();
    // A whole page at once.
    int ShowHtml(std::string_view utf8);

    // The number of the page last begun (0 before any).
    int PageGeneration() const { return generation_; }
    // The numbers of the last page whose first piece was painted and of the
    // last page completely loaded and laid out (0 before any).
    int ShownGeneration() const { return shown_; }
    int LoadedGeneration() const { return loaded_; }

    // Runs a script in the page (after any page text already handed over).
    void RunScript(const QString& script, std::function<void(const QVariant&)> done = {});

    // Bytes handed to the view so far for the current page.
    std::size_t PageBytes() const { return pageBytes_; }

signals:
    // The first piece of page `generation` has been painted.
    void pageShown(int generation);
    // Page `generation` is complete: parsed, its load handler run, laid out.
    void pageLoaded(int generation);
    // The user double-clicked the row of the report page that shows step id.
    void stepDoubleClicked(qint64 id);

private:
    class QuietPage;
    QuietPage* MakePage();
    void SwapPage();
    void DropRetired();
    void OnReport(QuietPage* from, const QString& what);
    void Send(const QString& script, std::function<void(const QVariant&)> done = {});
    void SendPiece(bool last);
    void FinishPage();
    void FlushQueued();

    QWebEngineProfile* profile_ = nullptr;
    QuietPage* page_ = nullptr;
    // A blank page made ready in the background to take over from a large
    // one, and the pages given up, deleted once the next one has painted.
    QuietPage* spare_ = nullptr;
    std::vector<QuietPage*> retired_;
    bool silent_ = true;
    bool navigating_ = false;
    // Scripts held back while a navigation runs, with their result handlers.
    std::vector<std::pair<QString, std::function<void(const QVariant&)>>> queued_;
    int generation_ = 0;
    int shown_ = 0;
    int loaded_ = 0;
    bool firstPiece_ = false;
    bool ended_ = false;   // EndPage came; the close waits for the first paint
    std::string pending_;  // page text not yet handed over
    std::size_t pageBytes_ = 0;
};

// Writes s as a JavaScript string literal (double quotes) into out.
void AppendJsString(QString& out, std::string_view utf8);

}  // namespace ruvaro::browser
