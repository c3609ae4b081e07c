// Start-up: Qt set-up, the single-instance guard, then the main window as a
// modal run.
#include "app/MyPelmV1.h"

#include <QApplication>

#include "app/MyPelmV1Dlg.h"
#include "platform/Ending.h"
#include "platform/MessageBox.h"
#include "platform/System.h"

namespace ruvaro::app {

int CMyPelmV1App::Run(int argc, char** argv) {
    platform::KeepHeapsFew();
    platform::PreferX11Backend();
    // No OpenGL here: the viewer's web view draws in software (browser/Drawing.h).
    platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    platform::SettleSoftwareDrawing();
    QApplication::setQuitOnLastWindowClosed(false);
    // Icons are set once the prompt has been answered: making them loads
    // image plugins, which the first window need not wait for.

    // One copy per user. A second copy says so and ends before touching the
    // tape; the lock is held until this function returns.
    platform::SingleInstance guard(QString::fromUtf8(kLockName));
    if (guard.Acquire() == platform::SingleInstance::State::AlreadyRunning) {
        platform::AppMessageBox(QString::fromUtf8(text::kAlreadyRunning), platform::Buttons::Ok,
                                platform::Icon::Warning);
        return 0;
    }

    CMyPelmV1Dlg dialog;
    // SIGTERM: steps not yet on the tape go to a file, without a question,
    // and the window closes as usual (the last result line is saved).
    platform::WatchTerminateSignal(&dialog, [&dialog] { dialog.Terminate(); });
    dialog.DoModal();
    return 0;
}

}  // namespace ruvaro::app
