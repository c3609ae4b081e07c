// Message boxes and the save dialog, and the seam that answers them in tests.
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QWidget>
#include <deque>

#include "platform/Ending.h"
#include "platform/System.h"

namespace ruvaro::platform {
namespace {

// The answer and file-name queues are consumed front first; both logs grow until seam::Reset,
// which leaves enabled and onFailure as they are.
struct SeamState {
    bool enabled = false;
    std::deque<int> answers;
    std::deque<std::pair<QString, int>> fileNames;
    std::vector<seam::Shown> log;
    std::vector<seam::SaveShown> saveLog;
    std::function<void(const QString&)> onFailure;
};

SeamState& State() {
    static SeamState state;
    return state;
}

// Routes a dialog that came with nothing queued to the test's handler, or to qCritical when none
// is set.
void Fail(const QString& what) {
    SeamState& s = State();
    if (s.onFailure) {
        s.onFailure(what);
    } else {
        qCritical("unexpected dialog: %s", qUtf8Printable(what));
    }
}

// A modal box takes the keyboard focus from the window while it is up and
// gives it back afterwards. The seam does the same, so the window's
// focus-loss handling runs as it would with a real box.
class FocusTaken {
public:
    // Held in a QPointer, so a focus widget destroyed while the box is up leaves null and nothing
    // is restored; focus returns only to a widget that is still visible.
    FocusTaken() : widget_(QApplication::focusWidget()) {
        if (QWidget* w = widget_.data()) w->clearFocus();
    }
    ~FocusTaken() {
        QWidget* w = widget_.data();
        if (w != nullptr && w->isVisible()) w->setFocus(Qt::ActiveWindowFocusReason);
    }
    FocusTaken(const FocusTaken&) = delete;
    FocusTaken& operator=(const FocusTaken&) = delete;

private:
    QPointer<QWidget> widget_;
};

// The answer a dismissed or refused box counts as: the only button for Ok, otherwise Cancel or No.
// The final return covers values outside the enum.
int DefaultNegative(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return IDOK;
        case Buttons::OkCancel:
            return IDCANCEL;
        case Buttons::YesNo:
            return IDNO;
        case Buttons::YesNoCancel:
            return IDCANCEL;
    }
    return IDCANCEL;
}

}  // namespace

void SetLiteralText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString AppTitle() {
    return ExecutableBaseName();
}

int MessageBox(QWidget* owner, const QString& text, const QString& title, Buttons buttons,
               Icon icon, int defaultAnswer) {
    // While the program ends nothing more is asked: the cancel answer.
    if (BoxesRefused(nullptr)) return DefaultNegative(buttons);
    SeamState& s = State();
    if (s.enabled) {
        // Logged before the queue is checked, so an unexpected box still appears in Log().
        s.log.push_back({title, text, buttons, icon, defaultAnswer});
        FocusTaken taken;
        if (s.answers.empty()) {
            Fail(QStringLiteral("message box \"%1\": %2").arg(title, text));
            return DefaultNegative(buttons);
        }
        // The queued answer is returned as it is, without checking that the box has such a button.
        const int answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }

    QMessageBox box(owner);
    // A box belongs to its window: modal to it alone, over it.
    if (owner != nullptr) box.setWindowModality(Qt::WindowModal);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Ctrl+C copies what the box says (a summary to keep, a message to pass on).
    auto* copy = new QShortcut(QKeySequence::Copy, &box);
    QObject::connect(copy, &QShortcut::activated, &box,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    switch (icon) {
        case Icon::None:
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Icon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    QMessageBox::StandardButtons set;
    switch (buttons) {
        case Buttons::Ok:
            set = QMessageBox::Ok;
            break;
        case Buttons::OkCancel:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case Buttons::YesNo:
            set = QMessageBox::Yes | QMessageBox::No;
            break;
        case Buttons::YesNoCancel:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
    }
    box.setStandardButtons(set);
    const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
        {QMessageBox::Ok, "确定"},
        {QMessageBox::Cancel, "取消"},
        {QMessageBox::Yes, "是(&Y)"},
        {QMessageBox::No, "否(&N)"}};
    for (const auto& [which, caption] : captions) {
        // button() is null for buttons not in this box's set, so only the buttons shown are
        // renamed.
        if (QAbstractButton* b = box.button(which)) b->setText(QString::fromUtf8(caption));
    }
    // A Yes/No box has no Cancel button, so Escape is pointed at No explicitly.
    if (buttons == Buttons::YesNo) box.setEscapeButton(QMessageBox::No);
    const std::pair<int, QMessageBox::StandardButton> defaults[] = {{IDOK, QMessageBox::Ok},
                                                                    {IDCANCEL, QMessageBox::Cancel},
                                                                    {IDYES, QMessageBox::Yes},
                                                                    {IDNO, QMessageBox::No}};
    for (const auto& [answer, which] : defaults) {
        // A defaultAnswer of 0, or one whose button is not in the box, matches nothing and leaves
        // the toolkit's default.
        if (answer == defaultAnswer && box.button(which) != nullptr) box.setDefaultButton(which);
    }
    // Cancel and any other close end in DefaultNegative: a Yes/No/Cancel box closed from its title
    // bar answers IDCANCEL, an Ok box IDOK.
    switch (RunModal(box)) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return DefaultNegative(buttons);
    }
}

int AppMessageBox(const QString& text, Buttons buttons, Icon icon, QWidget* owner,
                  int defaultAnswer) {
    // With no owner the box goes over the active window, or stays unowned when there is none.
    if (owner == nullptr) owner = QApplication::activeWindow();
    return MessageBox(owner, text, AppTitle(), buttons, icon, defaultAnswer);
}

QString TypedSavePath(const QString& folder, const QString& typed) {
    QString path = typed.trimmed();
    // The file's own name loses its spaces too ("sub/ name" is "sub/name").
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) path = path.left(slash + 1) + path.mid(slash + 1).trimmed();
    if (path.isEmpty()) return {};
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isAbsolutePath(path)) return path;
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(path);
}

QString SaveFileName(QWidget* owner, const QString& title, const QString& folder,
                     const QString& defaultName, const QStringList& filters, int* selectedFilter) {
    // Resolved before the refusal check so the seam's log and the real dialog both see the folder
    // actually used.
    const QString start = folder.isEmpty() ? QDir::homePath() : folder;
    if (BoxesRefused(nullptr)) return {};
    SeamState& s = State();
    if (s.enabled) {
        s.saveLog.push_back({title, start, defaultName, filters});
        FocusTaken taken;
        if (s.fileNames.empty()) {
            Fail(QStringLiteral("save dialog \"%1\"").arg(title));
            return {};
        }
        // The filter index is handed back even for an empty name, which TypedSavePath turns into
        // the empty path that means cancel.
        auto [typed, index] = s.fileNames.front();
        s.fileNames.pop_front();
        if (selectedFilter != nullptr) *selectedFilter = index;
        return TypedSavePath(start, typed);
    }
    QFileDialog dialog(owner, title, start);
    if (owner != nullptr) dialog.setWindowModality(Qt::WindowModal);
    if (!defaultName.isEmpty()) dialog.selectFile(defaultName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    // The caller asks about replacing a file, once the name has its extension.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    if (selectedFilter != nullptr) {
        *selectedFilter =
            std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    }
    // The dialog puts its folder in front of whatever was typed that is not
    // an absolute path, a path with a leading space included: take back the
    // text typed and make the path of it here.
    const QString chosen = dialog.selectedFiles().front();
    QString in = dialog.directory().absolutePath();
    // The trailing slash makes the prefix strip leave no leading slash: folder "/home/u" and
    // chosen "/home/u/ a.txt" give typed " a.txt", hence "/home/u/a.txt". A file outside that
    // folder keeps its whole absolute path.
    if (!in.endsWith(QLatin1Char('/'))) in += QLatin1Char('/');
    const QString typed = chosen.startsWith(in) ? chosen.mid(in.size()) : chosen;
    return TypedSavePath(dialog.directory().absolutePath(), typed);
}

namespace seam {
void Enable(bool on) {
    // Switching leaves the queues and logs as they are; only Reset empties them.
    State().enabled = on;
}
bool Enabled() {
    return State().enabled;
}
void PushAnswer(int answer) {
    State().answers.push_back(answer);
}
void PushFileName(const QString& typed, int filterIndex) {
    State().fileNames.emplace_back(typed, filterIndex);
}
const std::vector<SaveShown>& SaveLog() {
    return State().saveLog;
}
void SetFailureHandler(std::function<void(const QString&)> handler) {
    State().onFailure = std::move(handler);
}
const std::vector<Shown>& Log() {
    return State().log;
}
// Nonzero after a test means an expected box or save dialog never came.
int PendingAnswers() {
    return static_cast<int>(State().answers.size());
}
int PendingFileNames() {
    return static_cast<int>(State().fileNames.size());
}
void Reset() {
    SeamState& s = State();
    s.answers.clear();
    s.fileNames.clear();
    s.log.clear();
    s.saveLog.clear();
}
}  // namespace seam

}  // namespace ruvaro::platform
