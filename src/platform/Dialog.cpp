// Dialogs from templates: life cycle, controls by id and data exchange.
#include "platform/Dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QTextEdit>
#include <QThread>
#include <QWindowStateChangeEvent>

#include "platform/Ending.h"
#include "platform/MessageBox.h"

namespace ruvaro::platform {

// ---------------------------------------------------------------- data exchange

void DataExchange::Text(int id, QString& member) {
    // The direction is set once per exchange by the flag given to UpdateData: true copies the
    // control's text into the member, false writes the member into the control.
    if (save_) {
        member = dialog_.GetDlgItemText(id);
    } else {
        dialog_.SetDlgItemText(id, member);
    }
}

// Only combo boxes, sliders and buttons take part; an id with no control, or with another kind of
// widget, leaves both member and control as they were, since the casts of a null or unmatched
// widget all fail.
void DataExchange::Value(int id, int& member) {
    QWidget* w = dialog_.Item(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (save_)
            member = combo->currentIndex();
        else
            combo->setCurrentIndex(member);
    } else if (auto* slider = qobject_cast<QSlider*>(w)) {
        if (save_)
            member = slider->value();
        else
            slider->setValue(member);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // A button reads as 1 when checked and 0 otherwise; when loading, any non-zero member
        // checks it, e.g. 5 checks and 0 unchecks.
        if (save_)
            member = button->isChecked() ? 1 : 0;
        else
            button->setChecked(member != 0);
    }
}

// ---------------------------------------------------------------- dialog

Dialog::Dialog(const DialogTemplate& tmpl, QWidget* parent) : QDialog(parent), template_(tmpl) {
    setWindowTitle(QString::fromUtf8(tmpl.caption));
    // The flags start from a dialog frame with a title only; CustomizeWindowHint keeps the window
    // manager from adding buttons that the template's style bits below do not ask for.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (tmpl.style & DialogStyle::SystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tmpl.style & DialogStyle::MinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl.style & DialogStyle::Resizable) flags |= Qt::WindowMaximizeButtonHint;
    // AppWindow swaps the Dialog type for a plain Window while keeping every hint set above.
    if (tmpl.style & DialogStyle::AppWindow) flags = (flags & ~Qt::Dialog) | Qt::Window;
    setWindowFlags(flags);
    setSizeGripEnabled(false);
}

Dialog::~Dialog() = default;

// Return codes follow OnOK and OnCancel: 1 and 2, with -1 when Create refuses because the dialog
// was created before.
int Dialog::DoModal() {
    // A box asked for while the program ends is answered with Cancel.
    if (BoxesRefused(this)) return 2;
    // modal_ must be set before Create, so that Create does not turn a parentless modal dialog
    // into a standalone window.
    modal_ = true;
    modalDepth_ = detail::EnterModal();
    int result = -1;
    if (Create()) {
        // Recorded as one above the current level, the level of the loop exec enters, so
        // ModalLoopLevel names that loop while it runs.
        loopLevel_ = QThread::currentThread()->loopLevel() + 1;
        result = exec();
    }
    // The state is cleared and LeaveModal paired with EnterModal whether or not Create succeeded.
    loopLevel_ = 0;
    modalDepth_ = 0;
    detail::LeaveModal();
    return result;
}

bool Dialog::Create() {
    if (created_) return false;
    created_ = true;
    if (!modal_ && parentWidget() == nullptr) {
        // A modeless window owned by no other is a window of its own: the
        // normal window type, not transient for any other window, so that
        // taskbars list it and it stays when another window is minimised.
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    }
    // The order matters: OnPreCreate runs before any control exists, Build makes the widgets, and
    // only then can OnInitDialog fill them.
    OnPreCreate();
    Build();
    const bool focusFirst = OnInitDialog();
    // Focus moves only when OnInitDialog returned true and no widget of the application holds
    // focus yet; it goes to the first control in template order that takes tab focus, is not
    // hidden and is enabled.
    if (focusFirst && QApplication::focusWidget() == nullptr) {
        for (QWidget* w : controls_) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    // Centring comes after Build, which sets the dialog's size.
    if (template_.style & DialogStyle::Center) CenterWindow();
    if (template_.style & DialogStyle::Visible) show();
    return true;
}

void Dialog::EndDialog(int result) {
    // The base class's done is called directly; calling this class's done would call EndDialog
    // again without end.
    QDialog::done(result);
}

// Qt's own ends through done, reject and accept are routed to EndDialog, OnCancel and OnOK, so a
// subclass's handlers decide.
void Dialog::done(int result) {
    EndDialog(result);
}
void Dialog::reject() {
    OnCancel();
}
void Dialog::accept() {
    OnOK();
}

// ids_ and controls_ are parallel; a linear search gives the first control with the id, e.g. only
// the first of several controls with id -1.
QWidget* Dialog::Item(int id) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (ids_[i] == id) return controls_[i];
    }
    return nullptr;
}

int Dialog::ControlId(const QWidget* widget) const {
    // The walk climbs from a widget inside a control to the ancestor that carries the id property
    // and is a direct child of the dialog; it stops at the dialog itself or at any other top-level
    // window, such as a popup, which yields kForeignWidgetId.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w == this) return kDialogSelfId;
        const QVariant v = w->property(kIdProperty);
        if (v.isValid() && w->parentWidget() == this) return v.toInt();
        if (w->isWindow()) break;
    }
    return kForeignWidgetId;
}

void Dialog::SetDlgItemText(int id, const QString& text) {
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Writing back the same text leaves the caret and selection alone.
        if (e->text() != text) e->setText(text);
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        if (t->toPlainText() != text) t->setPlainText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        // A step as stored, a path: shown as they are, never as markup.
        SetLiteralText(l, text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A non-editable combo box selects the item with that text; findText gives -1 when none
        // matches, which leaves no current item.
        if (c->isEditable())
            c->setEditText(text);
        else
            c->setCurrentIndex(c->findText(text));
    }
}

// An unknown id or a widget of another kind reads as an empty string.
QString Dialog::GetDlgItemText(int id) const {
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

// Without a selection both ends equal the caret; for an id that is not a line edit both stay 0.
void Dialog::GetSel(int id, int& start, int& end) const {
    start = end = 0;
    if (auto* e = qobject_cast<QLineEdit*>(Item(id))) {
        if (e->hasSelectedText()) {
            start = e->selectionStart();
            end = e->selectionEnd();
        } else {
            start = end = e->cursorPosition();
        }
    }
}

void Dialog::SetSel(int id, int start, int end, bool /*noScroll*/) {
    if (auto* e = qobject_cast<QLineEdit*>(Item(id))) {
        const int n = static_cast<int>(e->text().size());
        // Both ends are clamped to the text, e.g. with the text "abc", SetSel(id, 1, 10) selects
        // from 1 to 3.
        start = std::clamp(start, 0, n);
        end = std::clamp(end, 0, n);
        if (start == end) {
            e->setCursorPosition(end);
        } else {
            e->setSelection(start, end - start);
        }
    }
}

void Dialog::CheckDlgButton(int id, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) {
        if (checked == b->isChecked()) return;
        // An exclusive radio cannot be unchecked directly; the group follows
        // when its partner is checked.
        const bool exclusive = b->autoExclusive();
        // autoExclusive is dropped only for the uncheck and restored right after, so the radio's
        // group behaviour stays as it was.
        if (!checked) b->setAutoExclusive(false);
        b->setChecked(checked);
        b->setAutoExclusive(exclusive);
    }
}

bool Dialog::IsDlgButtonChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(Item(id));
    return b != nullptr && b->isChecked();
}

// Always returns true: DoDataExchange has no way to report a failed validation.
bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void Dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOutResized();
}

void Dialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(template_.style & DialogStyle::Resizable))
        return;
    const Qt::WindowStates was = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = windowState();
    constexpr Qt::WindowStates large = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(was & large) && (now & large)) {
        // normalGeometry is the client area; subtracting the border offset between geometry and
        // pos turns its corner into the frame's corner that move takes, e.g. pos (100,80), client
        // corner (104,110), normal client corner (204,130) give a frame corner of (200,100).
        normalPlace_ = QRect(normalGeometry().topLeft() - (geometry().topLeft() - pos()),
                             normalGeometry().size());
    } else if ((was & large) && !(now & (large | Qt::WindowMinimized)) && normalPlace_.isValid()) {
        // A window shown again while maximised is new to the window manager,
        // which then has no size to give back: the one it had before.
        // (Its place is that of the frame, whose border may differ now.)
        if (pos() != normalPlace_.topLeft()) move(normalPlace_.topLeft());
        // Only a real change is applied, so a window already in place and at the right size gets
        // no extra move or resize.
        if (size() != normalPlace_.size()) resize(normalPlace_.size());
    }
}

void Dialog::LayOutResized() {
    // Nothing is laid out before Build or for a template that is not resizable.
    if (!built_ || !(template_.style & DialogStyle::Resizable)) return;
    const QSize now = size();
    const int dw = now.width() - laidOut_.width();
    const int dh = now.height() - laidOut_.height();
    // laidOut_ is updated first, so each call moves the controls only by the change since the
    // previous layout.
    laidOut_ = now;
    if (dw == 0 && dh == 0) return;
    QWidget* stretch = nullptr;
    // If several template controls carry Stretch, the last one is the one that stretches.
    for (std::size_t i = 0; i < controls_.size() && i < template_.controls.size(); ++i) {
        if (template_.controls[i].style & Style::Stretch) stretch = controls_[i];
    }
    if (stretch == nullptr) return;
    // Every child, not only the template's: a line added under the stretching
    // control by code moves with the rows below it.
    const QRect area = stretch->geometry();
    const int below = area.y() + area.height();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == stretch || w->isWindow()) continue;
        QRect g = w->geometry();
        // Children that start above the stretching control's bottom edge stay; those below move
        // down by dh, and those with exactly its x and width also widen by dw, e.g. a growth of 40
        // by 30 moves a button 30 down and widens a matching line by 40.
        if (g.y() < below) continue;
        if (g.x() == area.x() && g.width() == area.width()) g.setWidth(g.width() + dw);
        g.translate(0, dh);
        w->setGeometry(g);
    }
    stretch->resize(area.width() + dw, area.height() + dh);
}

void Dialog::CenterWindow() {
    QRect area;
    // The area is the visible parent's top-level frame, else the available area of the dialog's
    // screen; with neither the dialog stays where it is.
    if (QWidget* p = parentWidget(); p != nullptr && p->isVisible()) {
        area = p->window()->frameGeometry();
    } else if (QScreen* s = screen(); s != nullptr) {
        area = s->availableGeometry();
    }
    if (area.isNull()) return;
    // The larger of frame and client size is used, e.g. an area of 1920 by 1040 and a size of 400
    // by 300 give a move to (760, 370).
    const QSize size = frameGeometry().size().expandedTo(this->size());
    move(area.x() + (area.width() - size.width()) / 2,
         area.y() + (area.height() - size.height()) / 2);
}

}  // namespace ruvaro::platform
