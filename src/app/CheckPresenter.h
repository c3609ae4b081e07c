// 复核 in the main window: starts a check of the running sum, hands it what
// is keyed (Enter, keypad '/' and '*'), shows each outcome (the caption, the
// re-keyed result, the notice line, the bell) and ends it with its summary.
// The check itself is session::CheckRun; the window is reached through View.
#pragma once

#include <QString>
#include <memory>

#include "calc/Calculator.h"
#include "check/Recheck.h"

class QWidget;

namespace ruvaro::session {
class CheckRun;
class Session;
}  // namespace ruvaro::session

namespace ruvaro::app {

class CheckPresenter {
public:
    // What the presenter asks of the main window.
    class View {
    public:
        virtual QWidget* CheckWindow() = 0;  // owner of the boxes; its caption
        virtual void ShowInResultBox(const QString& text) = 0;
        // The window's own running result, shown again when the check ends.
        virtual QString WindowResult() const = 0;
        virtual void ShowStandingNotice(const QString& text) = 0;
        virtual void ClearRefusalNotice() = 0;
        virtual void RefuseEntry(calc::Refusal why) = 0;
        virtual QString EntryText() = 0;
        virtual void ClearEntry() = 0;
        virtual void FocusEntry() = 0;
        virtual void SelectWholeEntry() = 0;
        // An outcome compared (not a refusal), for 结果播报.
        virtual void AnnounceCheck(const check::Outcome& out) = 0;

    protected:
        ~View() = default;
    };

    CheckPresenter(View& view, session::Session& session);
    ~CheckPresenter();

    // The check running, null when none.
    const session::CheckRun* Check() const { return check_.get(); }
    bool Running() const { return check_ != nullptr; }

    // 复核 (menu, R): starts a check, or ends the one running (asking first
    // when steps are left).
    void Toggle();
    // Enter during a check: the entry is compared, nothing is committed.
    int Enter();
    // Keypad '/' or '*' during a check: the choice named in the notice.
    void Choose(char key);
    // Ends the check: asks first when ask and steps are left; the summary.
    void End(bool ask);
    // Drops the check and shows the window's own caption and result again.
    void Leave();
    // During a check: says that the check must end first (true); else false.
    bool RefusedDuringCheck();

private:
    void Start();
    // The caption, the result box and the notice after an outcome.
    void Show(const QString& notice);

    View& view_;
    session::Session& session_;
    std::unique_ptr<session::CheckRun> check_;
    QString captionBeforeCheck_;
};

}  // namespace ruvaro::app
