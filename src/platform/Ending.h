// The program's end, carried out from the top of the event loop.
//
// A close request or SIGTERM can arrive while a box is open (a message box,
// a dialog, the save or the print dialog), inside that box's own event loop.
// The end never runs there: every open box is first closed with its cancel
// answer, so that each caller resumes with "no" while everything it works on
// still exists, and the end runs once the boxes' loops have returned. Until
// it has run, a box asked for is answered with its cancel answer without
// showing; after SIGTERM nothing asks the user anything at all.
//
// Every modal run of the program goes through RunModal (Dialog::DoModal,
// message boxes, the save and print dialogs), which counts it.
#pragma once

#include <functional>

class QDialog;
class QObject;

namespace ruvaro::platform {

class Dialog;

enum class EndKind { Close, Terminate };

// Asks for the end of the program whose main window is window (its modal run
// is the event loop's top). When no box is open above it the end runs now;
// else the boxes are closed and the end runs from the top of the loop. A
// SIGTERM's end asked for while a close's waits takes its place; a close
// asked for while a SIGTERM's waits is dropped.
void RequestEnd(Dialog& window, EndKind kind, std::function<void()> end);
// True from a request until its end runs.
bool EndPending();
// True from a SIGTERM's request on.
bool Terminating();

// True while a box other than the ending window is not to be shown.
bool BoxesRefused(const QObject* dialog);

// Runs a dialog modally (QDialog::exec) as one counted modal run. While an
// end is pending, or after SIGTERM, a box is not shown: it is answered
// Rejected at once.
int RunModal(QDialog& dialog);

// SIGTERM reaches the event loop through a socket pair, and onTerminate runs
// there, in whatever loop is running (RequestEnd then takes over).
void WatchTerminateSignal(QObject* context, std::function<void()> onTerminate);

namespace detail {
// The count of modal runs open; Dialog::DoModal counts its own run with these.
int EnterModal();
void LeaveModal();
}  // namespace detail

}  // namespace ruvaro::platform
