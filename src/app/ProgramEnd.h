// The program's end in one place: a close request (the close box, Alt+F4,
// the window manager, a logout's close) and SIGTERM, each carried out from the
// top of the event loop once open boxes have closed (platform::RequestEnd);
// the last result line; the steps not on the tape, asked about on a close
// and written to a file (without a question on SIGTERM); then the viewer, the
// tape and the window.
#pragma once

#include <QString>
#include <functional>

namespace ruvaro::platform {
class Dialog;
}
namespace ruvaro::session {
class Session;
}

namespace ruvaro::app {

class ProgramEnd {
public:
    // What the end asks of the main window.
    struct Steps {
        // Before anything is asked or written: a correction being written
        // ends, a check is dropped, the last result line is queued.
        std::function<void()> prepare;
        // The user chose to stay (否 to the question).
        std::function<void()> stay;
        // The end itself: the viewer, the tape, the window's modal run.
        std::function<void()> finish;
    };
    ProgramEnd(platform::Dialog& window, Steps steps);

    // The session is there from the window's set-up on; before it (the
    // keep/clear prompt) SIGTERM ends the process at once: nothing was typed.
    void SetSession(session::Session* session) { session_ = session; }

    void Close();
    void Terminate();
    bool Ended() const { return ended_; }

private:
    void Run(bool terminating);
    // Leaves what is not on the tape where the next start finds it, or in a
    // file; what the user is told, "" when nothing waited.
    QString LeaveWaiting();

    platform::Dialog& window_;
    Steps steps_;
    session::Session* session_ = nullptr;
    bool ended_ = false;
};

}  // namespace ruvaro::app
