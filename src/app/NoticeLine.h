// The notice line under the main window's controls: what the window has to
// say without a box, which no keystroke has to close. It holds two things at
// once: the refusal of the last entry (until the next entry is committed)
// and the standing notice of the tape or of a check; the refusal comes first.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace ruvaro::app {

class NoticeLine {
public:
    // The line goes under the window's controls, whose height is taken now;
    // the window grows while the line shows.
    explicit NoticeLine(QWidget* window);

    // The standing notice ("" takes it away).
    void Show(const QString& text);
    // The refusal of an entry, shown until ClearRefusal.
    void ShowRefusal(const QString& text);
    void ClearRefusal();
    // What the line shows, "" when it is hidden.
    QString Text() const;
    QString Refusal() const { return refusal_; }
    // The label itself, for the screen reader's names.
    QLabel* Label() const { return label_; }

private:
    void Update();

    QWidget* window_;
    QLabel* label_;
    int baseHeight_;
    QString standing_;
    QString refusal_;
};

}  // namespace ruvaro::app
