/*
 * Adds a speech menu to the main window, speaks keys and results through the shared Speaker, and
 * gives screen readers names and alerts for the window's controls. The constructor builds the menu
 * beside 复核 and names the controls. It installs an accessibility factory that gives the notice
 * line and the operator button their own interfaces. It also restores the two checks from an INI
 * file once speech has started. Intercept can swallow a key message of the entry box, while Seen
 * only watches one; the last key they record lets OnEntryChanged say what that key did. Reading
 * the tape takes over Enter, keypad minus, Escape and the read key and changes the caption until
 * EndReading.
 */
#include "app/VoiceMenu.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

#include "AppResources.h"
#include "app/CheckPresenter.h"
#include "app/MyPelmV1Dlg.h"
#include "app/NoticeLine.h"
#include "platform/MessageBox.h"
#include "session/Session.h"
#include "voice/Speaker.h"
#include "voice/Spoken.h"
#include "words/Words.h"

namespace ruvaro::app {

namespace vk = platform::vk;
namespace R = res;
using platform::Message;
using platform::MessageKind;
using platform::Translate;
using voice::Speaker;

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// How long 大写金额's notice stands.
constexpr int kCapitalNoticeMs = 8000;

// The notice line as screen readers see it: an alert whose name is the text
// shown, so that its showing and each change of it are spoken.
constexpr const char* kNoticeObject = "ruvaro-notice";

// The name is read from the label's text at each query, so it follows every change of the line;
// other texts come from the default widget interface.
class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Maps the button's caption back to an operator; any caption other than the minus or times sign,
// an empty one included, gives '+'.
char OperatorOf(const QString& caption) {
    if (caption == U(text::kMinus)) return '-';
    if (caption == U(text::kTimes)) return '*';
    return '+';
}

// The operator button as screen readers see it: named by its operation (加,
// 减, 乘) whatever changed its caption, and pressed as a button.
constexpr const char* kOperatorObject = "ruvaro-operator";

class OperatorAccessible : public QAccessibleWidget {
public:
    explicit OperatorAccessible(QPushButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return U(voice::OperatorWord(OperatorOf(static_cast<QPushButton*>(widget())->text())));
        return QAccessibleWidget::text(t);
    }
    // The press action is listed first; doAction clicks the button for it, so the same clicked
    // signal runs as for a mouse press.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<QPushButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Returns a custom interface only for a QLabel or QPushButton carrying one of the two object
// names; for any other object it returns nullptr, leaving the interface to Qt's default.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (object == nullptr) return nullptr;
    if (className == QLatin1String("QLabel") &&
        object->objectName() == QLatin1String(kNoticeObject))
        return new NoticeAccessible(static_cast<QLabel*>(object));
    if (className == QLatin1String("QPushButton") &&
        object->objectName() == QLatin1String(kOperatorObject))
        return new OperatorAccessible(static_cast<QPushButton*>(object));
    return nullptr;
}

// Accepts both the top-row and the keypad digits, taking each row's ten codes as consecutive from
// its 0.
bool IsDigitKey(int code) {
    return (code >= vk::Digit0 && code <= vk::Digit0 + 9) ||
           (code >= vk::Numpad0 && code <= vk::Numpad0 + 9);
}

}  // namespace

// The two checks are kept in this INI file under the user's config folder; the constructor reads
// it and SetCheck writes it.
QString VoiceConfigPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("ruvaro/ruvaro.conf"));
}

CapitalNotice CapitalFor(const QString& shown) {
    const words::CapitalNotice capital = words::CapitalNoticeFor(shown.toStdString());
    return {QString::fromStdString(capital.figures), QString::fromStdString(capital.notice)};
}

VoiceMenu::VoiceMenu(CMyPelmV1Dlg* window) : QObject(window), window_(window) {
    // The menu, right after 复核, so that both are in sight at the window's size.
    menu_ = new QMenu(U(voicetext::kMenu), window);
    keysAction_ = menu_->addAction(U(voicetext::kKeys));
    keysAction_->setCheckable(true);
    resultAction_ = menu_->addAction(U(voicetext::kResult));
    resultAction_->setCheckable(true);
    menu_->addSeparator();
    readAction_ = menu_->addAction(U(voicetext::kReadTape));
    capitalAction_ = menu_->addAction(U(voicetext::kCapital));
    // The keys shown beside the commands; the entry box's filter acts on them.
    for (auto [action, key] :
         {std::pair{readAction_, kReadTapeKey}, {capitalAction_, kCapitalKey}}) {
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    if (QMenuBar* bar = window->MenuBar()) {
        const QList<QAction*> top = bar->actions();
        const qsizetype recheck = top.indexOf(window->MenuAction(R::ID_RECHECK));
        // When 复核 is missing or is the last entry of the bar, the menu goes to the end.
        if (recheck >= 0 && recheck + 1 < top.size()) {
            bar->insertMenu(top[recheck + 1], menu_);
        } else {
            bar->addMenu(menu_);
        }
    }
    // Each command hands focus back to the entry box, so typing carries on there.
    connect(keysAction_, &QAction::triggered, this, [this](bool on) {
        SetKeys(on);
        window_->FocusEntry();
    });
    connect(resultAction_, &QAction::triggered, this, [this](bool on) {
        SetResult(on);
        window_->FocusEntry();
    });
    connect(readAction_, &QAction::triggered, this, [this] {
        ReadTape();
        window_->FocusEntry();
    });
    connect(capitalAction_, &QAction::triggered, this, [this] {
        Capital();
        window_->FocusEntry();
    });

    // Names a screen reader says.
    const auto name = [window](int id, const char* text) {
        if (QWidget* w = window->Item(id)) w->setAccessibleName(U(text));
    };
    name(R::IDC_ENTRY, voicetext::kEntryName);
    name(R::IDC_RESULT, voicetext::kResultName);
    name(R::IDC_SLIDER, voicetext::kSliderName);
    name(R::IDC_LASTENTRY, voicetext::kLastEntryName);
    if (QLabel* memory = window->MemoryLabel())
        memory->setAccessibleName(U(voicetext::kMemoryName));
    // The function-local static makes installFactory run once per process, however many windows
    // are made.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
    // An interface made before the widget was marked is made again by the factory.
    const auto mark = [](QWidget* w, const char* objectName) {
        w->setObjectName(QLatin1String(objectName));
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(w);
        if (made != nullptr && dynamic_cast<NoticeAccessible*>(made) == nullptr &&
            dynamic_cast<OperatorAccessible*>(made) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    };
    if (window->notice_ != nullptr) mark(window->notice_->Label(), kNoticeObject);
    if (auto* op = window->ItemAs<QPushButton>(R::IDC_OPERATOR)) {
        mark(op, kOperatorObject);
        connect(op, &QPushButton::clicked, this, [this] { SyncOperator(true); });
    }
    // Takes the current operator without speaking, so the first spoken change is compared with the
    // real caption.
    SyncOperator(false);

    if (auto* entry = window->ItemAs<QLineEdit>(R::IDC_ENTRY)) {
        // Seeded with the entry's text, so the first change has something to be compared with.
        entryBefore_ = entry->text();
        connect(entry, &QLineEdit::textChanged, this, &VoiceMenu::OnEntryChanged);
    }

    // The checks as last kept; speech loads only when one is on.
    const QString config = VoiceConfigPath();
    // Without the file both checks stay off and speech is never started.
    if (!QFile::exists(config)) return;  // the first start: both off
    const QSettings settings(config, QSettings::IniFormat);
    const bool keys = settings.value(QStringLiteral("voice/keys"), false).toBool();
    const bool result = settings.value(QStringLiteral("voice/result"), false).toBool();
    if (keys || result) {
        // After the window shows: a missing voice is said over the window.
        QTimer::singleShot(0, this, [this, keys, result] {
            if (!EnsureSpeech()) return;  // the checks stay off for this run, and stay kept
            keys_ = keys;
            result_ = result;
            keysAction_->setChecked(keys);
            resultAction_->setChecked(result);
        });
    }
}

VoiceMenu::~VoiceMenu() {
    // The speaker is shared, so it is silenced only when this menu started it.
    if (speech_) Speaker::Instance().Silence();
}

// ------------------------------------------------------------------ the checks

bool VoiceMenu::EnsureSpeech() {
    // Starts the shared speaker at most once. A failure shows a box naming a missing voice or a
    // missing output and returns false; speech_ stays false, so the next call tries again.
    if (speech_) return true;
    const Speaker::Status status = Speaker::Instance().Start();
    if (status == Speaker::Status::Ready) {
        speech_ = true;
        return true;
    }
    platform::AppMessageBox(
        U(status == Speaker::Status::NoVoice ? voice::text::kNoVoice : voice::text::kNoOutput),
        platform::Buttons::Ok, platform::Icon::Information, window_);
    return false;
}

// Both flags are saved, not only the one changed. A check that cannot start speech is set and
// saved as off. When nothing is left that speaks, the speaker is silenced.
void VoiceMenu::SetCheck(bool& flag, QAction* action, bool on) {
    if (on && !EnsureSpeech()) on = false;
    flag = on;
    action->setChecked(on);
    QSettings settings(VoiceConfigPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("voice/keys"), keys_);
    settings.setValue(QStringLiteral("voice/result"), result_);
    if (!keys_ && !result_ && !reading_ && speech_) Speaker::Instance().Silence();
}

void VoiceMenu::SetKeys(bool on) {
    SetCheck(keys_, keysAction_, on);
}

void VoiceMenu::SetResult(bool on) {
    SetCheck(result_, resultAction_, on);
}

// ------------------------------------------------------------------ keys

bool VoiceMenu::Intercept(const Message& m, Translate& result) {
    // Only the entry box's keys are considered, and any key with Alt held passes on.
    if (m.id != R::IDC_ENTRY || (m.modifiers & Qt::AltModifier)) return false;
    if (m.kind == MessageKind::KeyDown) {
        // The key and whether it was a release are kept for OnEntryChanged, which runs when the
        // entry's text changes.
        lastKey_ = m.vk;
        lastKeyUp_ = false;
        // While reading, every key down is swallowed; Enter goes on to the next step.
        if (reading_) {
            result = Translate::Swallow;
            if (m.vk == vk::Return) ReadStep(readAt_ + 1);
            return true;
        }
        // Enter's word first: the result follows it.
        if (m.vk == vk::Return && keys_ && !window_->GetDlgItemText(R::IDC_ENTRY).isEmpty())
            SayKey(voice::say::kEquals);
        return false;
    }
    if (m.kind != MessageKind::KeyUp) return false;
    lastKey_ = m.vk;
    lastKeyUp_ = true;
    // While reading, every release is swallowed. Keypad minus goes back one step, never before
    // step 1, and Escape or the read key ends the reading.
    if (reading_) {
        result = Translate::Swallow;
        if (m.vk == vk::Subtract) ReadStep(std::max(1, readAt_ - 1));
        if (m.vk == vk::Escape || m.vk == kReadTapeKey) EndReading(true);
        return true;
    }
    // The capital and read keys act on their release and are swallowed; any other key passes on.
    if (m.vk == kCapitalKey) {
        Capital();
        result = Translate::Swallow;
        return true;
    }
    if (m.vk == kReadTapeKey) {
        ReadTape();
        result = Translate::Swallow;
        return true;
    }
    return false;
}

// Space switches the operator, so after its release the caption is compared and a new operator is
// said.
void VoiceMenu::Seen(const Message& m) {
    if (m.id == R::IDC_ENTRY && m.kind == MessageKind::KeyUp && m.vk == vk::Space)
        SyncOperator(true);
}

// Speaks only when say is set and the caption's operator differs from the one last seen.
void VoiceMenu::SyncOperator(bool say) {
    const char op = OperatorOf(window_->GetDlgItemText(R::IDC_OPERATOR));
    if (op != op_ && say) SayKey(voice::OperatorWord(op));
    op_ = op;
}

// What a key did to the entry, said as its word: a digit, the point,
// Backspace, the zeros key (n zeros), the sign key (负 or 正). Changes that
// no key made (a paste, a recall, a mode switch) are not said.
void VoiceMenu::OnEntryChanged(const QString& text) {
    // lastKey_ is cleared at once, so a later change that no key made, such as a paste, is never
    // said as that key.
    const QString before = entryBefore_;
    entryBefore_ = text;
    const int key = lastKey_;
    const bool up = lastKeyUp_;
    lastKey_ = 0;
    if (!keys_ || key == 0) return;
    if (!up && (IsDigitKey(key) || key == vk::Decimal)) {
        // Only a single inserted character is said; the first differing position finds it. From
        // "12" to "132", at stops at 1 and '3' is said.
        if (text.size() != before.size() + 1) return;
        int at = 0;
        while (at < before.size() && before[at] == text[at]) ++at;
        const QChar c = text[at];
        if (c == QLatin1Char('.'))
            SayKey(voice::say::kPoint);
        else if (c.isDigit())
            SayKey(words::SpokenDigit(static_cast<char>(c.unicode())));
        return;
    }
    if (!up && key == vk::Back && text.size() < before.size()) {
        SayKey(voice::say::kBack);
        return;
    }
    if (up && key == vk::Subtract) {
        SayKey(text.startsWith(QLatin1Char('-')) ? voice::say::kNegative : voice::say::kPositive);
        return;
    }
    // The word's number is the growth plus one: an entry growing from "5" to "500" passes 3.
    if (up && key == vk::Add && text.size() >= before.size()) {
        SayKey(voice::ZerosWord(static_cast<int>(text.size() - before.size()) + 1));
    }
}

// Nothing is said until EnsureSpeech has succeeded.
void VoiceMenu::SayKey(const std::string& word) {
    if (speech_) Speaker::Instance().Key(word);
}

// ------------------------------------------------------------------ results

void VoiceMenu::Result(const std::string& shown) {
    // Unlike Refused and CheckOutcome, a result is not said during a reading.
    if (!result_ || !speech_ || reading_) return;
    // After Enter's word when keys are said; else in its place.
    Speaker::Instance().Say(words::SpokenAmount(shown), !keys_);
}

void VoiceMenu::Refused(calc::Refusal why) {
    if (!result_ || !speech_) return;
    Speaker::Instance().Say(voice::RefusalWord(why), !keys_);
}

void VoiceMenu::CheckOutcome(const check::Outcome& outcome) {
    if (!result_ || !speech_) return;
    const std::string said = voice::CheckWords(outcome);
    if (!said.empty()) Speaker::Instance().Say(said, !keys_);
}

// Posts a name change and then an alert on the label, so a screen reader reads the new text
// through NoticeAccessible; an empty text posts nothing.
void VoiceMenu::NoticeChanged(const QString& text) {
    QLabel* notice = window_->notice_ != nullptr ? window_->notice_->Label() : nullptr;
    if (notice == nullptr || text.isEmpty()) return;
    QAccessibleEvent changed(notice, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent alert(notice, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// ------------------------------------------------------------------ 大写金额

void VoiceMenu::Capital() {
    // If the result box holds no amount CapitalAmount accepts, the last numeric result is used
    // instead; the figures, when there are any, go to the clipboard.
    QString shown = window_->GetDlgItemText(R::IDC_RESULT);
    if (!words::CapitalAmount(shown.toStdString()).ok) shown = window_->lastResult_;
    const CapitalNotice capital = CapitalFor(shown);
    if (capital.notice.isEmpty()) return;
    if (!capital.figures.isEmpty()) QGuiApplication::clipboard()->setText(capital.figures);
    window_->ShowTapeNotice(capital.notice);
    NoticeChanged(capital.notice);
    // Stands a while, unless something else has taken the line.
    QTimer::singleShot(kCapitalNoticeMs, this, [this, shown = capital.notice] {
        if (window_->NoticeText() == shown)
            window_->ShowTapeNotice(QString::fromStdString(window_->Session().NoticeText()));
    });
}

// ------------------------------------------------------------------ 朗读纸带

void VoiceMenu::ReadTape() {
    // The same command both starts and ends a reading.
    if (reading_) {
        EndReading(true);
        return;
    }
    // A reading is refused while a check is running.
    if (window_->checks_->RefusedDuringCheck()) return;
    std::vector<calc::TapeStep> steps;
    std::string why;
    if (!window_->Session().ReadCurrentSum(steps, why)) {
        platform::AppMessageBox(QString::fromStdString(why), platform::Buttons::Ok,
                                platform::Icon::Warning, window_);
        return;
    }
    if (steps.empty()) {
        platform::AppMessageBox(U(voicetext::kNothingToRead), platform::Buttons::Ok,
                                platform::Icon::Information, window_);
        return;
    }
    // Speech is started only once there are steps, so an empty or unreadable sum never brings up
    // the missing-voice box.
    if (!EnsureSpeech()) return;
    steps_ = std::move(steps);
    reading_ = true;
    // A reading starts at position 0, shown as 0 of n; the first Enter says step 1.
    readAt_ = 0;
    captionBefore_ = window_->windowTitle();
    // The action is checkable only while reading, so its check mark shows that a reading is
    // running.
    readAction_->setCheckable(true);
    readAction_->setChecked(true);
    ShowReadCaption();
}

void VoiceMenu::ReadStep(int k) {
    const int n = static_cast<int>(steps_.size());
    // Asking for the step after the last one says the total from the last step's result and ends
    // the reading; steps_ is never empty here, because ReadTape refuses an empty sum.
    if (k > n) {
        // The end: the sum's total, and the reading is over.
        Speaker::Instance().Say(voice::TotalSentence(steps_.back().re), true);
        EndReading();
        return;
    }
    readAt_ = k;
    // Steps are counted from 1, so step k sits at index k-1.
    const calc::TapeStep& step = steps_[static_cast<std::size_t>(k - 1)];
    Speaker::Instance().Say(voice::StepSentence(k, step.op, step.mdata), true);
    ShowReadCaption();
}

// The caption keeps the one from before the reading and adds the position and the count, for
// example 3 of 10.
void VoiceMenu::ShowReadCaption() {
    window_->setWindowTitle(U(voicetext::kReadCaption)
                                .arg(captionBefore_)
                                .arg(readAt_)
                                .arg(static_cast<int>(steps_.size())));
}

// Restores the caption from before the reading, and the read action becomes an unchecked plain
// command again.
void VoiceMenu::EndReading(bool silence) {
    if (!reading_) return;
    reading_ = false;
    if (silence) Speaker::Instance().Silence();
    steps_.clear();
    window_->setWindowTitle(captionBefore_);
    readAction_->setChecked(false);
    readAction_->setCheckable(false);
}

}  // namespace ruvaro::app
