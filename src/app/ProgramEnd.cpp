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
    if (!session_->Empty()) {
        if (!terminating) {
            const QString question = QString::fromUtf8(text::kUnwrittenQuestion)
                                         .arg(session_->QueuedSteps())
                                         .arg(QString::fromStdString(session_->Reason()));
            if (platform::AppMessageBox(question, platform::Buttons::YesNo, platform::Icon::Warning,
                                        &window_, platform::IDNO) != platform::IDYES) {
                steps_.stay();
                return;
            }
        }
        const QString file = WriteUnwritten();
        const QString said = file.isEmpty() ? QString::fromUtf8(text::kUnwrittenLost)
                                            : QString::fromUtf8(text::kUnwrittenSaved).arg(file);
        if (terminating) {
            std::fprintf(stderr, "%s\n", said.toLocal8Bit().constData());
        } else {
            platform::AppMessageBox(said, platform::Buttons::Ok, platform::Icon::Warning, &window_);
        }
    }
    ended_ = true;
    steps_.finish();
}

// The first writable of: the program's data folder ($XDG_DATA_HOME/ruvaro),
// the home folder, /tmp.
QString ProgramEnd::WriteUnwritten() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    std::vector<std::string> dirs;
    if (!dataHome.isEmpty())
        dirs.push_back(QFile::encodeName(dataHome + QStringLiteral("/ruvaro")).toStdString());
    dirs.push_back(QFile::encodeName(QDir::homePath()).toStdString());
    dirs.push_back("/tmp");
    return QFile::decodeName(QByteArray::fromStdString(session_->WriteUnwrittenFile(dirs)));
}

}  // namespace ruvaro::app
