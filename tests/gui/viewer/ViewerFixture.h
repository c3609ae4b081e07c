// Set-up shared by the tests that open the real viewer window over a real
// tape file: the file in a temporary folder, the window shown and active.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"

namespace ruvaro::test {

inline QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The tape MyPelmDb.db in dir, opened; its path into path.
inline void OpenTape(const QTemporaryDir& dir, std::string& path,
                     std::unique_ptr<tape::Tape>& tape) {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
    tape = std::make_unique<tape::Tape>(path);
    ASSERT_TRUE(tape->Open());
}

// The viewer's window over the tape, through the module's factory, shown and
// active; win is null when the module gave no window.
inline void OpenViewer(tape::Tape* tape, viewer::MainWindowLink* link,
                       std::unique_ptr<viewer::ViewerHost>& host, viewer::CD_FindR*& win) {
    host.reset(ruvaro_create_viewer(tape, link));
    host->Open();
    win = dynamic_cast<viewer::CD_FindR*>(host->Window());
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win));
}

}  // namespace ruvaro::test
