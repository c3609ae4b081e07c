// The viewer as a working window: enlarged by the user through the window
// manager (real X pointer events and requests from xdotool), and export names
// that do what was typed. A real tape file, the real view and real export
// files; only the save dialog and the message boxes are answered by the seam.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "codec/Gbk.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using viewer::CD_FindR;
namespace seam = platform::seam;

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Runs xdotool with the arguments; true when it ran and succeeded.
bool Xdo(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(20000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits (events running) until the condition holds; false when it never did.
bool Until(const std::function<bool()>& condition, int patienceMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > patienceMs) return false;
        QTest::qWait(20);
    }
    return true;
}

class ViewerToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The save dialog's first folder is the home folder: a private one.
        oldHome = qgetenv("HOME");
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("home/sub")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("other")));
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
        tape =
            std::make_unique<tape::Tape>(dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString());
        ASSERT_TRUE(tape->Open());
        ASSERT_TRUE(tape->InsertStep('+', "12", "12.00", "12.00", 2));
        ASSERT_TRUE(tape->InsertStep('+', "1000", "1,000.00", "1,012.00", 2));
        seam::Enable(true);
        seam::Reset();
        seam::SetFailureHandler(
            [](const QString& what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
        viewer::g_strFinal.clear();
        host.reset(ruvaro_create_viewer(tape.get(), nullptr));
        host->Open();
        win = dynamic_cast<CD_FindR*>(host->Window());
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        ASSERT_TRUE(
            test::WaitFor(*win->Browser(), QStringLiteral("location.href==='about:blank'")));
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    }
    void TearDown() override {
        host.reset();
        qputenv("HOME", oldHome);
        EXPECT_EQ(seam::PendingAnswers(), 0);
        EXPECT_EQ(seam::PendingFileNames(), 0);
        seam::Reset();
    }

    QPushButton* Button(int id) { return win->ItemAs<QPushButton>(id); }
    void ShowAll() {
        win->KindList()->setCurrentIndex(win->KindList()->findText(U("全")));
        browser::CWebBrowser2* b = win->Browser();
        QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(Button(viewer::IDC_SORTNONE), Qt::LeftButton);
        while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(60000));
    }
    QString Path(const QString& relative) const { return dir.filePath(relative); }
    // Every file under the test's folder but the tape's and the caches the
    // toolkit keeps in the home folder (home/.cache), relative to it.
    QStringList Files() const {
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = QDir(dir.path()).relativeFilePath(it.next());
            if (f.startsWith(QLatin1String("MyPelmDb.db"))) continue;
            if (f.startsWith(QLatin1String("home/.cache/"))) continue;
            files << f;
        }
        files.sort();
        return files;
    }
    QByteArray Read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // The export button with what the user types into the save dialog.
    void Export(const QString& typed, int type) {
        win->KindList()->setCurrentIndex(win->KindList()->findText(U("全")));
        seam::PushFileName(typed, type);
        QTest::mouseClick(Button(viewer::IDC_EXPORTDATA), Qt::LeftButton);
    }
    // Waits until a PDF being made is on disk.
    bool PdfDone(const QString& path) {
        return Until([&] { return QFile::exists(path) && !win->PrintBusy(); }, 120000);
    }

    QTemporaryDir dir;
    QByteArray oldHome;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
};

// ------------------------------------------------------------------ size

// How the user enlarges the window.
enum class Enlarge { BorderDrag, ResizeRequest, Maximise };

void PrintTo(Enlarge e, std::ostream* os) {
    *os << (e == Enlarge::BorderDrag      ? "BorderDrag"
            : e == Enlarge::ResizeRequest ? "ResizeRequest"
                                          : "Maximise");
}

class ViewerSize : public ViewerToolTest, public ::testing::WithParamInterface<Enlarge> {
protected:
    // The place of every control at the template's size.
    void Remember() {
        least = win->size();
        for (QWidget* w : win->Controls()) before.push_back(w->geometry());
    }
    // The view takes all the room gained; every other control keeps its size
    // and its distance from the bottom, in the template's order.
    void ExpectLaidOut(const char* when) {
        SCOPED_TRACE(when);
        const int dw = win->width() - least.width();
        const int dh = win->height() - least.height();
        const auto& controls = win->Controls();
        ASSERT_EQ(controls.size(), before.size());
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const QRect was = before[i];
            const QRect now = controls[i]->geometry();
            if (controls[i] == win->Browser()) {
                EXPECT_EQ(now, QRect(was.topLeft(), was.size() + QSize(dw, dh)));
            } else {
                EXPECT_EQ(now, was.translated(0, dh)) << "control " << i;
            }
        }
        // The page inside the view has the view's size.
        const QSize view = win->Browser()->size();
        EXPECT_TRUE(Until([&] {
            return test::Eval(*win->Browser(),
                              QStringLiteral("window.innerWidth+'x'+window.innerHeight"))
                       .toString() == QStringLiteral("%1x%2").arg(view.width()).arg(view.height());
        })) << "page viewport for a view of "
            << view.width() << "x" << view.height();
    }
    QString Wid() const { return QString::number(win->winId()); }
    // A double-click on the title bar: the window manager's maximise toggle.
    bool DoubleClickTitle() {
        const QRect frame = win->frameGeometry();
        const QRect inner = win->geometry();
        const int x = frame.x() + frame.width() / 2;
        const int y = frame.y() + (inner.y() - frame.y()) / 2;
        return Xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("1")});
    }

    QSize least;
    std::vector<QRect> before;
};

TEST_P(ViewerSize, ViewTakesTheRoomAndTheRowsStayAtTheBottom) {
    ShowAll();
    Remember();
    EXPECT_EQ(win->minimumSize(), least);
    const QPoint where = win->pos();
    const QSize gain(230, 170);
    switch (GetParam()) {
        case Enlarge::BorderDrag: {
            // Press on the frame's bottom-right corner and pull.
            const QRect frame = win->frameGeometry();
            const QPoint corner = frame.bottomRight() - QPoint(1, 1);
            ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QString::number(corner.x()),
                             QString::number(corner.y()), QStringLiteral("mousedown"),
                             QStringLiteral("1")}));
            for (int step = 1; step <= 10; ++step) {
                ASSERT_TRUE(Xdo({QStringLiteral("mousemove"),
                                 QString::number(corner.x() + gain.width() * step / 10),
                                 QString::number(corner.y() + gain.height() * step / 10)}));
            }
            ASSERT_TRUE(Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
            ASSERT_TRUE(Until([&] { return win->size() == least + gain; }))
                << "size " << win->width() << "x" << win->height();
            break;
        }
        case Enlarge::ResizeRequest:
            ASSERT_TRUE(Xdo({QStringLiteral("windowsize"), Wid(),
                             QString::number(least.width() + gain.width()),
                             QString::number(least.height() + gain.height())}));
            ASSERT_TRUE(Until([&] { return win->size() == least + gain; }))
                << "size " << win->width() << "x" << win->height();
            break;
        case Enlarge::Maximise: {
            ASSERT_TRUE(DoubleClickTitle());
            const QRect area = win->screen()->availableGeometry();
            ASSERT_TRUE(Until([&] {
                return win->isMaximized() && win->frameGeometry().width() >= area.width() - 2;
            })) << "frame "
                << win->frameGeometry().width() << " in " << area.width();
            EXPECT_GT(win->height(), least.height() + 300);
            break;
        }
    }
    ExpectLaidOut("enlarged");

    // Leave and open again: the same size.
    const QSize enlarged = win->size();
    QTest::mouseClick(Button(viewer::IDC_LEAVE), Qt::LeftButton);
    ASSERT_FALSE(win->isVisible());
    host->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    EXPECT_TRUE(Until([&] { return win->size() == enlarged; }))
        << "reopened at " << win->width() << "x" << win->height();
    ExpectLaidOut("reopened");

    // Back to the template's size: everything where it was.
    if (GetParam() == Enlarge::Maximise) {
        ASSERT_TRUE(DoubleClickTitle());
        ASSERT_TRUE(Until([&] { return !win->isMaximized() && win->size() == least; }))
            << "restored to " << win->width() << "x" << win->height();
        // Where it was, give or take the frame's border: the window manager
        // may report the frame of the maximised window (no border) or of the
        // normal one first.
        EXPECT_NEAR(win->pos().x(), where.x(), 2);
        EXPECT_NEAR(win->pos().y(), where.y(), 2);
    } else {
        ASSERT_TRUE(Xdo({QStringLiteral("windowsize"), Wid(), QString::number(least.width()),
                         QString::number(least.height())}));
        ASSERT_TRUE(Until([&] { return win->size() == least; }));
    }
    ExpectLaidOut("back at the template's size");
}

INSTANTIATE_TEST_SUITE_P(Viewer, ViewerSize,
                         ::testing::Values(Enlarge::BorderDrag, Enlarge::ResizeRequest,
                                           Enlarge::Maximise));

TEST_F(ViewerToolTest, TemplateSizeIsTheLeast) {
    const QSize least = win->size();
    EXPECT_EQ(win->minimumSize(), least);
    // Asked to shrink, the window manager keeps the least size; the
    // controls stay where the template puts them.
    const QRect slider = win->Slider()->geometry();
    ASSERT_TRUE(Xdo({QStringLiteral("windowsize"), QString::number(win->winId()),
                     QStringLiteral("120"), QStringLiteral("90")}));
    // A request that changes nothing brings no event: ask for a real change
    // after it and wait for that, so the first has been handled.
    ASSERT_TRUE(Xdo({QStringLiteral("windowsize"), QString::number(win->winId()),
                     QString::number(least.width() + 1), QString::number(least.height())}));
    ASSERT_TRUE(Until([&] { return win->width() == least.width() + 1; }));
    EXPECT_EQ(win->height(), least.height());
    EXPECT_EQ(win->Slider()->geometry(), slider);
    // The view and the count line under it fill the template's place.
    EXPECT_EQ(win->Browser()->height() + win->CountLine()->height(), win->DluToPixelsY(150));
}

// ------------------------------------------------------------------ export names

struct NameCase {
    const char* name;
    const char* typed;  // "@" stands for the test's folder
    int type;           // chosen in the list: html, csv, txt, pdf
    const char* file;   // written, relative to the test's folder; "" for none
    char kind;          // 'h' page, 'c' comma-separated, 'p' PDF
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportName : public ViewerToolTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ExportName, WritesWhatWasTyped) {
    const NameCase& c = GetParam();
    if (c.kind == 'p') ShowAll();
    QString typed = U(c.typed);
    typed.replace(QLatin1Char('@'), dir.path());
    Export(typed, c.type);
    ASSERT_EQ(seam::SaveLog().size(), 1u);
    // The first dialog of the run: the home folder, an empty name.
    EXPECT_EQ(seam::SaveLog()[0].folder, Path(QStringLiteral("home")));
    EXPECT_EQ(seam::SaveLog()[0].defaultName, QString());
    if (*c.file == '\0') {
        EXPECT_EQ(Files(), QStringList());
        EXPECT_EQ(win->windowTitle(), U("查  找"));
        return;
    }
    const QString path = Path(U(c.file));
    if (c.kind == 'p') {
        ASSERT_TRUE(PdfDone(path));
    }
    EXPECT_EQ(Files(), QStringList(U(c.file)));
    EXPECT_EQ(win->windowTitle(), U("保存到：") + path);
    const QByteArray bytes = Read(path);
    switch (c.kind) {
        case 'h':
            EXPECT_TRUE(bytes.startsWith("<html><head><style")) << bytes.left(40).toStdString();
            break;
        case 'c':
            EXPECT_TRUE(bytes.startsWith(
                QByteArray::fromStdString(codec::Utf8ToGbk("序号,操作,数据,每一步结果\r\n1,+,"))))
                << bytes.left(40).toStdString();
            break;
        case 'p':
            EXPECT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(10).toStdString();
            break;
    }
}

// Types: 0 web page, 1 data file (.csv), 2 text file (.txt), 3 PDF.
INSTANTIATE_TEST_SUITE_P(
    Viewer, ExportName,
    ::testing::Values(
        NameCase{"LeadingSpace", " abc", 0, "home/abc.html", 'h'},
        NameCase{"TrailingSpace", "abc ", 1, "home/abc.csv", 'c'},
        NameCase{"FullWidthSpaces", "\u3000abc.txt\u3000", 0, "home/abc.txt", 'c'},
        NameCase{"SpacesAroundANameInAFolder", "sub/ inner.csv ", 0, "home/sub/inner.csv", 'c'},
        NameCase{"OnlySpaces", "   ", 1, "", 'c'},
        NameCase{"AbsolutePath", "@/other/abs.csv", 0, "other/abs.csv", 'c'},
        NameCase{"AbsolutePathAfterASpace", " @/other/abs.html", 1, "other/abs.html", 'h'},
        NameCase{"AbsolutePathWithoutExtension", "@/other/plain", 2, "other/plain.txt", 'c'},
        NameCase{"HomeFolderSign", "~/tilde", 1, "home/tilde.csv", 'c'},
        NameCase{"TrailingDot", "dot.", 1, "home/dot.csv", 'c'},
        NameCase{"HtmlLower", "e.html", 2, "home/e.html", 'h'},
        NameCase{"HtmlUpper", "e.HTML", 1, "home/e.HTML", 'h'},
        NameCase{"HtmlMixed", "e.Html", 3, "home/e.Html", 'h'},
        NameCase{"HtmLower", "e.htm", 1, "home/e.htm", 'h'},
        NameCase{"HtmUpper", "e.HTM", 2, "home/e.HTM", 'h'},
        NameCase{"CsvLower", "e.csv", 0, "home/e.csv", 'c'},
        NameCase{"CsvUpper", "e.CSV", 0, "home/e.CSV", 'c'},
        NameCase{"CsvMixed", "e.Csv", 3, "home/e.Csv", 'c'},
        NameCase{"TxtLower", "e.txt", 0, "home/e.txt", 'c'},
        NameCase{"TxtUpper", "e.TXT", 3, "home/e.TXT", 'c'},
        NameCase{"TxtMixed", "e.tXt", 0, "home/e.tXt", 'c'},
        NameCase{"PdfLower", "e.pdf", 0, "home/e.pdf", 'p'},
        NameCase{"PdfUpper", "e.PDF", 1, "home/e.PDF", 'p'},
        NameCase{"PdfMixed", "e.Pdf", 2, "home/e.Pdf", 'p'},
        // Another extension stays, and the file holds the type chosen.
        NameCase{"OtherExtensionAsPage", "e.dat", 0, "home/e.dat", 'h'},
        NameCase{"OtherExtensionAsData", "e.dat", 1, "home/e.dat", 'c'}),
    [](const auto& p) { return std::string(p.param.name); });

// The dialog opens in the folder of the last export of the run, which is also
// where a bare name goes; a failed export does not move it.
TEST_F(ViewerToolTest, SaveDialogOpensWhereTheLastExportWent) {
    auto lastFolder = [] { return seam::SaveLog().back().folder; };
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("b")));

    Export(Path(QStringLiteral("a/one.csv")), 1);
    EXPECT_EQ(lastFolder(), Path(QStringLiteral("home")));
    ASSERT_EQ(win->windowTitle(), U("保存到：") + Path(QStringLiteral("a/one.csv")));

    Export(QStringLiteral("two"), 1);
    EXPECT_EQ(lastFolder(), Path(QStringLiteral("a")));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("a/two.csv"))));

    // Refused: the folder does not exist. The next dialog opens in a/ still.
    seam::PushAnswer(platform::IDOK);
    Export(Path(QStringLiteral("missing/x.csv")), 1);
    ASSERT_EQ(seam::Log().size(), 1u);
    ShowAll();
    Export(Path(QStringLiteral("b/three.pdf")), 0);
    EXPECT_EQ(lastFolder(), Path(QStringLiteral("a")));
    ASSERT_TRUE(PdfDone(Path(QStringLiteral("b/three.pdf"))));

    // Kept while the window is hidden.
    QTest::mouseClick(Button(viewer::IDC_LEAVE), Qt::LeftButton);
    host->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    Export(QString(), 0);  // cancelled
    EXPECT_EQ(lastFolder(), Path(QStringLiteral("b")));
    EXPECT_EQ(win->windowTitle(), U("保存到：") + Path(QStringLiteral("b/three.pdf")));

    // A folder gone since: the home folder again.
    ASSERT_TRUE(QDir(Path(QStringLiteral("b"))).removeRecursively());
    Export(QString(), 0);
    EXPECT_EQ(lastFolder(), Path(QStringLiteral("home")));
    EXPECT_EQ(seam::SaveLog().size(), 6u);
}

}  // namespace
}  // namespace ruvaro
