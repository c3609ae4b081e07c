#include "browser/Drawing.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include "platform/ProcessSetUp.h"

namespace ruvaro::browser {

void PrepareDrawing() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    const bool software = qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND");
    if (software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Qt WebEngine asks the shared context for its format even when it draws
    // without OpenGL; a backend of the user's own choice gets a real one.
    platform::SetSharedOpenGLContext(!software);
}

}  // namespace ruvaro::browser
