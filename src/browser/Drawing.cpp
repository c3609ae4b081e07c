#include "browser/Drawing.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

// Qt's setter of the global share context (exported by Qt GUI, declared in
// its private headers only).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace ruvaro::browser {

void PrepareDrawing() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    const bool software = qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND");
    if (software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (QOpenGLContext::globalShareContext() != nullptr) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    // Qt WebEngine asks the shared context for its format even when it draws
    // without OpenGL; one that is never created loads no driver.
    if (!software && !context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

}  // namespace ruvaro::browser
