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
// clipboardData.setData reaches the system clipboard through the view, and
// only right after a user's click in the view.
//
// Locked down: the view goes only to the blank start page and to the address
// the program itself asks for (Navigate2); links, scripts and drops navigate
// nowhere, and a page loaded from a file cannot read other local files.
//
// When its page process ends (killed, out of memory, a sandbox failure) the
// view takes a fresh page and shows the current page again; when that fails
// as well it says so over the view until the next page.
//
// While the rest of a long page comes in, a thin bar over the bottom edge of
// the view (a widget of the program, not part of the page) shows how many
// rows are there.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/RowChannel.h"

class QLabel;
class QTimer;
class QWebEngineProfile;

namespace ruvaro::browser {

class LoadingBarWidget;

// The ends of a selection on a drawn page, by place: rows as the program
// counts them (-1 the header, the data rows from 0, then the tail rows), the
// cell in the row and the offset in the cell's text (UTF-16 units); listing
// is the list of rows the page showed (RowChannel::Listing).
struct SelectionEnds {
    int listing = 0;
    qint64 fromRow = 0;
    int fromCell = 0;
    int fromOffset = 0;
    qint64 toRow = 0;
    int toCell = 0;
    int toOffset = 0;
};

// A double-clicked row of a step: its place in listing, the step's ID and
// the row's other cells as shown.
struct ShownRow {
    int listing = 0;
    qint64 place = 0;
    qint64 id = 0;
    QStringList cells;
};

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

    // A drawn page: page `generation` (written with its first rows and its
    // tail rows) has `rows` data rows; the others come from block as the
    // view scrolls (RowChannel.h), or those the page asks for from ask when
    // given. Call before EndPage.
    void SetPageRows(int generation, std::size_t rows, std::size_t tailRows,
                     RowChannel::BlockFn block, RowChannel::AskFn ask = {});
    void SetColumnTexts(int generation, const std::vector<std::string>& texts);
    void SetTailHtml(int generation, const std::string& html);
    // Brings data row `position` of a drawn page into the middle of the view.
    void RevealRow(int generation, std::size_t position);
    // The place page `generation` shows: its data row at the top of the
    // view, the view's offset from that row's top, and whether the view
    // shows the page's end. done gets nothing (false) while the page cannot
    // tell (not all there, a selection being made with the mouse).
    using PlaceFn = std::function<void(bool known, std::size_t row, double offset, bool atEnd)>;
    void AskPlace(int generation, PlaceFn done);
    // Page `generation` has `rows` data rows now, from block, and the tail
    // rows tailHtml: drawn again in place, at once, with row `row` at offset
    // from the view's top, or at the end when follow. done(false) when the
    // page could not take it now. The rows the page asks for later come
    // from ask when given.
    void RelistPage(int generation, std::size_t rows, std::size_t tailRows,
                    RowChannel::BlockFn block, const std::string& tailHtml, std::size_t row,
                    double offset, bool follow, std::function<void(bool)> done,
                    RowChannel::AskFn ask = {});
    const RowChannel& Rows() const { return rows_; }
    // The number of the list of rows page `generation` shows (RowChannel::Listing).
    int Listing() const { return rows_.Listing(); }
    // The document height above which a drawn page is shown squeezed (0:
    // the engine's safe limit); from the next page on. Tests use a lower one
    // to squeeze a shorter page.
    void SetSqueezeHeight(int pixels) { squeeze_ = pixels; }
    // How often the script layer was handed over in front of a page.
    int LayerSends() const { return layerSends_; }
    // The text of the whole page for the clipboard, asked for by
    // wholeTextWanted(generation); dropped when another page came meanwhile.
    void PutWholeText(int generation, const QString& text);

    // Bytes handed to the view so far for the current page.
    std::size_t PageBytes() const { return pageBytes_; }

    // The number of data rows page `generation` will have, once known (the
    // loading bar then shows "n / total").
    void SetRowTotal(int generation, std::size_t rows);
    // The loading bar, for tests: visible while a long page comes in.
    QWidget* LoadingBar() const;
    QString LoadingText() const;
    // The notice shown when the page could not be shown again after its page
    // process ended (null while there is none).
    QLabel* FailureNotice() const { return failure_; }

signals:
    // The first piece of page `generation` has been painted.
    void pageShown(int generation);
    // Page `generation` is complete: parsed, its load handler run, laid out.
    void pageLoaded(int generation);
    // The user double-clicked the row of the report page that shows step id.
    void stepDoubleClicked(qint64 id);
    // The user copied the whole of drawn page `generation`: the program
    // gives its text (PutWholeText).
    void wholeTextWanted(int generation);
    // The user copied a selection of drawn page `generation`; its ends by
    // place. The program gives its text (PutWholeText).
    void selectionTextWanted(int generation, const ruvaro::browser::SelectionEnds& ends);
    // The user double-clicked the row of a step: its place on page
    // `generation` and what it shows.
    void rowDoubleClicked(int generation, const ruvaro::browser::ShownRow& row);
    // The user chose 大写金额 in a step's row menu: the row's place on page
    // `generation` (its cells left empty) and the column, 1 the amount, 2
    // the result.
    void capitalWanted(int generation, const ruvaro::browser::ShownRow& row, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class QuietPage;
    friend class QuietPage;
    QuietPage* MakePage();
    bool AcceptAddress(const QUrl& url, bool mainFrame);
    void OnRendererGone(QuietPage* page, int status);
    void ShowAgain();
    void ShowFailure(bool on);
    void UpdateBar();
    void PlaceOverlays();
    void WatchInput(QObject* child);
    void SwapPage();
    void DropRetired();
    void OnReport(QuietPage* from, const QString& what);
    void Send(const QString& script, std::function<void(const QVariant&)> done = {});
    void SendPiece(bool last, std::size_t limit);
    void FinishPage();
    void FlushQueued();
    void SendBegin();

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

    // The text handed over for the current page, kept to show it again on a
    // fresh page when the page process ends; and whether EndPage came.
    std::string sent_;
    bool closed_ = false;
    // A fresh page is showing the current page again; its failure is final.
    bool recovering_ = false;
    // The last attempt failed: the next page starts on a fresh page.
    bool broken_ = false;
    QLabel* failure_ = nullptr;

    // The address the program asked for last (the only one besides the blank page).
    QUrl asked_;
    // A user's click (or key) in the view, which lets the page write the clipboard once.
    QElapsedTimer userAction_;
    bool userActionArmed_ = false;

    // Loading bar: data rows in the document so far, and expected.
    LoadingBarWidget* bar_ = nullptr;
    QTimer* barDelay_ = nullptr;
    std::size_t rowsWritten_ = 0;
    std::size_t rowTotal_ = 0;
    bool rowTotalKnown_ = false;
    RowChannel rows_;
    int squeeze_ = 0;
    int layerSends_ = 0;
};

// Writes s as a JavaScript string literal (double quotes) into out.
void AppendJsString(QString& out, std::string_view utf8);

}  // namespace ruvaro::browser
