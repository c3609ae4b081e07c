// 复核 in the main window.
#include "app/CheckPresenter.h"

#include <QWidget>
#include <string>
#include <vector>

#include "app/MyPelmV1Dlg.h"
#include "check/Recheck.h"
#include "platform/Bell.h"
#include "platform/MessageBox.h"
#include "session/CheckRun.h"
#include "session/Session.h"

namespace ruvaro::app {

namespace {
// Wraps a UTF-8 C string, such as the text:: and check::msg:: constants used below, into a
// QString.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}
}  // namespace

CheckPresenter::CheckPresenter(View& view, session::Session& session)
    : view_(view), session_(session) {}

CheckPresenter::~CheckPresenter() = default;

// The R key and the menu both come here: with a check running it ends it, asking first when
// undecided steps remain; otherwise it tries to start one.
void CheckPresenter::Toggle() {
    if (check_) {
        End(true);
        return;
    }
    Start();
}

// A check needs the current sum's steps from the session. A failed read shows the session's reason
// and an empty sum shows a notice; in both cases no CheckRun is made and focus goes back to the
// entry.
void CheckPresenter::Start() {
    QWidget* window = view_.CheckWindow();
    std::vector<calc::TapeStep> steps;
    std::string why;
    if (!session_.ReadCurrentSum(steps, why)) {
        platform::AppMessageBox(QString::fromStdString(why), platform::Buttons::Ok,
                                platform::Icon::Warning, window);
        view_.FocusEntry();
        return;
    }
    if (steps.empty()) {
        platform::AppMessageBox(U(check::msg::kNothingToCheck), platform::Buttons::Ok,
                                platform::Icon::Information, window);
        view_.FocusEntry();
        return;
    }
    // The caption is saved before the first Show, which builds the title from it; Leave puts it
    // back.
    captionBeforeCheck_ = window->windowTitle();
    // The failure callback captures only the window pointer, so each failure CheckRun reports
    // rings the bell and warns in a box over that window.
    check_ = std::make_unique<session::CheckRun>(
        session_, std::move(steps), [window](const std::string& failure) {
            platform::Bell();
            platform::AppMessageBox(QString::fromStdString(failure), platform::Buttons::Ok,
                                    platform::Icon::Warning, window);
        });
    Show({});
    view_.FocusEntry();
}

// Does nothing without a check. The caption becomes the saved caption plus the check's progress
// text, and the result box shows the re-keyed running result.
void CheckPresenter::Show(const QString& notice) {
    if (!check_) return;
    const check::Recheck& c = check_->Check();
    view_.CheckWindow()->setWindowTitle(
        U(text::kCheckCaption).arg(captionBeforeCheck_, QString::fromStdString(c.ProgressText())));
    view_.ShowInResultBox(QString::fromStdString(c.RunningResult()));
    // A fault of the tape keeps its notice; else the check's, or none.
    const std::string fault = session_.NoticeText();
    // For example, while a tape fault stands, a notice from the check is not shown; it appears
    // once the fault clears and Show runs again.
    view_.ShowStandingNotice(!fault.empty() ? QString::fromStdString(fault) : notice);
}

// Returns 1 on every path; an empty entry compares nothing and changes nothing.
int CheckPresenter::Enter() {
    const QString entry = view_.EntryText();
    if (entry.isEmpty()) return 1;
    const check::Outcome out = check_->Enter(entry.toStdString());
    using Kind = check::Outcome::Kind;
    // Nothing and Refused leave an earlier refusal notice standing; any outcome that was compared
    // clears it.
    if (out.kind != Kind::Nothing && out.kind != Kind::Refused) view_.ClearRefusalNotice();
    switch (out.kind) {
        case Kind::Nothing:
            return 1;
        case Kind::Refused:
            view_.RefuseEntry(out.refusal);
            return 1;
        case Kind::Different:
            // The entry stays, selected: typing it again replaces it.
            platform::Bell();
            view_.AnnounceCheck(out);
            Show(QString::fromStdString(out.notice));
            view_.SelectWholeEntry();
            return 1;
        case Kind::Missing:
        case Kind::Extra:
            platform::Bell();
            break;
        case Kind::Equal:
            break;
    }
    // Equal, Missing and Extra clear the entry for the next amount. Missing and Extra also ring.
    // When the last step has been decided, the check ends at once without a question.
    view_.AnnounceCheck(out);
    view_.ClearEntry();
    Show(QString::fromStdString(out.notice));
    if (check_->Over()) End(false);
    return 1;
}

// The pending state and the decided count are read before Choose, so a change in either shows that
// the key did something even when the outcome kind is Nothing.
void CheckPresenter::Choose(char key) {
    if (!check_) return;
    const check::Recheck& c = check_->Check();
    const check::Pending waiting = c.Waiting();
    const std::size_t decided = c.Decided();
    const check::Outcome out = check_->Choose(key);
    // A key that chose nothing leaves the notice as it is; '/' right after
    // extra entries takes them back without deciding a step.
    const bool chose = c.Waiting() != waiting || c.Decided() != decided ||
                       out.kind != check::Outcome::Kind::Nothing ||
                       (key == check::kKeepKey && waiting == check::Pending::None);
    if (!chose) {
        view_.FocusEntry();
        return;
    }
    // A choice that brings a notice rings; a silent choice only refreshes the caption, result box
    // and notice line.
    if (!out.notice.empty()) platform::Bell();
    view_.ClearEntry();
    Show(QString::fromStdString(out.notice));
    if (check_ && check_->Over()) {
        End(false);
        return;
    }
    view_.FocusEntry();
}

// A No to the question leaves the check running with focus on the entry.
void CheckPresenter::End(bool ask) {
    if (!check_) return;
    QWidget* window = view_.CheckWindow();
    const std::size_t left = check_->Check().Undecided();
    if (ask && left > 0) {
        if (platform::AppMessageBox(U(text::kEndCheckEarly).arg(static_cast<qulonglong>(left)),
                                    platform::Buttons::YesNo, platform::Icon::Question, window,
                                    platform::IDNO) != platform::IDYES) {
            view_.FocusEntry();
            return;
        }
    }
    // The corrections of the check are written before the summary is given.
    const check::Recheck::Summary summary = check_->Finish();
    // Finish must run before Leave, because Leave resets check_; the summary box comes after the
    // caption, result and notice of the window are back.
    Leave();
    view_.ShowStandingNotice(QString::fromStdString(session_.NoticeText()));
    platform::AppMessageBox(QString::fromStdString(summary.text), platform::Buttons::Ok,
                            platform::Icon::Information, window);
    view_.FocusEntry();
}

// The result box gets the window's own result from View, not the re-keyed one.
void CheckPresenter::Leave() {
    check_.reset();
    view_.CheckWindow()->setWindowTitle(captionBeforeCheck_);
    view_.ShowInResultBox(view_.WindowResult());
    // No re-keyed amount stays behind to be committed by the next Enter.
    view_.ClearEntry();
}

// For actions that may not run during a check: tells the user and returns true; returns false
// without a check.
bool CheckPresenter::RefusedDuringCheck() {
    if (!check_) return false;
    platform::AppMessageBox(U(text::kCheckRunning), platform::Buttons::Ok,
                            platform::Icon::Information, view_.CheckWindow());
    view_.FocusEntry();
    return true;
}

}  // namespace ruvaro::app
