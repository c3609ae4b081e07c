// The message filter in front of a dialog's controls, and the dialog's own
// keys, close and wheel.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QWheelEvent>

#include "platform/Dialog.h"
#include "platform/WindowHints.h"

namespace ruvaro::platform {

void Dialog::WatchWidget(QWidget* widget) {
    widget->installEventFilter(this);
    widget->setMouseTracking(true);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(this);
        child->setMouseTracking(true);
    }
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    if (redispatching_ || !watched->isWidgetType()) return QDialog::eventFilter(watched, event);
    if (FilterEvent(static_cast<QWidget*>(watched), event)) return true;
    return QDialog::eventFilter(watched, event);
}

bool Dialog::FilterEvent(QWidget* widget, QEvent* event) {
    Message m;
    m.window = widget;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // A key the focus widget did not take travels on to its parents;
            // the filter has seen it already at the focus widget.
            if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus != widget)
                return false;
            auto* ke = static_cast<QKeyEvent*>(event);
            m.kind = event->type() == QEvent::KeyPress ? MessageKind::KeyDown : MessageKind::KeyUp;
            m.vk = VirtualKeyFromEvent(*ke);
            m.autoRepeat = ke->isAutoRepeat();
            m.scanCode = ke->nativeScanCode();
            m.modifiers = ke->modifiers();
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            swallowContextMenu_ = false;
            if (me->button() != Qt::RightButton) return false;
            m.kind = MessageKind::RButtonDown;
            m.pos = me->position().toPoint();
            m.modifiers = me->modifiers();
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            m.kind = MessageKind::MouseMove;
            m.pos = me->position().toPoint();
            m.modifiers = me->modifiers();
            break;
        }
        case QEvent::Enter: {
            // The pointer arriving over a widget is a move over it, even when
            // the display server reports only the crossing.
            m.kind = MessageKind::MouseMove;
            m.pos = static_cast<QEnterEvent*>(event)->position().toPoint();
            m.id = ControlId(widget);
            if (m.id != kForeignWidgetId) PreTranslateMessage(m);
            return false;
        }
        case QEvent::Wheel:
            return FilterWheel(widget, static_cast<QWheelEvent*>(event));
        case QEvent::ContextMenu:
            if (swallowContextMenu_) {
                swallowContextMenu_ = false;
                return true;
            }
            return false;
        case QEvent::FocusOut: {
            auto* fe = static_cast<QFocusEvent*>(event);
            const int id = ControlId(widget);
            if (fe->reason() != Qt::PopupFocusReason && id != kForeignWidgetId &&
                id != kDialogSelfId && widget->property(kIdProperty).isValid()) {
                // Let the widget see its focus-out first, then report it.
                redispatching_ = true;
                QCoreApplication::sendEvent(widget, event);
                redispatching_ = false;
                OnKillFocus(id);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
    m.id = ControlId(widget);
    if (m.id == kForeignWidgetId) return false;
    // A mouse event that a child did not take travels on to its parents; the
    // filter has seen it already at the child under the pointer.
    if ((m.kind == MessageKind::MouseMove || m.kind == MessageKind::RButtonDown) &&
        widget->childAt(m.pos) != nullptr) {
        return false;
    }

    const Translate t = PreTranslateMessage(m);
    if (t == Translate::Swallow) {
        if (m.kind == MessageKind::RButtonDown) swallowContextMenu_ = true;
        event->accept();
        return true;
    }
    if (t == Translate::DispatchOnly &&
        (m.kind == MessageKind::KeyDown || m.kind == MessageKind::KeyUp)) {
        // Tab would move the focus inside the widget's own event handling;
        // delivered without the dialog's keys, it does nothing.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return true;
        noDialogKeys_ = true;
        redispatching_ = true;
        QCoreApplication::sendEvent(widget, event);
        redispatching_ = false;
        noDialogKeys_ = false;
        event->accept();  // delivered: it travels no further
        return true;
    }
    return false;
}

bool Dialog::FilterWheel(QWidget* widget, QWheelEvent* event) {
    const int id = ControlId(widget);
    if (id == kForeignWidgetId || KeepsOwnWheel(id)) return false;
    // Wherever the pointer is, the wheel sets the opacity: the slider does
    // not move by its own rule and the result box does not scroll. A
    // sideways tilt does nothing.
    const int delta = event->angleDelta().y();
    if (delta != 0) OnMouseWheel(delta);
    event->accept();
    return true;
}

bool Dialog::KeepsOwnWheel(int id) const {
    if (id == kDialogSelfId || id == kUnnamedControlId) return false;
    for (const ControlTemplate& ct : template_.controls) {
        if (ct.id == id) return ct.kind == ControlKind::Placeholder;
    }
    return false;
}

QPushButton* Dialog::DefaultButton() const {
    for (std::size_t i = 0; i < controls_.size() && i < template_.controls.size(); ++i) {
        if (template_.controls[i].kind != ControlKind::DefPushButton) continue;
        auto* b = qobject_cast<QPushButton*>(controls_[i]);
        if (b != nullptr && b->isVisible() && b->isEnabled()) return b;
    }
    return nullptr;
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    if (noDialogKeys_) {
        event->ignore();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A focused push button takes Enter itself; otherwise the
            // template's default button, or OK when it has none. (Qt keeps
            // the last auto-default button that had the focus as a default;
            // that is not the template's.)
            if (QPushButton* b = DefaultButton()) {
                b->click();
            } else {
                OnOK();
            }
            return;
        }
        case Qt::Key_Escape:
            OnCancel();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void Dialog::showEvent(QShowEvent* event) {
    // The native window exists now and is not mapped yet: the window manager
    // reads the decorations when it maps it.
    QDialog::showEvent(event);
    if (isWindow() && !event->spontaneous()) {
        SetWindowDecorations(this, (template_.style & DialogStyle::SystemMenu) != 0,
                             (template_.style & DialogStyle::MinimizeBox) != 0,
                             (template_.style & DialogStyle::Resizable) != 0);
    }
}

void Dialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

void Dialog::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta != 0) OnMouseWheel(delta);
    event->accept();
}

}  // namespace ruvaro::platform
