// The message filter in front of a dialog's controls, and the dialog's own
// keys, close and wheel.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWheelEvent>

#include "platform/Dialog.h"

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

void Dialog::keyPressEvent(QKeyEvent* event) {
    if (noDialogKeys_) {
        event->ignore();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A focused push button takes Enter itself; otherwise the default
            // button, or OK when there is none.
            for (QWidget* w : controls_) {
                auto* b = qobject_cast<QPushButton*>(w);
                if (b != nullptr && b->isDefault() && b->isVisible() && b->isEnabled()) {
                    b->click();
                    return;
                }
            }
            OnOK();
            return;
        }
        case Qt::Key_Escape:
            OnCancel();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void Dialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

void Dialog::wheelEvent(QWheelEvent* event) {
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    OnMouseWheel(delta);
    event->accept();
}

}  // namespace ruvaro::platform
