// The process's set-up around QApplication: heaps, backend, drawing.
#include "platform/ProcessSetUp.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QOpenGLContext>

// Qt's setter of the global share context (exported by Qt GUI, declared in
// its private headers only).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace ruvaro::platform {

void KeepHeapsFew() {
    ::mallopt(M_ARENA_MAX, 2);
}

namespace {
bool g_softwareDrawing = false;
}

void PreferSoftwareDrawing() {
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        return;
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    g_softwareDrawing = true;
}

void SettleSoftwareDrawing() {
    if (!g_softwareDrawing) return;
    g_softwareDrawing = false;
    // The X11 backend reads the setting at its first OpenGL question (this
    // one: a context that cannot be made, said quietly) and keeps the answer.
    {
        const QtMessageHandler said =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        QOpenGLContext probe;
        probe.create();
        qInstallMessageHandler(said);
    }
    qunsetenv("QT_XCB_GL_INTEGRATION");
    // Qt WebEngine, loaded with the viewer, wants a shared context to ask for
    // its format even when it draws without OpenGL.
    SetSharedOpenGLContext(false);
}

bool SetSharedOpenGLContext(bool create) {
    if (QOpenGLContext::globalShareContext() != nullptr) return true;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    // One that is never created loads no driver.
    if (create && !context->create()) {
        delete context;
        return false;
    }
    qt_gl_set_global_share_context(context);
    return true;
}

void PreferX11Backend() {
    if (!qgetenv("QT_QPA_PLATFORM").isEmpty()) return;
    if (!qgetenv("WAYLAND_DISPLAY").isEmpty() && !qgetenv("DISPLAY").isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

}  // namespace ruvaro::platform
