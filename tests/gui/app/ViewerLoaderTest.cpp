// The viewer module loaded as the program loads it: through its versioned
// interface, from the places the loader looks in, and refused when the file is
// not a viewer module of this version.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "platform/System.h"
#include "tape/Tape.h"
#include "viewer/ViewerLoader.h"

using ruvaro::viewer::MainWindowLink;
using ruvaro::viewer::ViewerHost;
using ruvaro::viewer::ViewerLoader;

class ViewerLoaderTest : public QObject {
    Q_OBJECT
private slots:
    void standardPlacesFindTheBuiltModule() {
        ViewerLoader loader;
        const QStringList candidates = loader.Candidates();
        QCOMPARE(candidates.size(), 2);
        QCOMPARE(candidates.front(),
                 ruvaro::platform::ExecutableDir() + QStringLiteral("/libruvaro_viewer.so"));
        // The installed place lies in a private library folder, relative to the program.
        QVERIFY(candidates.back().endsWith(QStringLiteral("/ruvaro/libruvaro_viewer.so")));
        QCOMPARE(loader.ModulePath(), candidates.front());
    }

    void moduleMakesAWorkingViewer() {
        QTemporaryDir dir;
        ruvaro::tape::Tape tape(
            QFile::encodeName(dir.filePath(QStringLiteral("MyPelmDb.db"))).toStdString());
        tape.StartUp(true, [] { return false; });
        tape.Open();
        ViewerLoader loader;
        // A main window that corrects nothing: enough for a viewer to open.
        struct Link : MainWindowLink {
            std::string CorrectStep(long long, const ruvaro::tape::ShownStep&,
                                    const ruvaro::calc::StepChange&, CorrectionDone) override {
                return "no";
            }
            bool CorrectionRunning() const override { return false; }
            int TapeGeneration() const override { return 0; }
            bool FastMode() const override { return true; }
        } link;
        std::unique_ptr<ViewerHost> host(loader.CreateViewer(&tape, &link));
        QVERIFY2(host != nullptr, qPrintable(loader.ErrorString()));
        QCOMPARE(host->Window(), nullptr);
        host->Open();
        QVERIFY(host->Window() != nullptr);
        QCOMPARE(host->Window()->windowTitle(), QStringLiteral("查  找"));
        QVERIFY(QTest::qWaitForWindowExposed(host->Window()));
        // The view draws in software: no OpenGL driver came into the program
        // for it (it would take some 80 MB).
        QTest::qWait(1000);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char* driver : {"_dri.so", "libGLX_mesa", "libEGL_mesa", "libLLVM"})
            QVERIFY2(!mapped.contains(driver), driver);
        // A second viewer from the same loaded module.
        std::unique_ptr<ViewerHost> other(loader.CreateViewer(&tape, nullptr));
        QVERIFY(other != nullptr);
        host->DestroyWindow();
        QCOMPARE(host->Window(), nullptr);
        tape.Close();
    }

    void filesThatAreNotThisModuleAreRefused_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("not a plugin")
            << ruvaro::platform::ExecutableDir() + QStringLiteral("/libruvaro_platform.so")
            << QString();
        QTest::newRow("older interface")
            << QString::fromUtf8(RUVARO_TEST_OTHER_MODULE) << QStringLiteral("ViewerModule/0.9");
    }
    void filesThatAreNotThisModuleAreRefused() {
        QFETCH(QString, source);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (!source.isEmpty()) {
            QVERIFY(QFile::copy(source, dir.filePath(QStringLiteral("libruvaro_viewer.so"))));
        }
        ViewerLoader loader(dir.path());
        QCOMPARE(loader.Candidates(),
                 QStringList{dir.filePath(QStringLiteral("libruvaro_viewer.so"))});
        QCOMPARE(loader.CreateViewer(nullptr, nullptr), nullptr);
        QVERIFY(!loader.ErrorString().isEmpty());
        if (!reason.isEmpty())
            QVERIFY2(loader.ErrorString().contains(reason), qPrintable(loader.ErrorString()));
    }
};

int main(int argc, char** argv) {
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    ViewerLoaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ViewerLoaderTest.moc"
