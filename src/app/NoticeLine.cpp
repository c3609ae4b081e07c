// The notice line of the main window.
#include "app/NoticeLine.h"

#include <QLabel>
#include <QWidget>

#include "platform/MessageBox.h"

namespace ruvaro::app {

// The window's height at construction is the base: the label is placed at that height, and the
// window is fixed at base plus label height while the line shows.
NoticeLine::NoticeLine(QWidget* window)
    : window_(window), label_(new QLabel(window)), baseHeight_(window->height()) {
    label_->setWordWrap(true);
    label_->setStyleSheet(QStringLiteral("QLabel{background:#fff3c4;color:#000;padding:2px;}"));
    label_->hide();
}

void NoticeLine::Show(const QString& text) {
    standing_ = text;
    Update();
}

void NoticeLine::ShowRefusal(const QString& text) {
    refusal_ = text;
    Update();
}

void NoticeLine::ClearRefusal() {
    if (refusal_.isEmpty()) return;
    refusal_.clear();
    Update();
}

QString NoticeLine::Text() const {
    return label_->isHidden() ? QString() : label_->text();
}

// Joins the refusal and the standing notice with a newline, refusal first. With both empty the
// label hides and the window goes back to its base height; when the label is already hidden,
// nothing is resized.
void NoticeLine::Update() {
    QString text = refusal_;
    if (!standing_.isEmpty()) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += standing_;
    }
    if (text.isEmpty()) {
        if (label_->isHidden()) return;
        label_->hide();
        window_->setFixedHeight(baseHeight_);
        return;
    }
    // A tape's own texts (a step's number as stored) are shown as they are.
    platform::SetLiteralText(label_, text);
    const int w = window_->width();
    // heightForWidth gives the wrapped height at the window's width; when it reports nothing
    // positive, the size hint's height is used instead.
    const int h =
        label_->heightForWidth(w) > 0 ? label_->heightForWidth(w) : label_->sizeHint().height();
    label_->setGeometry(0, baseHeight_, w, h);
    window_->setFixedHeight(baseHeight_ + h);
    label_->show();
}

}  // namespace ruvaro::app
