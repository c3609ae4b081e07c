// Dialogs from templates: widgets, data exchange and the message filter.
#include "platform/Dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QWheelEvent>

namespace ruvaro::platform {
namespace {

constexpr const char* kIdProperty = "ruvaroControlId";

QIcon& IconSlot() {
    static QIcon icon;
    return icon;
}

QString LatinAlphabet() {
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

}  // namespace

void SetProgramIcon(const QIcon& icon) { IconSlot() = icon; }
QIcon ProgramIcon() { return IconSlot(); }

QFont TemplateFont(const char* face, int pointSize) {
    // The templates name Windows fonts; a Linux desktop has CJK families of
    // its own. Prefer those that hold Chinese, in this order.
    static const QStringList families = {
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback"),
        QStringLiteral("Noto Sans CJK JP")};
    QFont font;
    QStringList wanted;
    const QString named = QString::fromUtf8(face);
    if (!named.isEmpty() && named != QLatin1String("System")) wanted << named;
    wanted << families;
    font.setFamilies(wanted);
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    return font;
}

// ---------------------------------------------------------------- data exchange

void DataExchange::Text(int id, QString& member) {
    if (save_) {
        member = dialog_.GetDlgItemText(id);
    } else {
        dialog_.SetDlgItemText(id, member);
    }
}

void DataExchange::Value(int id, int& member) {
    QWidget* w = dialog_.Item(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (save_) member = combo->currentIndex();
        else combo->setCurrentIndex(member);
    } else if (auto* slider = qobject_cast<QSlider*>(w)) {
        if (save_) member = slider->value();
        else slider->setValue(member);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (save_) member = button->isChecked() ? 1 : 0;
        else button->setChecked(member != 0);
    }
}

// ---------------------------------------------------------------- dialog

Dialog::Dialog(const DialogTemplate& tmpl, QWidget* parent) : QDialog(parent), template_(tmpl) {
    setWindowTitle(QString::fromUtf8(tmpl.caption));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (tmpl.style & DialogStyle::SystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tmpl.style & DialogStyle::MinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl.style & DialogStyle::AppWindow) flags = (flags & ~Qt::Dialog) | Qt::Window;
    setWindowFlags(flags);
    setSizeGripEnabled(false);
}

Dialog::~Dialog() = default;

void Dialog::Build() {
    if (built_) return;
    built_ = true;
    const QFont font = TemplateFont(template_.fontFace, template_.fontPointSize);
    setFont(font);
    const QFontInfo info(font);
    baseY_ = std::max(1, info.pixelSize());
    const QString named = QString::fromUtf8(template_.fontFace);
    if (!named.isEmpty() && info.family() != named) {
        // The named Windows font is not here. Its Latin letters are half as
        // wide as its height, so keep that measure: the layout stays as drawn.
        baseX_ = std::max(1, (baseY_ + 1) / 2);
    } else {
        const QFontMetrics fm(font);
        const int letters = fm.horizontalAdvance(LatinAlphabet());
        baseX_ = std::max(1, (letters + 26) / 52);
    }

    if (template_.menu != nullptr) BuildMenu(*template_.menu);

    QWidget* previous = nullptr;
    for (const ControlTemplate& ct : template_.controls) {
        QWidget* w = MakeControl(ct);
        w->setProperty(kIdProperty, ct.id);
        w->setGeometry(DluToPixelsX(ct.x), DluToPixelsY(ct.y) + menuHeight_, DluToPixelsX(ct.cx),
                       DluToPixelsY(ct.cy));
        if (ct.style & Style::Hidden) w->hide();
        controls_.push_back(w);
        ids_.push_back(ct.id);
        if (w->focusPolicy() & Qt::TabFocus) {
            if (previous != nullptr) setTabOrder(previous, w);
            previous = w;
        }
    }
    setFixedSize(DluToPixelsX(template_.cx), DluToPixelsY(template_.cy) + menuHeight_);
    WatchWidget(this);
}

QWidget* Dialog::MakeControl(const ControlTemplate& ct) {
    const QString text = QString::fromUtf8(ct.text);
    const Qt::FocusPolicy focus = (ct.style & Style::TabStop) ? Qt::StrongFocus : Qt::ClickFocus;
    const int id = ct.id;
    switch (ct.kind) {
        case ControlKind::Edit: {
            if (ct.style & Style::Multiline) {
                auto* e = new QTextEdit(this);
                e->setAcceptRichText(false);
                e->setReadOnly(ct.style & Style::ReadOnly);
                QTextOption option = e->document()->defaultTextOption();
                option.setAlignment((ct.style & Style::RightAlign) ? Qt::AlignRight : Qt::AlignLeft);
                e->document()->setDefaultTextOption(option);
                e->setVerticalScrollBarPolicy((ct.style & Style::VScroll) ? Qt::ScrollBarAlwaysOn
                                                                         : Qt::ScrollBarAlwaysOff);
                e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                if (!(ct.style & Style::Border)) e->setFrameShape(QFrame::NoFrame);
                e->setFocusPolicy(focus);
                e->setPlainText(text);
                return e;
            }
            auto* e = new QLineEdit(text, this);
            e->setAlignment((ct.style & Style::RightAlign) ? Qt::AlignRight | Qt::AlignVCenter
                                                           : Qt::AlignLeft | Qt::AlignVCenter);
            e->setReadOnly(ct.style & Style::ReadOnly);
            e->setFrame((ct.style & (Style::Border | Style::ModalFrameEdge | Style::StaticEdge)) != 0);
            e->setFocusPolicy(focus);
            return e;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* b = new QPushButton(text, this);
            b->setAutoDefault(true);
            b->setDefault(ct.kind == ControlKind::DefPushButton);
            b->setFocusPolicy(focus);
            connect(b, &QPushButton::clicked, this, [this, id]() {
                // Buttons 1 and 2 are the dialog's OK and Cancel.
                if (id == 1) OnOK();
                else if (id == 2) OnCancel();
                else OnCommand(id);
            });
            return b;
        }
        case ControlKind::AutoRadio: {
            auto* r = new QRadioButton(text, this);
            r->setFocusPolicy(focus);
            connect(r, &QRadioButton::clicked, this, [this, id]() { OnCommand(id); });
            return r;
        }
        case ControlKind::Static: {
            auto* l = new QLabel(text, this);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment(((ct.style & Style::RightAlign) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
            return l;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(this);
            const int side = std::min(DluToPixelsX(ct.cx), DluToPixelsY(ct.cy));
            l->setPixmap(ProgramIcon().pixmap(std::max(16, std::min(32, side))));
            return l;
        }
        case ControlKind::Trackbar: {
            auto* s = new QSlider((ct.style & Style::Vertical) ? Qt::Vertical : Qt::Horizontal, this);
            if (ct.style & Style::Vertical) {
                // Minimum at the top, as the trackbar draws it.
                s->setInvertedAppearance(true);
                s->setInvertedControls(true);
            }
            s->setTickPosition(QSlider::NoTicks);
            s->setFocusPolicy(focus);
            connect(s, &QSlider::valueChanged, this, [this, id](int v) { OnSliderChanged(id, v); });
            connect(s, &QSlider::sliderReleased, this,
                    [this, id, s]() { OnSliderReleased(id, s->value()); });
            return s;
        }
        case ControlKind::ComboBox: {
            auto* c = new QComboBox(this);
            c->setEditable(ct.style & Style::Editable);
            QStringList items = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
            if (ct.style & Style::Sort) items.sort();
            c->addItems(items);
            c->setFocusPolicy(focus);
            connect(c, QOverload<int>::of(&QComboBox::activated), this, [this, id](int) { OnCommand(id); });
            return c;
        }
        case ControlKind::Placeholder:
        default: {
            auto* w = new QWidget(this);
            w->setFocusPolicy(focus);
            return w;
        }
    }
}

void Dialog::BuildMenu(const MenuTemplate& menu) {
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    std::function<void(QWidget*, const std::vector<MenuItemTemplate>&)> add =
        [&](QWidget* into, const std::vector<MenuItemTemplate>& items) {
            for (const MenuItemTemplate& item : items) {
                const QString text = QString::fromUtf8(item.text);
                if (!item.children.empty()) {
                    QMenu* sub = nullptr;
                    if (auto* bar = qobject_cast<QMenuBar*>(into)) sub = bar->addMenu(text);
                    else sub = qobject_cast<QMenu*>(into)->addMenu(text);
                    add(sub, item.children);
                } else if (item.id == 0) {
                    if (auto* m = qobject_cast<QMenu*>(into)) m->addSeparator();
                } else {
                    auto* action = new QAction(text, into);
                    into->addAction(action);
                    const int id = item.id;
                    connect(action, &QAction::triggered, this, [this, id]() { OnCommand(id); });
                    actions_.emplace_back(id, action);
                }
            }
        };
    add(menuBar_, menu.items);
    menuHeight_ = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, DluToPixelsX(template_.cx), menuHeight_);
}

QAction* Dialog::MenuAction(int commandId) const {
    for (const auto& [id, action] : actions_) {
        if (id == commandId) return action;
    }
    return nullptr;
}

int Dialog::DluToPixelsX(int dlu) const { return (dlu * baseX_ + 2) / 4; }
int Dialog::DluToPixelsY(int dlu) const { return (dlu * baseY_ + 4) / 8; }

int Dialog::DoModal() {
    if (!Create()) return -1;
    return exec();
}

bool Dialog::Create() {
    if (created_) return false;
    created_ = true;
    OnPreCreate();
    Build();
    const bool focusFirst = OnInitDialog();
    if (focusFirst && QApplication::focusWidget() == nullptr) {
        for (QWidget* w : controls_) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    if (template_.style & DialogStyle::Center) CenterWindow();
    if (template_.style & DialogStyle::Visible) show();
    return true;
}

void Dialog::EndDialog(int result) { QDialog::done(result); }

void Dialog::done(int result) { EndDialog(result); }
void Dialog::reject() { OnCancel(); }
void Dialog::accept() { OnOK(); }

QWidget* Dialog::Item(int id) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (ids_[i] == id) return controls_[i];
    }
    return nullptr;
}

int Dialog::ControlId(const QWidget* widget) const {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w == this) return 0;
        const QVariant v = w->property(kIdProperty);
        if (v.isValid() && w->parentWidget() == this) return v.toInt();
        if (w->isWindow()) break;
    }
    return -2;
}

void Dialog::SetDlgItemText(int id, const QString& text) {
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Writing back the same text leaves the caret and selection alone.
        if (e->text() != text) e->setText(text);
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        if (t->toPlainText() != text) t->setPlainText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) c->setEditText(text);
        else c->setCurrentIndex(c->findText(text));
    }
}

QString Dialog::GetDlgItemText(int id) const {
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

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
        if (!checked) b->setAutoExclusive(false);
        b->setChecked(checked);
        b->setAutoExclusive(exclusive);
    }
}

bool Dialog::IsDlgButtonChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(Item(id));
    return b != nullptr && b->isChecked();
}

bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void Dialog::CenterWindow() {
    QRect area;
    if (QWidget* p = parentWidget(); p != nullptr && p->isVisible()) {
        area = p->window()->frameGeometry();
    } else if (QScreen* s = screen(); s != nullptr) {
        area = s->availableGeometry();
    }
    if (area.isNull()) return;
    const QSize size = frameGeometry().size().expandedTo(this->size());
    move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void Dialog::ReplaceControl(int id, QWidget* widget) {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (ids_[i] != id) continue;
        QWidget* old = controls_[i];
        widget->setParent(this);
        widget->setGeometry(old->geometry());
        widget->setProperty(kIdProperty, id);
        if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(old->focusPolicy());
        QWidget::setTabOrder(old, widget);
        controls_[i] = widget;
        old->hide();
        old->deleteLater();
        widget->show();
        WatchWidget(widget);
        return;
    }
}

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
            if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus != widget) return false;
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
            if (m.id != -2) PreTranslateMessage(m);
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
            if (fe->reason() != Qt::PopupFocusReason && id != -2 && id != 0 && widget->property(kIdProperty).isValid()) {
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
    if (m.id == -2) return false;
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
    if (t == Translate::DispatchOnly && (m.kind == MessageKind::KeyDown || m.kind == MessageKind::KeyUp)) {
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
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    OnMouseWheel(delta);
    event->accept();
}

}  // namespace ruvaro::platform
