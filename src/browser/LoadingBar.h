// The loading bar of the browser view: a widget of the program over the
// bottom edge of the view (not part of the page) while a long page comes in.
#pragma once

#include <QColor>
#include <QLocale>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstddef>

namespace ruvaro::browser {

// The loading bar: a thin strip over the bottom edge of the view, filled as
// far as the rows have come, with the count as text.
class LoadingBarWidget : public QWidget {
public:
    explicit LoadingBarWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void Set(std::size_t rows, std::size_t total, bool totalKnown) {
        // Digits grouped by commas, as the tape's own numbers are.
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::DefaultNumberOptions);
        const QString done = c.toString(static_cast<qulonglong>(rows));
        text_ = totalKnown ? QStringLiteral("正在载入 %1 / %2 行")
                                 .arg(done, c.toString(static_cast<qulonglong>(total)))
                           : QStringLiteral("正在载入 %1 行").arg(done);
        fraction_ = totalKnown && total > 0
                        ? std::min(1.0, static_cast<double>(rows) / static_cast<double>(total))
                        : 0.0;
        update();
    }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF4, 0xF4, 0xF4));
        p.fillRect(QRect(0, 0, static_cast<int>(width() * fraction_), height()),
                   QColor(0xB5, 0xBE, 0xD6));
        p.setPen(QColor(0xA9, 0xB3, 0xCD));
        p.drawLine(0, 0, width(), 0);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    double fraction_ = 0.0;
};

}  // namespace ruvaro::browser
