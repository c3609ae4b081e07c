// A tooltip driven by relayed mouse moves.
#include "platform/ToolTip.h"

#include <QPalette>
#include <QToolTip>
#include <QWidget>

namespace ruvaro::platform {

// The single-shot timer is what brings the tip up: each start in RelayEvent puts Show off by
// delay_ milliseconds.
ToolTip::ToolTip(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this]() { Show(); });
}

void ToolTip::AddTool(QWidget* widget, const QString& text) {
    tools_.push_back({widget, text});
}

void ToolTip::SetDelayTime(int ms) {
    // A negative delay counts as 0, so the tip comes at the timer's next turn.
    delay_ = std::max(0, ms);
}

void ToolTip::Activate(bool on) {
    active_ = on;
    if (!on) {
        timer_.stop();
        QToolTip::hideText();
        shown_.clear();
    }
}

void ToolTip::RelayEvent(const Message& message) {
    if (!active_ || message.kind != MessageKind::MouseMove) return;
    for (const Tool& tool : tools_) {
        if (tool.widget != nullptr && tool.widget == message.window) {
            // The timer restarts only when the pointer reaches another tool, or rests on the same
            // one with nothing pending or shown; further moves within one tool do not put the tip
            // off.
            if (pending_ != tool.widget || (!timer_.isActive() && shown_.isEmpty())) {
                pending_ = tool.widget;
                pendingText_ = tool.text;
                timer_.start(delay_);
            }
            return;
        }
    }
    // A move over no tool drops the pending tip and hides any shown one.
    pending_ = nullptr;
    timer_.stop();
    if (!shown_.isEmpty()) {
        QToolTip::hideText();
        shown_.clear();
    }
}

void ToolTip::Show() {
    QWidget* target = pending_.data();
    // Nothing shows when no tool is pending.
    if (target == nullptr) return;
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipText, text_);
    palette.setColor(QPalette::ToolTipBase, background_);
    QToolTip::setPalette(palette);
    // Anchored at the middle of the widget's bottom edge, in screen coordinates.
    const QPoint at = target->mapToGlobal(QPoint(target->width() / 2, target->height()));
    QToolTip::showText(at, pendingText_, target, QRect(), AutoPopTime());
    shown_ = pendingText_;
}

QString ToolTip::ShownText() const {
    return shown_;
}

}  // namespace ruvaro::platform
