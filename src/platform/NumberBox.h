// A box that takes one number: the main window's entry box, the viewer's
// filter box, the entry box of the dialog that corrects a step, and any later
// box of the kind.
//
// Every such box has the same key-down table, the same release actions (sign
// toggle, zero expansion, Num Lock guard), the same paste filter with its byte
// rule, and refuses text that would bypass that filter (a middle-click paste
// of the selection unfiltered, a drop). Pastes insert the filtered text into
// the box directly: the clipboard and the selection keep what the user
// copied. The box takes its keys directly, never through an input method, so
// that letters stay commands and digits stay digits whatever state the
// desktop's input method is in. What differs from box to box is one row of
// NumberBoxRules; what the box asks of its window goes through NumberBoxHost.
#pragma once

#include <QClipboard>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "platform/Clipboard.h"
#include "platform/Message.h"

class QLineEdit;

namespace ruvaro::platform {

struct NumberBoxRules {
    bool topRowDigits;   // main-row digits type (never with Shift)
    bool pointAllowed;   // the keypad point types one '.' (the host may switch it)
    bool enterCommits;   // Enter is the host's commit; else Enter does nothing
    bool zeroExpansion;  // keypad '+' release: the digit before the caret becomes that many zeros
    bool signToggle;     // keypad '-' release: a '-' in front, or away
    bool numLockGuard;   // Num Lock release while the box has the focus switches it back on
    bool releasesSwallowed;  // no key release reaches the box (else all but Num Lock's do)
    const char* commands;    // virtual keys whose release is a command of the host (never with Alt)
    bool fitWidth;  // typing and pasting stop at the box's width; writing by program does not
};

// The main entry box's commands: space, the letters C F Q R Z, and for a
// check of the sum the keypad's '*' and '/' and Escape.
inline constexpr const char kEntryCommands[] = " CFQRZ\x6A\x6F\x1B";

// One row per box.
// clang-format off
//                                                   top-row  point  Enter    zeros  sign   NumLock  releases   commands  width
//                                                   digits          commits                guard    swallowed            limit
inline constexpr NumberBoxRules kEntryBoxRules{      true,    false, true,    true,  true,  true,    true,      kEntryCommands, false};
inline constexpr NumberBoxRules kFilterBoxRules{     true,    true,  false,   false, true,  true,    false,     "",       true};
inline constexpr NumberBoxRules kCorrectionBoxRules{ true,    true,  true,    true,  true,  true,    true,      " Z",     false};
// clang-format on

// Short notices of the paste filter; the host decides whether and where to show them.
enum class PasteNotice { None, NothingToPaste, TooLong };

// A clipboard text of this many narrow-code-page bytes or more is not pasted.
inline constexpr int kPasteLimitBytes = 100;

// A clipboard text judged too long, and the neutral value that later pastes of
// that same text insert in its place.
struct TooLongText {
    QString text;
    QString neutral;
};

// What the paste filter makes of what the clipboard holds.
struct PasteVerdict {
    bool paste = false;  // the paste may go ahead
    QString text;        // what it inserts
    PasteNotice notice = PasteNotice::None;
    std::optional<TooLongText> tooLong;  // to remember: this text was too long
};
// neutral: what later pastes of a text that is too long insert; earlier: the
// text last judged too long, if any.
PasteVerdict JudgePaste(const ClipboardContent& content, const QString& neutral,
                        const std::optional<TooLongText>& earlier = std::nullopt);

// The key-down table: what a key press in the box does, before any action.
enum class KeyDownAction {
    PassOn,        // to the box, with the dialog's own keys
    DispatchOnly,  // to the box, without the dialog's keys
    Swallow,
    Commit,  // the host's commit, then swallowed
    Paste,   // the paste filter; with Ctrl the filtered text goes into the box; swallowed
    Point,   // passed on when the box has no '.' yet, else swallowed
};
KeyDownAction KeyDown(const NumberBoxRules& rules, bool pointAllowed, int vk, bool shift);

// The release table: the action of a key release and what becomes of the release.
enum class KeyUpAction { None, Command, ZeroExpansion, SignToggle, NumLockGuard };
struct KeyUpRule {
    KeyUpAction action = KeyUpAction::None;
    Translate result = Translate::PassOn;
};
KeyUpRule KeyUp(const NumberBoxRules& rules, int vk, Qt::KeyboardModifiers modifiers);

// The text edits of the release actions: the new text and caret.
struct Edit {
    QString text;
    int caret = 0;
};
Edit ToggleSign(const QString& text);
// Only a caret (no selection) right after a digit 1..9 expands; else unchanged.
Edit ExpandZeros(const QString& text, int selStart, int selEnd);

// A typed or pasted change from before to after that makes the text too wide:
// keeps as much of the inserted text as fits (what was replaced stays
// replaced), with the caret after the part kept. A change that fits, or
// does not lengthen the text, is kept whole (caret -1: where the edit left it).
Edit FitEdit(const QString& before, const QString& after,
             const std::function<bool(const QString&)>& fits);

// What a box asks of the window it stands in.
class NumberBoxHost {
public:
    virtual ~NumberBoxHost() = default;
    virtual void OnBoxCommit() {}
    virtual void OnBoxCommand(int /*vk*/) {}
    virtual QString NeutralPasteValue() const { return QStringLiteral("0"); }
    virtual void OnPasteNotice(PasteNotice /*notice*/) {}
};

class NumberBox : public QObject {
    Q_OBJECT
public:
    NumberBox(QLineEdit* box, const NumberBoxRules& rules, NumberBoxHost* host);
    ~NumberBox() override;

    void SetPointAllowed(bool allowed) { pointAllowed_ = allowed; }

    // The window's filter hands every message for the box here.
    Translate Filter(const Message& message);
    // Pastes the characters of a number from the clipboard (or the
    // selection) into the box; the clipboard stays as it is. False: nothing
    // may be pasted (the notice, if any, has gone to the host).
    bool Paste(QClipboard::Mode mode = QClipboard::Clipboard);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Judges what the clipboard holds now, without any notice.
    PasteVerdict Judge(QClipboard::Mode mode) const;
    // Judges and gives the host its notice; the verdict of a paste attempt.
    PasteVerdict JudgeAttempt(QClipboard::Mode mode);
    void Insert(const QString& text);
    void ShowContextMenu(const QPoint& globalPos);
    void KeepInputMethodOff();
    Translate OnKeyDown(const Message& m);
    Translate OnKeyUp(const Message& m);
    void Write(const Edit& edit);
    void Focus();
    bool Fits(const QString& text) const;
    void OnTextEdited(const QString& text);

    QLineEdit* box_;
    NumberBoxRules rules_;
    NumberBoxHost* host_;
    bool pointAllowed_;
    QString shown_;  // the box's text after its last change
};

}  // namespace ruvaro::platform
