// The program's end.
#include "app/ProgramEnd.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/MyPelmV1Dlg.h"
#include "platform/Dialog.h"
#include "platform/Ending.h"
#include "platform/MessageBox.h"
#include "session/Session.h"

namespace ruvaro::app {

ProgramEnd::ProgramEnd(platform::Dialog& window, Steps steps)
    : window_(window), steps_(std::move(steps)) {}

void ProgramEnd::Close() {
    platform::RequestEnd(window_, platform::EndKind::Close, [this] { Run(false); });
}

void ProgramEnd::Terminate() {
    if (session_ == nullptr) std::_Exit(128 + SIGTERM);
    platform::RequestEnd(window_, platform::EndKind::Terminate, [this] { Run(true); });
}

void ProgramEnd::Run(bool terminating) {
    if (ended_) return;
    steps_.prepare();
    // The session words what waits and where it goes.
    const QString question = QString::fromStdString(session_->CloseQuestion());
    if (!question.isEmpty()) {
        if (!terminating &&
            platform::AppMessageBox(question, platform::Buttons::YesNo, platform::Icon::Warning,
                                    &window_, platform::IDNO) != platform::IDYES) {
            steps_.stay();
            return;
        }
        // What waited may have been written while the question stood.
        const QString told = LeaveWaiting();
        if (told.isEmpty()) {
        } else if (terminating) {
            std::fprintf(stderr, "%s\n", told.toLocal8Bit().constData());
        } else {
            platform::AppMessageBox(told, platform::Buttons::Ok, platform::Icon::Warning, &window_);
        }
    }
    ended_ = true;
    steps_.finish();
}

// What waits stays in the record beside the tape; what the record cannot
// take goes to a file in the first writable of: the program's data folder
// ($XDG_DATA_HOME/ruvaro), the home folder, /tmp. Says where, "" when nothing waits.
QString ProgramEnd::LeaveWaiting() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    std::vector<std::string> dirs;
    if (!dataHome.isEmpty())
        dirs.push_back(QFile::encodeName(dataHome + QStringLiteral("/ruvaro")).toStdString());
    dirs.push_back(QFile::encodeName(QDir::homePath()).toStdString());
    dirs.push_back("/tmp");
    return QString::fromStdString(session_->Quit(dirs));
}

}  // namespace ruvaro::app
