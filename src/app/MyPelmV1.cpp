// Start-up: Qt set-up, then the main window as a modal run.
#include "app/MyPelmV1.h"

#include <QApplication>

#include "app/MyPelmV1Dlg.h"
#include "platform/System.h"

namespace ruvaro::app {

int CMyPelmV1App::Run(int argc, char** argv) {
    platform::PreferX11Backend();
    // The viewer module's web view needs a shared OpenGL context. Creating it
    // here would load the OpenGL driver at every start (about 55 MB); the main
    // window creates it the first time the viewer is opened instead.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Icons are set once the prompt has been answered: making them loads
    // image plugins, which the first window need not wait for.

    CMyPelmV1Dlg dialog;
    dialog.DoModal();
    return 0;
}

}  // namespace ruvaro::app
