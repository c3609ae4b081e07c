// A tooltip fed by relayed mouse moves, with its own delay and colours.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <vector>

#include "platform/Message.h"

class QWidget;

namespace ruvaro::platform {

class ToolTip : public QObject {
    Q_OBJECT
public:
    explicit ToolTip(QObject* parent = nullptr);
    // The tool's area is the whole widget.
    void AddTool(QWidget* widget, const QString& text);
    void SetDelayTime(int ms);
    void SetTipTextColor(const QColor& c) { text_ = c; }
    void SetTipBkColor(const QColor& c) { background_ = c; }
    void Activate(bool on);
    // Relay of a mouse move: starts the delay over a tool, hides the tip elsewhere.
    void RelayEvent(const Message& message);
    // The tip shown now, or an empty string.
    QString ShownText() const;
    int DelayTime() const { return delay_; }
    // How long a shown tip stays: ten times the delay.
    int AutoPopTime() const { return 10 * delay_; }
    QColor TextColor() const { return text_; }
    QColor BackgroundColor() const { return background_; }

private:
    void Show();
    struct Tool {
        QPointer<QWidget> widget;
        QString text;
    };
    std::vector<Tool> tools_;
    QTimer timer_;
    QPointer<QWidget> pending_;
    QString pendingText_;
    QString shown_;
    int delay_ = 500;
    QColor text_{0, 0, 0};
    QColor background_{255, 255, 255};
    bool active_ = false;
};

}  // namespace ruvaro::platform
