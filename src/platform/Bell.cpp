#include "platform/Bell.h"

#include <QApplication>
#include <QFile>

namespace ruvaro::platform {

namespace {
int g_bells = 0;
}  // namespace

void Bell() {
    ++g_bells;
    QApplication::beep();
    const QByteArray log = qgetenv("RUVARO_BELL_LOG");
    if (!log.isEmpty()) {
        QFile file(QFile::decodeName(log));
        if (file.open(QIODevice::Append)) file.write("bell\n");
    }
}

namespace seam {
int BellsRung() {
    return g_bells;
}
void ResetBells() {
    g_bells = 0;
}
}  // namespace seam

}  // namespace ruvaro::platform
