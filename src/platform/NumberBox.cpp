// The number boxes' shared rules.
#include "platform/NumberBox.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <cstring>

#include "platform/Keyboard.h"

namespace ruvaro::platform {

PasteVerdict JudgePaste(const ClipboardContent& content, const QString& neutral) {
    PasteVerdict v;
    if (!content.opened) return v;  // swallowed; the clipboard stays as it is
    if (!content.hasText) {
        v.paste = true;  // goes ahead and finds no text
        return v;
    }
    if (!content.anyFormat) {
        v.notice = PasteNotice::NothingToPaste;
        return v;
    }
    v.replace = true;
    if (GbkByteLength(content.text) < kPasteLimitBytes) {
        v.paste = true;
        v.replacement = KeepNumberCharacters(content.text);
    } else {
        v.replacement = neutral;
        v.notice = PasteNotice::TooLong;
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
    if (code == 'V') return KeyDownAction::PastePassOn;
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

NumberBox::NumberBox(QLineEdit* box, const NumberBoxRules& rules, NumberBoxHost* host)
    : QObject(box), box_(box), rules_(rules), host_(host), pointAllowed_(rules.pointAllowed) {
    // Nothing arrives by a drop: it would pass the paste filter by.
    box_->setAcceptDrops(false);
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
            return FilterClipboard() ? Translate::PassOn : Translate::Swallow;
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
        case KeyDownAction::PastePassOn: {
            // A V without Ctrl filters the clipboard too, but types nothing.
            const bool paste = FilterClipboard();
            const bool ctrl = (m.modifiers & Qt::ControlModifier) || CtrlDown();
            return paste && ctrl ? Translate::PassOn : Translate::Swallow;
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

bool NumberBox::FilterClipboard(QClipboard::Mode mode) {
    const QString neutral = host_ != nullptr ? host_->NeutralPasteValue() : QStringLiteral("0");
    const PasteVerdict v = JudgePaste(ReadClipboard(mode), neutral);
    if (v.replace) ReplaceClipboardText(v.replacement, mode);
    if (v.notice != PasteNotice::None && host_ != nullptr) host_->OnPasteNotice(v.notice);
    return v.paste;
}

bool NumberBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            // The middle button pastes the selection on its release: filtered
            // like Ctrl+V first.
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::MiddleButton || box_->isReadOnly()) return false;
            if (!QGuiApplication::clipboard()->supportsSelection()) return false;
            if (FilterClipboard(QClipboard::Selection)) return false;
            event->accept();
            return true;
        }
        case QEvent::ContextMenu: {
            // The menu of the Menu key offers Paste like the right button's.
            auto* ce = static_cast<QContextMenuEvent*>(event);
            if (ce->reason() == QContextMenuEvent::Mouse || FilterClipboard()) return false;
            event->accept();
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
