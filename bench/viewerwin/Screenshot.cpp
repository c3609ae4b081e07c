// Takes the picture of the viewer for the documentation: a short tape, kind
// "全", sorted descending, the right-click menu open.
//
//   scripts/with-display.sh build/<dir>/bin/viewer_screenshot docs/screenshot-viewer.png
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "browser/WebBrowser.h"
#include "platform/System.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

int main(int argc, char** argv) {
    using namespace ruvaro;
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QTemporaryDir dir;
    // The tape lives in a temporary directory, so the picture shows only the seven steps below,
    // and the file goes away when dir is destroyed at exit.
    tape::Tape tape(dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString());
    tape.Open();
    // Each step reads as operator, amount, its shown form and the running total after it: 1,100.00
    // times 3 gives the 3,300.00 that follows.
    tape.InsertStep('+', "123.45", "123.45", "123.45", 2);
    tape.InsertStep('+', "1000", "1,000.00", "1,123.45", 2);
    tape.InsertStep('-', "23.45", "23.45", "1,100.00", 2);
    tape.InsertStep('*', "3", "3", "3,300.00", 2);
    tape.InsertStep('+', "12345.67", "12,345.67", "15,645.67", 2);
    tape.InsertStep('-', "645.67", "645.67", "15,000.00", 2);
    tape.InsertStep('+', "0.5", "0.50", "15,000.50", 2);
    std::unique_ptr<viewer::ViewerHost> host(ruvaro_create_viewer(&tape, nullptr));
    host->Open();
    auto* win = dynamic_cast<viewer::CD_FindR*>(host->Window());
    if (!QTest::qWaitForWindowExposed(win)) return 1;
    QTest::qWait(300);
    win->KindList()->setCurrentIndex(win->KindList()->findText(QStringLiteral("全")));
    // The spy is made before the click, so a pageLoaded emitted right after it is still caught.
    QSignalSpy loaded(win->Browser(), &browser::CWebBrowser2::pageLoaded);
    win->ItemAs<QPushButton>(viewer::IDC_SORTDESC)->click();
    // The loop waits on the generations rather than on one signal, so the load of an earlier page
    // cannot end it; each wait gives up after 30 s and the check runs again.
    while (win->Browser()->LoadedGeneration() != win->Browser()->PageGeneration())
        loaded.wait(30000);
    // Mouse events go to the view's focus proxy when it has one, and to the view itself otherwise.
    QWidget* input = win->Browser()->focusProxy() ? win->Browser()->focusProxy() : win->Browser();
    const QPoint at(200, 140);
    QTest::mouseMove(input, at);
    QTest::mousePress(input, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(input, Qt::RightButton, Qt::NoModifier, at);
    // Leaves 800 ms for the menu to appear before the window is grabbed.
    QTest::qWait(800);
    // The exit code is 0 only when the grabbed picture is saved to the path in argv[1].
    return win->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
