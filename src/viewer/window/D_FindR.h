// CD_FindR: the tape viewer window (template 130).
//
// Shows the tape as the report page in the browser view, filtered by the kind
// list and the filter box and sorted by the three sort buttons; exports the
// filtered tape as an HTML page or comma-separated text; has its own opacity
// slider. Created once, then only shown and hidden.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Dialog.h"
#include "platform/NumberBox.h"
#include "tape/TapeReader.h"
#include "viewer/text/ExportText.h"
#include "viewer/text/PageTotals.h"
#include "viewer/text/QueryBuilder.h"
#include "viewer/window/PageJob.h"
#include "viewer/window/PageModel.h"

class QComboBox;
class QLabel;
class QSlider;
class QTimer;

namespace ruvaro::tape {
class Tape;
class TapeReader;
}  // namespace ruvaro::tape
namespace ruvaro::browser {
class CWebBrowser2;
struct SelectionEnds;
struct ShownRow;
}  // namespace ruvaro::browser

namespace ruvaro::viewer {

class CountJob;
class PageJob;
class PrintJob;
class RowJob;
struct PrintOutcome;
class StepCorrector;
class MainWindowLink;

// Every text the window shows, in one place (the template's captions aside).
namespace text {
inline constexpr const char* kUnreasonableData = "请检查数据是否合理。";
inline constexpr const char* kSaveAs = "另存为";
inline constexpr const char* kHtmlFiles = "网页文件 (*.html)";
inline constexpr const char* kCsvFiles = "数据文件(*.csv)";
inline constexpr const char* kTextFiles = "文本文件(*.txt)";
inline constexpr const char* kPdfFiles = "PDF 文件 (*.pdf)";
inline constexpr const char* kCannotWrite = "无法写入文件：%1\n%2";
inline constexpr const char* kReplaceQuestion = "%1 已存在。\n要替换它吗？";
inline constexpr const char* kSavedTo = "保存到：";
inline constexpr const char* kPdfBusy = "上一个 PDF 文件还在生成，请稍候再试。";
inline constexpr const char* kPdfFailed = "无法生成 PDF 文件。";
inline constexpr const char* kPrintFailed = "打印没有完成。";
inline constexpr const char* kNoPageYet = "还没有显示纸带，请先按一个排序按钮。";
inline constexpr const char* kLongPage = "这一页有 %1 行，约 %2 页纸，要继续吗？";
inline constexpr const char* kPdfPageGone =
    "PDF 文件已写好，但生成时页面换了：%1 里是开始生成时的那一页。";
inline constexpr const char* kPrintPageGone = "打印时页面换了：打印出来的是开始打印时的那一页。";
inline constexpr const char* kCloseDuringPdf =
    "PDF 文件还在生成（第 %1 / %2 页）。\n要等它完成再关闭吗？选“否”就不生成这个文件。";
inline constexpr const char* kCloseDuringPrint =
    "纸带还在打印（第 %1 / %2 页）。\n要等它完成再关闭吗？选“否”就取消这次打印。";
// A printer's queue cannot be called back half-way: closing waits for it.
inline constexpr const char* kCloseWaitsForPrint = "纸带还在打印（第 %1 / %2 页），打印完就关闭。";
// The print job's name, for the printer's queue and the print-to-file name.
inline constexpr const char* kPrintJobName = "纸带";
// A copy whose text cannot be made.
// An export, a PDF or a print asked for while the page is still being read
// (a long sort): it goes on when the page's rows are known.
inline constexpr const char* kWaitForPage = "页面还在读入（排序），读完就接着%1……";
inline constexpr const char* kWaitExport = "导出";
inline constexpr const char* kWaitPdf = "生成 PDF";
inline constexpr const char* kWaitPrint = "打印";
inline constexpr const char* kCopyFileGone = "纸带文件已被移动或删除，没有复制。";
inline constexpr const char* kCopyFailed = "读纸带时出错，没有复制：%1";
inline constexpr const char* kCopyPageChanged = "页面刚刚更新过，没有复制。请重新选择后再复制。";
}  // namespace text

// The final-result text of the last page shown; empty until the first page.
// The export writes it in its final line.
extern std::string g_strFinal;

class CD_FindR : public platform::Dialog {
    Q_OBJECT
public:
    explicit CD_FindR(tape::Tape* tape, QWidget* parent = nullptr);
    ~CD_FindR() override;

    // Sort buttons: order clause, query, FocusFilter, the page.
    void OnSortDesc();
    void OnSortNone();
    void OnSortAsc();
    // The export button: the save dialog, the file, the caption; then FocusFilter.
    void OnExportData();
    void ExportData();
    void OnSelchangeKind();
    void OnLeave();
    // The filter box's text into m_strFilter, the focus to the box, the caret to its end.
    void FocusFilter();
    void SetAlpha(int alpha);

    // The statement of the last sort button or export (as text), for tests.
    const std::string& LastStatementText() const { return lastStatement_; }
    browser::CWebBrowser2* Browser() const { return m_browser; }
    QComboBox* KindList() const { return m_comboKind; }
    QSlider* Slider() const { return m_slider; }
    // Waits until the page being built (if any) has been handed to the view.
    void FinishPageBuild();
    // The IDs of the shown page's rows, in its order (empty before the first
    // page and while a page is being read).
    const StepIdList& PageStepIds() const;

    // The page as shown (its filter and order), as a PDF file at path, A4
    // portrait, drawn by the program; the caption says where once the file
    // is written. A page of more than kLongPageRows rows asks first.
    // Returns at once: the file follows when the job has made it.
    void ExportPdf(const QString& path);
    // Ctrl+P: the system print dialog, then the page as shown to the printer.
    void PrintPage();
    // A PDF or a print job is under way.
    bool PrintBusy() const;
    PrintJob* CurrentPrintJob() const { return printJob_.get(); }
    // Before the window is destroyed with the program: a job under way is
    // waited for or stopped, as the user answers.
    void EndJobsBeforeClose();
    // The line under the view with the page's counts and sum (empty until
    // they are known), and those figures.
    QLabel* CountLine() const { return countLine_; }
    const std::optional<PageTotals>& Totals() const { return totals_; }
    // An export, PDF or print waits for the page's list to be read (for tests).
    bool WaitsForPage() const { return afterRead_ != nullptr || afterReadQueued_; }
    // Waits until the count line of the page shown has its figures.
    void FinishCount();
    static constexpr std::size_t kLongPageRows = 5000;
    // Step corrections: the main window to tell, and the road from a
    // double-clicked row to the tape and back to the page.
    void SetMainWindowLink(MainWindowLink* link);
    // The tape was replaced ("全部清除"): an open correction dialog closes and
    // the page is shown again.
    void OnTapeReplaced();
    StepCorrector* Corrector() const { return corrector_; }
    // The page is kept up to date with the tape: the file's data version is
    // looked at this often while the window is shown, and a page whose tape
    // changed is read again and drawn in place.
    static constexpr int kLiveCheckMs = 200;
    // Live updates of the page shown so far (for tests and benchmarks).
    int LiveUpdates() const { return liveUpdates_; }
    // Readings of the page's list for the live page so far (for tests).
    int LiveReads() const { return liveReads_; }
    // The tape changed at step id: the last statement runs again and the
    // step's row is brought into view.
    void OnStepCorrected(qint64 id);

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    platform::Translate PreTranslateMessage(const platform::Message& message) override;
    void OnCommand(int id) override;
    void OnMouseWheel(int delta) override;
    void OnSliderChanged(int id, int position) override;
    void OnSliderReleased(int id, int position) override;
    void OnOK() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Sort(Order order);
    Query MakeQuery(Order order);
    void ShowPage(const Query& query);
    void PlaceFirstTime();
    void PdfMade(const QString& path, const PrintOutcome& outcome);
    // A file was written: the caption says where, the next save dialog opens there.
    void Exported(const QString& path);
    void PrintDone(const PrintOutcome& outcome);
    // The request for the page shown, or nothing (said) when there is none;
    // asks before a long page. False: do not print.
    bool PreparePrint(struct PrintRequest& request);
    void StartCount(const Query& unordered, bool countSums);
    void PlaceCountLine();
    // A new page replaces the one shown: the count starts again and a print
    // job of the old page is told.
    void PageChanging();
    // The page's parts as the job reads them, and the page written from them.
    void OnFirstRows(Rows&& rows, std::vector<tape::StepMarks>&& marks, bool ok);
    void OnPageIds(PageIds ids, bool ok);
    void OnColumnTexts(std::vector<std::string>&& texts);
    void WritePageText();
    void EndDrawnPage();
    tape::TapeReader* RowReader();
    void CopyWholePage(int generation);
    void CopySelection(int generation, const browser::SelectionEnds& ends);
    // Reads the copy's text on a thread by the page's IDs and puts it on the
    // clipboard, or says why there is none.
    // make appends the text, or returns false with why.
    void StartCopy(int generation, std::function<bool(tape::TapeReader&, std::string&,
                                                      const std::atomic<bool>&, std::string& why)>
                                       make);
    void CopyFailed(const std::string& why);
    // Runs action once the page's list of rows has been read, at once when it
    // has; meanwhile the count line says what waits (what: the text::kWait*).
    void WhenPageRead(const char* what, std::function<void()> action);
    void WriteExport(const QString& path, ExportFormat format, const Query& query);
    void OnRowDoubleClicked(int generation, const browser::ShownRow& row);
    // 大写金额 in a step's row menu: the step's amount (column 1) or result
    // (2) in capital figures on the clipboard, and the window's title says so.
    void OnCapitalWanted(int generation, const browser::ShownRow& row, int column);
    // The count line as high as its text needs, the view above it the rest.
    void FitCountLine();
    // The live page: a look at the file, the page read again, then drawn in place.
    void LiveTick();
    void OnLiveIds(int generation, PageIds ids, bool ok);
    void Relist(int generation, const PageIds& ids, std::size_t row, double offset, bool atEnd);
    void LiveDone(bool drawn);
    // The live page's list read again was drawn: the page shows it now.
    void LiveShown();
    void StartPageCount(bool clear);

    QComboBox* m_comboKind = nullptr;
    QSlider* m_slider = nullptr;
    QString m_strFilter;
    browser::CWebBrowser2* m_browser = nullptr;

    tape::Tape* tape_;
    std::string lastStatement_;
    platform::NumberBox* filterBox_ = nullptr;
    std::unique_ptr<PrintJob> printJob_;  // the print or PDF under way, if any
    std::unique_ptr<CountJob> countJob_;  // the count line's figures being made
    std::optional<PageTotals> totals_;    // the count line's figures for the page shown
    QLabel* countLine_ = nullptr;
    // The filter of the page shown, as chosen at its sort button.
    std::optional<std::string> lastKind_;
    std::string lastFilter_;
    std::unique_ptr<PageJob> job_;     // the page being built, if any
    std::function<void()> afterRead_;  // what waits for the page's list
    bool afterReadQueued_ = false;     // ... and is on its way
    // The page being shown: its parts as they come, and how far it is.
    struct Shown {
        int generation = 0;
        Query query;
        Rows first;
        std::vector<tape::StepMarks> firstMarks;  // read with the first rows
        bool haveFirst = false;
        bool firstOk = true;
        bool idsOk = true;
        bool idsCame = false;  // the reading of the page's list ended
        std::vector<std::string> columns;
        bool written = false;
        bool ended = false;
        bool waited = false;           // the first screen waited long enough
        std::optional<qint64> reveal;  // a step to bring into view
    } shown_;
    QTimer* firstScreenWait_ = nullptr;
    std::unique_ptr<tape::TapeReader> rowReader_;  // rows by position, on this thread
    std::unique_ptr<RowJob> rowJob_;               // rows the page asks for, on a thread
    // Which row stands at which place on the page shown, and the page's
    // answers about them; the one holder of the page's lists.
    PageModel model_{[this] { return RowReader(); }};
    std::unique_ptr<TextJob> copyJob_;  // the whole page's text, if being made
    StepCorrector* corrector_ = nullptr;
    MainWindowLink* link_ = nullptr;
    std::optional<Query> lastQuery_;  // the statement of the last sort button
    QString exportFolder_;            // the folder of the last export, if any
    QTimer* liveTimer_ = nullptr;
    long long seenVersion_ = -1;        // the file's data version the page was read at
    std::unique_ptr<PageJob> liveJob_;  // the page read again, if being read
    bool liveBusy_ = false;             // from the look at the file to the page drawn
    int liveUpdates_ = 0;
    int liveReads_ = 0;
    // The voids on the tape when the page was last read; a page of the
    // whole tape in its order takes only new rows at its end while it stays.
    long long seenVoids_ = -1;
    // The corrections and voids on the tape when the page was last read; any
    // other page takes the new steps it lists in their places while it stays.
    long long seenFixes_ = -1;
    bool wholeTape_ = false;
    int liveTapeGeneration_ = 0;         // the tape generation of the page read again
    unsigned long long readerFile_ = 0;  // the file (inode) rowReader_ reads
};

}  // namespace ruvaro::viewer
