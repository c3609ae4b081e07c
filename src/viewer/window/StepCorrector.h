// The road of a step correction in the viewer: the dialog for the step that
// was double-clicked, then the change handed to the main window's tape
// session, which writes it while the steps typed meanwhile wait in its queue;
// then the page.
//
// The dialog belongs to this object and is not modal for the program: the
// viewer closing, the main window closing or a "全部清除" close it, and
// nothing runs in a nested event loop that could outlive its owner.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "tape/Correction.h"
#include "viewer/window/FixStepDlg.h"

class QWidget;

namespace ruvaro::tape {
class Tape;
}

namespace ruvaro::viewer {

class MainWindowLink;

// What the user is told (UTF-8).
namespace text {
inline constexpr const char* kCorrectionBusy = "正在修改纸带上的一步，请等它写完再双击。";
inline constexpr const char* kPageOutdated = "纸带已经变了，页面已重新显示，请再双击要修改的一步。";
inline constexpr const char* kNoSession = "现在不能修改纸带。";
}  // namespace text

class StepCorrector : public QObject {
    Q_OBJECT
public:
    // The runner's answer when the dialog was shown and answers later.
    static constexpr int kPending = -1;

    StepCorrector(tape::Tape* tape, QWidget* owner);
    ~StepCorrector() override;  // closes an open dialog

    void SetLink(MainWindowLink* link) { link_ = link; }
    // Shows the dialog; returns its answer, or kPending when it comes later
    // (the dialog's finished signal). Tests answer it here.
    using DialogRunner = std::function<int(CFixStepDlg& dialog)>;
    void SetDialogRunner(DialogRunner runner) { runner_ = std::move(runner); }

    // A correction is being written.
    bool Busy() const;
    // The dialog now open, or null.
    CFixStepDlg* Dialog() const { return dialog_.data(); }
    // Opens the dialog for step id (says why not: a correction is being
    // written, the page is older than the tape, the step is gone).
    void Edit(long long id);
    // The same for a double-clicked row that showed the step as shown; none
    // when the row is not the page's row of the step. A row that no longer
    // shows the step as the tape holds it (an ID given again after a void,
    // a row not drawn again yet) opens nothing: the page is shown again.
    void EditShown(long long id, const std::optional<tape::ShownStep>& shown);
    // Hands the change of step id, shown as it was, to the session.
    void Start(long long id, const tape::ShownStep& shown, const calc::StepChange& change);
    // Closes the open dialog as if cancelled.
    void CloseDialog();
    // The page shown was read at this tape generation.
    void SetPageGeneration(int generation) { pageGeneration_ = generation; }

signals:
    // The tape holds the corrected step id: the page is to be shown again.
    void corrected(qint64 id);
    // The page is older than the tape: it is to be shown again.
    void pageOutdated();

private:
    void OnDialogFinished(long long id, int result);
    void Tell(const std::string& message);
    void EditStep(long long id, const tape::ShownStep* shown);

    tape::Tape* tape_;
    QWidget* owner_;
    MainWindowLink* link_ = nullptr;
    DialogRunner runner_;
    QPointer<CFixStepDlg> dialog_;
    int pageGeneration_ = 0;
};

}  // namespace ruvaro::viewer
