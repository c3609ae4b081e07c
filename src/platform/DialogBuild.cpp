// Dialogs from templates: the widgets of each control, the menu bar, the
// template font and dialog units.
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTextEdit>
#include <cmath>

#include "platform/Dialog.h"

namespace ruvaro::platform {
namespace {

// A function-local static, made on first use and shared by SetProgramIcon and ProgramIcon; icon
// controls read it when they are built, so it must be set before such a dialog's Build.
QIcon& IconSlot() {
    static QIcon icon;
    return icon;
}

// Both cases of all 26 letters, 52 in all; Build divides their width by 52 to get the average
// letter width.
QString LatinAlphabet() {
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

}  // namespace

void SetProgramIcon(const QIcon& icon) {
    IconSlot() = icon;
}
QIcon ProgramIcon() {
    return IconSlot();
}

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
    // The template's face goes first unless it is empty or "System"; the CJK families follow as
    // fallbacks, tried in list order.
    if (!named.isEmpty() && named != QLatin1String("System")) wanted << named;
    wanted << families;
    font.setFamilies(wanted);
    // A point size of zero or less becomes 9.
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    return font;
}

void Dialog::Build() {
    // Build runs once; controls, ids and the menu are made only on the first call.
    if (built_) return;
    built_ = true;
    const QFont font = TemplateFont(template_.fontFace, template_.fontPointSize);
    setFont(font);
    const QFontInfo info(font);
    // The Y base unit is the resolved font's pixel height, at least 1 so that no conversion
    // collapses to zero.
    baseY_ = std::max(1, info.pixelSize());
    const QString named = QString::fromUtf8(template_.fontFace);
    // The resolved family differs from the named face when the desktop lacks that font.
    if (!named.isEmpty() && info.family() != named) {
        // The named Windows font is not here. Its Latin letters are half as
        // wide as its height, so keep that measure: the layout stays as drawn.
        baseX_ = std::max(1, (baseY_ + 1) / 2);
    } else {
        const QFontMetrics fm(font);
        const int letters = fm.horizontalAdvance(LatinAlphabet());
        // The average letter width rounded to the nearest pixel, e.g. 390 pixels for the 52
        // letters give (390 + 26) / 52 = 8.
        baseX_ = std::max(1, (letters + 26) / 52);
    }

    // The menu comes first, because its height shifts every control down.
    if (template_.menu != nullptr) BuildMenu(*template_.menu);

    QWidget* previous = nullptr;
    for (const ControlTemplate& ct : template_.controls) {
        QWidget* w = MakeControl(ct);
        // The id property is what ControlId reads to map a widget back to its control.
        w->setProperty(kIdProperty, ct.id);
        w->setGeometry(DluToPixelsX(ct.x), DluToPixelsY(ct.y) + menuHeight_, DluToPixelsX(ct.cx),
                       DluToPixelsY(ct.cy));
        if (ct.style & Style::Hidden) w->hide();
        controls_.push_back(w);
        ids_.push_back(ct.id);
        // Only controls that take tab focus join the tab chain, in template order; ClickFocus
        // controls and labels are skipped.
        if (w->focusPolicy() & Qt::TabFocus) {
            if (previous != nullptr) setTabOrder(previous, w);
            previous = w;
        }
    }
    FitTextHeights();
    // The height grows to hold the bottom of every control other than a combo box, after
    // FitTextHeights; bottom() + 1 is the row below the control, since QRect's bottom is its last
    // row.
    int height = DluToPixelsY(template_.cy) + menuHeight_;
    for (QWidget* w : controls_) {
        if (!qobject_cast<QComboBox*>(w)) height = std::max(height, w->geometry().bottom() + 1);
    }
    // The width comes from the template alone and never grows with the controls.
    const QSize least(DluToPixelsX(template_.cx), height);
    if (template_.style & DialogStyle::Resizable) {
        setMinimumSize(least);
        resize(least);
    } else {
        setFixedSize(least);
    }
    // LayOutResized measures its first deltas from this size.
    laidOut_ = least;
    // Watching comes last, so that every control made above falls under the filter with the
    // dialog.
    WatchWidget(this);
}

int TextHeightNeeded(const QWidget* widget) {
    const int line = widget->fontMetrics().height();
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        // A label holding a pixmap, such as an icon control, needs no text line.
        if (label->pixmap().isNull()) return line + 2 * label->frameWidth() + 2 * label->margin();
        return 0;
    }
    if (auto* radio = qobject_cast<const QRadioButton*>(widget)) {
        // A radio needs the taller of its text line and its indicator.
        const int indicator =
            radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, radio);
        return std::max(line, indicator);
    }
    // A push button's frame is a pixel a side.
    if (qobject_cast<const QPushButton*>(widget)) return line + 2;
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // The text is clipped to the box inside its frame.
        const int frame = edit->hasFrame() ? edit->style()->pixelMetric(
                                                 QStyle::PM_DefaultFrameWidth, nullptr, edit)
                                           : 0;
        return line + 2 * frame;
    }
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) {
        const int margin = static_cast<int>(std::ceil(text->document()->documentMargin()));
        return line + 2 * text->frameWidth() + 2 * margin;
    }
    // Sliders, combo boxes, placeholders and any other widget give 0, so FitTextHeights never
    // changes them.
    return 0;
}

void Dialog::FitTextHeights() {
    // The templates were drawn for a font with a shorter line than the CJK
    // fonts of a Linux desktop. A text control lower than its text grows
    // downwards (the window grows with it if need be).
    for (QWidget* w : controls_) {
        const int need = TextHeightNeeded(w);
        // Only the height grows, downwards, with the top edge kept, e.g. a 20-pixel edit whose
        // text needs 26 pixels becomes 26 high.
        if (need > w->height()) w->resize(w->width(), need);
    }
}

QWidget* Dialog::MakeControl(const ControlTemplate& ct) {
    const QString text = QString::fromUtf8(ct.text);
    // TabStop gives StrongFocus, reached by Tab and by click; without it a control takes focus
    // only by click and stays out of the tab chain that Build makes.
    const Qt::FocusPolicy focus = (ct.style & Style::TabStop) ? Qt::StrongFocus : Qt::ClickFocus;
    const int id = ct.id;
    switch (ct.kind) {
        case ControlKind::Edit: {
            // A multiline edit becomes a plain-text QTextEdit with no horizontal scroll bar; its
            // vertical bar is always shown with VScroll and never without.
            if (ct.style & Style::Multiline) {
                auto* e = new QTextEdit(this);
                e->setAcceptRichText(false);
                e->setReadOnly(ct.style & Style::ReadOnly);
                QTextOption option = e->document()->defaultTextOption();
                option.setAlignment((ct.style & Style::RightAlign) ? Qt::AlignRight
                                                                   : Qt::AlignLeft);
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
            // A single-line edit gets a frame when any of the three edge styles is set.
            e->setFrame((ct.style & (Style::Border | Style::ModalFrameEdge | Style::StaticEdge)) !=
                        0);
            e->setFocusPolicy(focus);
            return e;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* b = new QPushButton(text, this);
            b->setAutoDefault(true);
            b->setDefault(ct.kind == ControlKind::DefPushButton);
            b->setFocusPolicy(focus);
            // Buttons 1 and 2 reach OnOK and OnCancel instead of OnCommand.
            connect(b, &QPushButton::clicked, this, [this, id]() {
                // Buttons 1 and 2 are the dialog's OK and Cancel.
                if (id == 1)
                    OnOK();
                else if (id == 2)
                    OnCancel();
                else
                    OnCommand(id);
            });
            return b;
        }
        case ControlKind::AutoRadio: {
            auto* r = new QRadioButton(text, this);
            r->setFocusPolicy(focus);
            // clicked fires only on a user's click or click(), so CheckDlgButton and data exchange
            // reach no OnCommand.
            connect(r, &QRadioButton::clicked, this, [this, id]() { OnCommand(id); });
            return r;
        }
        case ControlKind::Static: {
            auto* l = new QLabel(text, this);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment(((ct.style & Style::RightAlign) ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignTop);
            return l;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(this);
            // The icon takes the smaller side, clamped from 16 to 32 pixels, e.g. a side of 40
            // gives 32 and a side of 10 gives 16.
            const int side = std::min(DluToPixelsX(ct.cx), DluToPixelsY(ct.cy));
            l->setPixmap(ProgramIcon().pixmap(std::max(16, std::min(32, side))));
            return l;
        }
        case ControlKind::Trackbar: {
            auto* s =
                new QSlider((ct.style & Style::Vertical) ? Qt::Vertical : Qt::Horizontal, this);
            if (ct.style & Style::Vertical) {
                // Minimum at the top, as the trackbar draws it.
                s->setInvertedAppearance(true);
                s->setInvertedControls(true);
            }
            s->setTickPosition(QSlider::NoTicks);
            s->setFocusPolicy(focus);
            // valueChanged also fires for values set by code, data exchange included, so
            // OnSliderChanged sees those too.
            connect(s, &QSlider::valueChanged, this, [this, id](int v) { OnSliderChanged(id, v); });
            connect(s, &QSlider::sliderReleased, this,
                    [this, id, s]() { OnSliderReleased(id, s->value()); });
            return s;
        }
        case ControlKind::ComboBox: {
            auto* c = new QComboBox(this);
            c->setEditable(ct.style & Style::Editable);
            // Items are separated by newlines; empty text gives no items, where a split would give
            // one empty item.
            QStringList items = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
            if (ct.style & Style::Sort) items.sort();
            c->addItems(items);
            c->setFocusPolicy(focus);
            // activated fires only for a choice made by the user, not for setCurrentIndex from
            // code.
            connect(c, QOverload<int>::of(&QComboBox::activated), this,
                    [this, id](int) { OnCommand(id); });
            return c;
        }
        case ControlKind::Placeholder:
        default: {
            // A placeholder is a bare widget that ReplaceControl later swaps for a real one.
            auto* w = new QWidget(this);
            w->setFocusPolicy(focus);
            return w;
        }
    }
}

void Dialog::BuildMenu(const MenuTemplate& menu) {
    menuBar_ = new QMenuBar(this);
    // A non-native bar stays inside the dialog, so its height is counted in menuHeight_ and the
    // controls sit below it.
    menuBar_->setNativeMenuBar(false);
    std::function<void(QWidget*, const std::vector<MenuItemTemplate>&)> add =
        [&](QWidget* into, const std::vector<MenuItemTemplate>& items) {
            for (const MenuItemTemplate& item : items) {
                const QString text = QString::fromUtf8(item.text);
                // An item with children becomes a submenu, an item with id 0 a separator (inside a
                // menu only; at the top level it is dropped), and any other item an action that
                // sends its id to OnCommand.
                if (!item.children.empty()) {
                    QMenu* sub = nullptr;
                    if (auto* bar = qobject_cast<QMenuBar*>(into))
                        sub = bar->addMenu(text);
                    else
                        sub = qobject_cast<QMenu*>(into)->addMenu(text);
                    add(sub, item.children);
                } else if (item.id == 0) {
                    if (auto* m = qobject_cast<QMenu*>(into)) m->addSeparator();
                } else {
                    auto* action = new QAction(text, into);
                    into->addAction(action);
                    const int id = item.id;
                    connect(action, &QAction::triggered, this, [this, id]() { OnCommand(id); });
                    // MenuAction searches this list and gives the first action with the id.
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

int Dialog::DluToPixelsX(int dlu) const {
    // Both conversions round to the nearest pixel, e.g. with a baseX of 8, 50 units give (400 + 2)
    // / 4 = 100 pixels; with a baseY of 15, 14 units give (210 + 4) / 8 = 26.
    return (dlu * baseX_ + 2) / 4;
}
int Dialog::DluToPixelsY(int dlu) const {
    return (dlu * baseY_ + 4) / 8;
}

void Dialog::ReplaceControl(int id, QWidget* widget) {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        // Only the first control with the id is replaced; an unknown id changes nothing.
        if (ids_[i] != id) continue;
        QWidget* old = controls_[i];
        widget->setParent(this);
        widget->setGeometry(old->geometry());
        widget->setProperty(kIdProperty, id);
        // The new widget keeps its own focus policy unless it has none, in which case it takes the
        // placeholder's.
        if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(old->focusPolicy());
        // The new widget takes the place right after the placeholder in the tab chain, so tabbing
        // reaches it where the placeholder stood.
        QWidget::setTabOrder(old, widget);
        controls_[i] = widget;
        old->hide();
        // The placeholder is removed from controls_ first and deleted later, so an event still
        // being delivered to it can finish.
        old->deleteLater();
        widget->show();
        // The new widget and its children come under the dialog's filter like the other controls.
        WatchWidget(widget);
        return;
    }
}

}  // namespace ruvaro::platform
