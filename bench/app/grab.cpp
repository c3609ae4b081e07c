// Saves a rectangle of the X screen as a PNG: ruvaro_grab X Y W H FILE
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 6) return 2;
    const QStringList a = QCoreApplication::arguments();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, a[1].toInt(), a[2].toInt(),
                                                                      a[3].toInt(), a[4].toInt());
    return shot.save(a[5], "PNG") ? 0 : 1;
}
