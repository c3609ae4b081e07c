// The number boxes' shared rules.
#include "platform/NumberBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <cstring>

#include "platform/Keyboard.h"

namespace ruvaro::platform {

PasteVerdict JudgePaste(const ClipboardContent& content, const QString& neutral,
                        const std::optional<TooLongText>& earlier) {
    PasteVerdict v;
    if (!content.opened) return v;  // swallowed
    if (!content.hasText) {
        v.paste = true;  // goes ahead and finds no text
        return v;
    }
    if (!content.anyFormat) {
        v.notice = PasteNotice::NothingToPaste;
        return v;
    }
    if (earlier && earlier->text == content.text) {
        // The same text again: its neutral value, with no notice.
        v.paste = true;
        v.text = earlier->neutral;
    } else if (GbkByteLength(content.text) < kPasteLimitBytes) {
        v.paste = true;
        v.text = KeepNumberCharacters(content.text);
    } else {
        v.notice = PasteNotice::TooLong;
        v.tooLong = TooLongText{content.text, neutral};
    }
    return v;
}

KeyDownAction KeyDown(const NumberBoxRules& rules, bool pointAllowed, int code, bool shift) {
    if (code == vk::Back || code == vk::Left || code == vk::Right) return KeyDownAction::PassOn;
    if (code >= vk::Numpad0 && code <= vk::Numpad0 + 9) return KeyDownAction::PassOn;
    if (code == vk::Return)
        return rules.enterCommits ? KeyDownAction::Commit : KeyDownAction::Swallow;
    if (code >= vk::Digit0 && code <= vk::Digit0 + 9) {
        return rules.topRowDigits && !shift ? KeyDownAction::DispatchOnly : KeyDownAction::Swallow;
    }
    if (code == 'V') return KeyDownAction::Paste;
    if (code == vk::Decimal) return pointAllowed ? KeyDownAction::Point : KeyDownAction::Swallow;
    // Escape, Tab, Delete, Home, End, letters, the keypad's operators, ...
    return KeyDownAction::Swallow;
}

KeyUpRule KeyUp(const NumberBoxRules& rules, int code, Qt::KeyboardModifiers modifiers) {
    KeyUpRule r;
    r.result = rules.releasesSwallowed ? Translate::Swallow : Translate::PassOn;
    // With Alt held a release belongs to the window manager's keys: no command.
    const bool command = code > 0 && code < 0x80 && std::strchr(rules.commands, code) != nullptr;
    if (command) {
        if (!(modifiers & Qt::AltModifier)) r.action = KeyUpAction::Command;
    } else if (code == vk::Add && rules.zeroExpansion) {
        r.action = KeyUpAction::ZeroExpansion;
    } else if (code == vk::Subtract && rules.signToggle) {
        r.action = KeyUpAction::SignToggle;
    } else if (code == vk::NumLock && rules.numLockGuard) {
        r.action = KeyUpAction::NumLockGuard;
        r.result = Translate::Swallow;
    }
    return r;
}

Edit ToggleSign(const QString& text) {
    Edit e{text, 0};
    if (e.text.startsWith(QLatin1Char('-')))
        e.text.remove(0, 1);
    else
        e.text.insert(0, QLatin1Char('-'));
    e.caret = static_cast<int>(e.text.size());
    return e;
}

Edit ExpandZeros(const QString& text, int selStart, int selEnd) {
    Edit e{text, static_cast<int>(text.size())};
    if (selStart > 0 && selStart == selEnd && selStart <= text.size()) {
        const QChar before = text.at(selStart - 1);
        if (before >= QLatin1Char('1') && before <= QLatin1Char('9')) {
            const int n = before.unicode() - u'0';
            e.text.insert(selStart, QString(n, QLatin1Char('0')));
            e.text.remove(selStart - 1, 1);
        }
    }
    e.caret = static_cast<int>(e.text.size());
    return e;
}

Edit FitEdit(const QString& before, const QString& after,
             const std::function<bool(const QString&)>& fits) {
    if (after.size() <= before.size() || fits(after)) return {after, -1};
    // The part that changed: after = head + inserted + tail, before = head + removed + tail.
    const qsizetype limit = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < limit && before.at(head) == after.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < limit - head &&
           before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    const QString inserted = after.mid(head, after.size() - head - tail);
    for (qsizetype keep = inserted.size() - 1; keep >= 0; --keep) {
        const QString candidate = after.left(head) + inserted.left(keep) + after.right(tail);
        if (candidate.size() <= before.size() || fits(candidate)) {
            return {candidate, static_cast<int>(head + keep)};
        }
    }
    return {before, static_cast<int>(head)};
}

// ---------------------------------------------------------------- the box

namespace {

// The text last judged too long, for the clipboard and for the selection. One
// for the program: the neutral value it stands for pastes into every box, as
// long as that text stays where the user copied it. A new copy, even of the
// same text, is judged afresh.
std::optional<TooLongText>& TooLongMemory(QClipboard::Mode mode) {
    static std::optional<TooLongText> clipboard;
    static std::optional<TooLongText> selection;
    static const bool watched = [] {
        if (QClipboard* cb = QGuiApplication::clipboard()) {
            QObject::connect(cb, &QClipboard::changed, cb, [](QClipboard::Mode changed) {
                if (changed == QClipboard::Clipboard) clipboard.reset();
                if (changed == QClipboard::Selection) selection.reset();
            });
        }
        return true;
    }();
    (void)watched;
    return mode == QClipboard::Selection ? selection : clipboard;
}

}  // namespace

NumberBox::NumberBox(QLineEdit* box, const NumberBoxRules& rules, NumberBoxHost* host)
    : QObject(box), box_(box), rules_(rules), host_(host), pointAllowed_(rules.pointAllowed) {
    // Nothing arrives by a drop: it would pass the paste filter by.
    box_->setAcceptDrops(false);
    KeepInputMethodOff();
    box_->installEventFilter(this);
    shown_ = box_->text();
    connect(box_, &QLineEdit::textChanged, this, [this]() { shown_ = box_->text(); });
    if (rules_.fitWidth) connect(box_, &QLineEdit::textEdited, this, &NumberBox::OnTextEdited);
}

NumberBox::~NumberBox() = default;

Translate NumberBox::Filter(const Message& m) {
    switch (m.kind) {
        case MessageKind::KeyDown:
            return OnKeyDown(m);
        case MessageKind::KeyUp:
            return OnKeyUp(m);
        case MessageKind::RButtonDown:
            // The menu opens only when a paste may follow.
            return JudgeAttempt(QClipboard::Clipboard).paste ? Translate::PassOn
                                                             : Translate::Swallow;
        default:
            return Translate::PassOn;
    }
}

Translate NumberBox::OnKeyDown(const Message& m) {
    const bool shift = (m.modifiers & Qt::ShiftModifier) || ShiftDown();
    switch (KeyDown(rules_, pointAllowed_, m.vk, shift)) {
        case KeyDownAction::PassOn:
            return Translate::PassOn;
        case KeyDownAction::DispatchOnly:
            return Translate::DispatchOnly;
        case KeyDownAction::Swallow:
            return Translate::Swallow;
        case KeyDownAction::Commit:
            if (host_ != nullptr) host_->OnBoxCommit();
            return Translate::Swallow;
        case KeyDownAction::Paste: {
            // A V without Ctrl is judged too (its notice shows), but types nothing.
            const bool ctrl = (m.modifiers & Qt::ControlModifier) || CtrlDown();
            if (ctrl)
                Paste(QClipboard::Clipboard);
            else
                JudgeAttempt(QClipboard::Clipboard);
            return Translate::Swallow;
        }
        case KeyDownAction::Point:
            return box_->text().contains(QLatin1Char('.')) ? Translate::Swallow : Translate::PassOn;
    }
    return Translate::Swallow;
}

Translate NumberBox::OnKeyUp(const Message& m) {
    const KeyUpRule rule = KeyUp(rules_, m.vk, m.modifiers);
    // A held key repeats as release/press pairs: only the real release acts,
    // once the key is up.
    if (m.autoRepeat) return rule.result;
    if (rule.action != KeyUpAction::None && KeyIsDown(m.scanCode)) return rule.result;
    switch (rule.action) {
        case KeyUpAction::None:
            break;
        case KeyUpAction::Command:
            if (host_ != nullptr) host_->OnBoxCommand(m.vk);
            break;
        case KeyUpAction::ZeroExpansion: {
            int start = box_->cursorPosition();
            int end = start;
            if (box_->hasSelectedText()) {
                start = box_->selectionStart();
                end = box_->selectionEnd();
            }
            Write(ExpandZeros(box_->text(), start, end));
            Focus();
            break;
        }
        case KeyUpAction::SignToggle:
            Write(ToggleSign(box_->text()));
            break;
        case KeyUpAction::NumLockGuard:
            if (!NumLockOn()) SwitchNumLockOn();
            break;
    }
    return rule.result;
}

void NumberBox::Write(const Edit& edit) {
    // Writing the same text back leaves the box as it is.
    if (box_->text() != edit.text) box_->setText(edit.text);
    box_->setCursorPosition(edit.caret);
}

void NumberBox::Focus() {
    box_->setFocus(Qt::OtherFocusReason);
    box_->setCursorPosition(static_cast<int>(box_->text().size()));
}

PasteVerdict NumberBox::Judge(QClipboard::Mode mode) const {
    const QString neutral = host_ != nullptr ? host_->NeutralPasteValue() : QStringLiteral("0");
    return JudgePaste(ReadClipboard(mode), neutral, TooLongMemory(mode));
}

PasteVerdict NumberBox::JudgeAttempt(QClipboard::Mode mode) {
    const PasteVerdict v = Judge(mode);
    if (v.tooLong) TooLongMemory(mode) = v.tooLong;
    if (v.notice != PasteNotice::None && host_ != nullptr) host_->OnPasteNotice(v.notice);
    return v;
}

bool NumberBox::Paste(QClipboard::Mode mode) {
    const PasteVerdict v = JudgeAttempt(mode);
    if (v.paste) Insert(v.text);
    return v.paste;
}

void NumberBox::Insert(const QString& text) {
    // As the box's own paste: nothing into a read-only box; an empty text
    // still replaces a selection.
    if (box_->isReadOnly() || (text.isEmpty() && !box_->hasSelectedText())) return;
    box_->insert(text);
}

void NumberBox::ShowContextMenu(const QPoint& globalPos) {
    // The box's own menu, with its Paste taking the filtered text.
    QPointer<QMenu> menu = box_->createStandardContextMenu();
    if (menu == nullptr) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString pasteText = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) != pasteText) continue;
        action->disconnect(box_);
        const PasteVerdict v = Judge(QClipboard::Clipboard);
        action->setEnabled(!box_->isReadOnly() && v.paste && !v.text.isEmpty());
        connect(action, &QAction::triggered, this, [this]() { Paste(QClipboard::Clipboard); });
    }
    menu->popup(globalPos);
}

void NumberBox::KeepInputMethodOff() {
    box_->setAttribute(Qt::WA_InputMethodEnabled, false);
    box_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
}

bool NumberBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_) return false;
    switch (event->type()) {
        case QEvent::InputMethodQuery: {
            // Input methods ask the focus widget whether it takes their text;
            // a line edit says yes even with its input-method switch off.
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            const auto queries = static_cast<unsigned>(query->queries().toInt());
            for (unsigned bit = 0; bit < 32; ++bit) {
                const unsigned flag = 1u << bit;
                if ((queries & flag) == 0) continue;
                const auto q = static_cast<Qt::InputMethodQuery>(flag);
                query->setValue(q,
                                q == Qt::ImEnabled ? QVariant(false) : box_->inputMethodQuery(q));
            }
            query->accept();
            return true;
        }
        case QEvent::InputMethod:
            // Whatever an input method still sends never reaches the text.
            event->accept();
            return true;
        case QEvent::ReadOnlyChange:
            // QLineEdit switches input methods back on when it becomes editable.
            KeepInputMethodOff();
            return false;
        case QEvent::MouseButtonRelease: {
            // The middle button pastes the selection on its release: filtered
            // like Ctrl+V, straight into the box.
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::MiddleButton || box_->isReadOnly()) return false;
            if (!QGuiApplication::clipboard()->supportsSelection()) return false;
            box_->deselect();
            Paste(QClipboard::Selection);
            event->accept();
            return true;
        }
        case QEvent::ContextMenu: {
            // The right button was judged on its press; the Menu key's menu is
            // judged here.
            auto* ce = static_cast<QContextMenuEvent*>(event);
            event->accept();
            if (ce->reason() == QContextMenuEvent::Mouse ||
                JudgeAttempt(QClipboard::Clipboard).paste)
                ShowContextMenu(ce->globalPos());
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return false;
    }
}

bool NumberBox::Fits(const QString& text) const {
    const int frame = box_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box_);
    const QMargins m = box_->textMargins();
    // 2 pixels a side are the line edit's own inner margin.
    const int room = box_->width() - 2 * frame - m.left() - m.right() - 4;
    return box_->fontMetrics().horizontalAdvance(text) <= room;
}

void NumberBox::OnTextEdited(const QString& text) {
    // Comes before textChanged: shown_ is still the text before the edit.
    const Edit fitted = FitEdit(shown_, text, [this](const QString& t) { return Fits(t); });
    if (fitted.text == text) return;
    const QSignalBlocker block(box_);
    box_->setText(fitted.text);
    box_->setCursorPosition(fitted.caret);
    shown_ = fitted.text;
}

}  // namespace ruvaro::platform
