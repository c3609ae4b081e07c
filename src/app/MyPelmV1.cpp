// Start-up: Qt set-up, the program's icon, then the main window as a modal run.
#include "app/MyPelmV1.h"

#include <QApplication>

#include "AppResources.h"
#include "app/MyPelmV1Dlg.h"
#include "platform/Dialog.h"
#include "platform/System.h"

namespace ruvaro::app {

int CMyPelmV1App::Run(int argc, char** argv) {
    platform::PreferX11Backend();
    // The viewer module creates a web view later; that needs shared contexts
    // from the start.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetProgramIcon(res::ProgramIcon());
    QApplication::setWindowIcon(res::ProgramIcon());

    CMyPelmV1Dlg dialog;
    dialog.DoModal();
    return 0;
}

}  // namespace ruvaro::app
