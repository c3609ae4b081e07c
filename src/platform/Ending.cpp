// The program's end from the top of the event loop.
#include "platform/Ending.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "platform/Dialog.h"

namespace ruvaro::platform {

namespace {

struct EndState {
    int depth = 0;  // modal runs open
    bool pending = false;
    bool terminating = false;
    EndKind kind = EndKind::Close;
    std::function<void()> end;
    QPointer<Dialog> window;
    QTimer* timer = nullptr;
};

EndState& State() {
    static EndState state;
    return state;
}

// True when the event loop running is the window's own: no modal run above
// it, no nested loop of Qt's (a menu, a drag) either.
bool AtTop(const Dialog& window) {
    const EndState& s = State();
    if (window.ModalDepth() == 0) return s.depth == 0;
    return window.ModalLoopRunning() && s.depth <= window.ModalDepth() &&
           QThread::currentThread()->loopLevel() <= window.ModalLoopLevel();
}

// Closes every box over the window with its cancel answer, the innermost
// first as far as Qt tells; popups too.
void CloseBoxes(const Dialog& window) {
    for (int round = 0; round < 16; ++round) {
        bool any = false;
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            any = true;
        }
        const QWidgetList all = QApplication::topLevelWidgets();
        for (QWidget* w : all) {
            if (w == &window || !w->isVisible() || w->windowModality() == Qt::NonModal) continue;
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
            any = true;
        }
        if (!any) return;
    }
}

void RunEnd() {
    EndState& s = State();
    if (s.timer != nullptr) s.timer->stop();
    s.pending = false;
    std::function<void()> end = std::move(s.end);
    s.end = nullptr;
    if (end) end();
}

// SIGTERM's socket pair: the handler only writes a byte.
int g_termPair[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_termPair[1], &byte, 1);
}

}  // namespace

void RequestEnd(Dialog& window, EndKind kind, std::function<void()> end) {
    EndState& s = State();
    if (kind == EndKind::Terminate) s.terminating = true;
    if (s.pending && s.kind == EndKind::Terminate && kind == EndKind::Close) return;
    s.kind = kind;
    s.end = std::move(end);
    s.window = &window;
    if (!s.pending && AtTop(window)) {
        // Only boxes answered through a callback can be open (a dialog opened
        // window-modal): they are closed, then the end runs at once.
        CloseBoxes(window);
        RunEnd();
        return;
    }
    s.pending = true;
    CloseBoxes(window);
    if (s.timer == nullptr) {
        s.timer = new QTimer(qApp);
        s.timer->setInterval(10);
        QObject::connect(s.timer, &QTimer::timeout, qApp, [] {
            EndState& st = State();
            if (!st.pending || st.window.isNull()) {
                st.timer->stop();
                return;
            }
            // A box that came up meanwhile from a caller going on is closed too.
            CloseBoxes(*st.window);
            if (AtTop(*st.window)) RunEnd();
        });
    }
    s.timer->start();
}

bool EndPending() {
    return State().pending;
}

bool Terminating() {
    return State().terminating;
}

bool BoxesRefused(const QObject* dialog) {
    const EndState& s = State();
    return (s.pending || s.terminating) && dialog != s.window.data();
}

int RunModal(QDialog& dialog) {
    if (BoxesRefused(&dialog)) {
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    detail::EnterModal();
    const int result = dialog.exec();
    detail::LeaveModal();
    return result;
}

void WatchTerminateSignal(QObject* context, std::function<void()> onTerminate) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_termPair) != 0) return;
    auto* notifier = new QSocketNotifier(g_termPair[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [onTerminate = std::move(onTerminate)] {
                         char byte = 0;
                         [[maybe_unused]] const ssize_t n = ::read(g_termPair[0], &byte, 1);
                         onTerminate();
                     });
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

namespace detail {
int EnterModal() {
    return ++State().depth;
}
void LeaveModal() {
    --State().depth;
}
}  // namespace detail

}  // namespace ruvaro::platform
