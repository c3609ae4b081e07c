// The main window: the calculator with its entry box, result box, buttons,
// opacity slider and menu, over the calculation core and the tape.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "platform/Dialog.h"
#include "platform/NumberBox.h"
#include "platform/System.h"
#include "platform/ToolTip.h"
#include "viewer/MainWindowLink.h"

class QLabel;
class QSlider;

namespace ruvaro::tape {
class Tape;
}
namespace ruvaro::session {
class CheckRun;
class Session;
}  // namespace ruvaro::session
namespace ruvaro::viewer {
class ViewerHost;
class ViewerLink;
class ViewerLoader;
}  // namespace ruvaro::viewer

namespace ruvaro::app {

class VoiceMenu;  // 语音

// Where the window keeps its files; tests give their own.
struct MainWindowSetup {
    QString dataDir;    // folder of the tape; empty: platform::DataDir()
    QString moduleDir;  // folder of the viewer module; empty: the standard places
                        // (viewer::ViewerLoader)
};

// Every text the window shows, in one place (the template's captions aside).
namespace text {
inline constexpr const char* kAlreadyRunning = "程序已经运行!";
inline constexpr const char* kLargeFile =
    "保存的数据太多可能会导致运行\n本软件时速度变慢\n是否清除前期的数据！";
inline constexpr const char* kClearResult =
    "这样操作会删除当前运算的结果\n但会保留你以前操作的数据\n你确定将结果清零？";
inline constexpr const char* kClearAll = "这样操作会删除以前的所有数据\n你确定要清除所有数据？";
inline constexpr const char* kQuestionTitle = "提示";
inline constexpr const char* kNothingToPaste = "没有粘贴内容";
inline constexpr const char* kPasteTooLong = "粘贴的内容太长";
inline constexpr const char* kOperatorTip = "点击我或用空格切换运算符";
inline constexpr const char* kPlus = "＋";
inline constexpr const char* kMinus = "－";
inline constexpr const char* kTimes = "×";
inline constexpr const char* kZeroResult = "0.00";
// The commit's refusals.
inline constexpr const char* kTapeFailed =
    "无法保存纸带数据：\n%1\n\n计算可以继续进行，但步骤和结果不会被保存。";
inline constexpr const char* kNoViewerModule = "无法载入查找窗口模块：\n%1";
// Closing while steps are not on the tape: %1 the count, %2 the reason.
inline constexpr const char* kUnwrittenQuestion = "还有 %1 步没有写入纸带（%2）。仍要退出吗？";
inline constexpr const char* kUnwrittenSaved = "没有写入纸带的步骤已保存到：\n%1";
inline constexpr const char* kUnwrittenLost = "没有写入纸带的步骤无处保存。";
// A check of the running sum (复核).
inline constexpr const char* kCheckCaption = "%1 — %2";  // the caption, the progress
inline constexpr const char* kEndCheckEarly = "还有 %1 笔没有复核。结束复核吗？";
inline constexpr const char* kCheckRunning = "正在复核。请先按 R 或 Esc 结束复核。";
}  // namespace text

// The main window's left edge on a screen of the given width: against the
// right edge, taking the window as 355 pixels wide, never left of 0.
int MainWindowX(int screenWidth);
// The main window's place on a screen of this geometry: against its right
// edge (355 pixels taken for the window), one pixel below its top.
QPoint MainWindowPos(const QRect& screen);

class CMyPelmV1Dlg : public platform::Dialog,
                     public viewer::MainWindowLink,
                     private platform::NumberBoxHost {
    Q_OBJECT
    friend class VoiceMenu;  // 语音: speaks and names what the window shows

public:
    explicit CMyPelmV1Dlg(MainWindowSetup setup = {}, QWidget* parent = nullptr);
    ~CMyPelmV1Dlg() override;

    // The step commit of the entry box (Enter, "=").
    int CommitEntry();
    void FocusEntry();

    // Handlers (public so that tests and the menu reach the same code).
    void OnFastMode();
    void OnNormalMode();
    void OnFind();
    void OnExport();
    void OnOperatorButton();
    void OnViewLast();
    void OnStore();
    void OnRecall();
    void OnEquals();
    void OnUsage();
    void OnSystemCalc();
    void OnAboutAuthor();
    void OnClearResult();
    void OnClearAll();
    // 复核: starts a check of the running sum, or ends the one running
    // (asking first when steps are left).
    void OnRecheck();
    void OnKillfocusEntry();
    void OnSysCommand(int id);

    // State for tests and the viewer.
    const calc::Calculator& Calculator() const;
    tape::Tape* Tape() const;
    session::Session& Session() const { return *session_; }
    // The notice of steps not written (or written later), "" when none shows.
    QString NoticeText() const;
    bool PendingCommit() const { return pendingCommit_; }
    // The check running, null when none.
    const session::CheckRun* Check() const { return check_.get(); }
    QString DbPath() const { return dbPath_; }
    QString MemoryText() const;
    viewer::ViewerHost* Viewer() const { return viewer_; }
    VoiceMenu* Voice() const { return voice_; }
    platform::ToolTip& ToolTip() { return tooltip_; }
    void SetAlpha(int alpha);

    // The viewer's link to the tape session.
    std::string CorrectStep(long long id, const tape::ShownStep& shown,
                            const calc::StepChange& change, CorrectionDone done) override;
    bool CorrectionRunning() const override;
    int TapeGeneration() const override;
    bool FastMode() const override { return Calculator().Mode() == 'k'; }

    // SIGTERM: what is not on the tape goes to a file, without a question,
    // and the window closes as usual.
    void Terminate();

protected:
    void OnPreCreate() override;
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    platform::Translate PreTranslateMessage(const platform::Message& m) override;
    void OnCommand(int id) override;
    void OnKillFocus(int id) override;
    void OnMouseWheel(int delta) override;
    void OnSliderChanged(int id, int position) override;
    void OnSliderReleased(int id, int position) override;
    void OnClose() override;

private:
    // The entry box's requests.
    void OnBoxCommit() override;
    void OnBoxCommand(int vk) override;
    QString NeutralPasteValue() const override;
    void OnPasteNotice(platform::PasteNotice notice) override;

    void ToggleMode();
    // Enter during a check: the entry is compared, nothing is committed.
    int CheckEntry();
    // Keypad '/' or '*' during a check: the choice named in the notice.
    void CheckChoice(char key);
    // The caption, the result box and the notice after an outcome.
    void ShowCheck(const QString& notice);
    // Ends the check: asks first when ask and steps are left; the summary.
    void EndCheck(bool ask);
    // Drops the check and shows the window's own caption and result again.
    void LeaveCheck();
    // During a check: says that the check must end first (true); else false.
    bool RefusedDuringCheck();
    void OpenViewer();
    void ShowResult(const QString& text);
    void ShowNotice(const QString& text);
    void SaveResultLine();
    void ReportTapeFailure();
    // The notice line under the window's controls ("" hides it).
    void ShowTapeNotice(const QString& text);
    void OnQueueChanged();
    void OnRecovered(int steps);
    // Writes what is not on the tape to a file; its path, "" when none.
    QString WriteUnwritten();
    QLabel* MemoryLabel() const;
    QSlider* Slider() const;

    MainWindowSetup setup_;
    platform::ToolTip tooltip_;
    platform::NumberBox* entryBox_ = nullptr;
    QString m_strEntry;
    QString m_strResult;
    // The last result text that was a number; a paste notice in the result
    // box is never saved as a result line.
    QString lastResult_ = QString::fromUtf8(text::kZeroResult);
    std::unique_ptr<session::Session> session_;
    std::unique_ptr<session::CheckRun> check_;
    QString captionBeforeCheck_;
    QLabel* notice_ = nullptr;
    int baseHeight_ = 0;
    bool pendingCommit_ = false;
    bool tapeFailureShown_ = false;
    bool closing_ = false;
    bool terminating_ = false;
    bool keep_ = false;  // the prompt's answer
    QString dbPath_;
    QString helpPath_;
    std::unique_ptr<viewer::ViewerLoader> viewerLoader_;
    viewer::ViewerHost* viewer_ = nullptr;
    VoiceMenu* voice_ = nullptr;  // 语音 (a child of the window)
};

}  // namespace ruvaro::app
