// Icon 128: a small adding machine with its paper tape, drawn in 16 colours.
#include <QPainter>
#include <QPixmap>

#include "AppResources.h"

namespace ruvaro::res {
namespace {

QPixmap Draw(int side) {
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const double u = side / 16.0;  // one cell of the 16x16 design
    // The paper tape rising from the top.
    p.fillRect(QRectF(4 * u, 0, 8 * u, 7 * u), QColor(255, 255, 255));
    p.setPen(QPen(QColor(128, 128, 128), std::max(1.0, u * 0.5)));
    p.drawRect(QRectF(4 * u, 0, 8 * u, 7 * u));
    p.setPen(QPen(QColor(0, 0, 128), std::max(1.0, u * 0.6)));
    p.drawLine(QPointF(6 * u, 2 * u), QPointF(10 * u, 2 * u));
    p.drawLine(QPointF(6 * u, 4 * u), QPointF(10 * u, 4 * u));
    // The body.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 128));
    p.drawRect(QRectF(1 * u, 6 * u, 14 * u, 10 * u));
    // Keys: a 3x2 grid and a red "+" key.
    p.setBrush(QColor(192, 192, 192));
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            p.drawRect(QRectF((2.5 + col * 3) * u, (8 + row * 3.5) * u, 2 * u, 2.5 * u));
        }
    }
    p.setBrush(QColor(255, 0, 0));
    p.drawRect(QRectF(11.5 * u, 8 * u, 2.5 * u, 6 * u));
    p.setPen(QPen(QColor(255, 255, 255), std::max(1.0, u * 0.6)));
    p.drawLine(QPointF(12.75 * u, 9.75 * u), QPointF(12.75 * u, 12.25 * u));
    p.drawLine(QPointF(12 * u, 11 * u), QPointF(13.5 * u, 11 * u));
    return pm;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    icon.addPixmap(Draw(32));
    icon.addPixmap(Draw(16));
    return icon;
}

}  // namespace ruvaro::res
