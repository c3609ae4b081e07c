// Start-up: Qt set-up, the single-instance guard, then the main window as a
// modal run.
#include "app/MyPelmV1.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>

#include "app/MyPelmV1Dlg.h"
#include "platform/MessageBox.h"
#include "platform/System.h"

namespace ruvaro::app {

namespace {

// SIGTERM reaches the event loop through a socket pair: the handler only writes a byte.
int g_termPair[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_termPair[1], &byte, 1);
}

}  // namespace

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
    std::unique_ptr<QSocketNotifier> terminate;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_termPair) == 0) {
        terminate = std::make_unique<QSocketNotifier>(g_termPair[0], QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, &dialog, [&dialog] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(g_termPair[0], &byte, 1);
            dialog.Terminate();
        });
        struct sigaction action {};
        action.sa_handler = OnTerminateSignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    dialog.DoModal();
    return 0;
}

}  // namespace ruvaro::app
