// The main window while a step of its tape is corrected: steps typed
// meanwhile are shown and wait in the session's queue, then are stored after
// the correction; the result box takes the corrected tape's result only while
// the window's sum is the one recalculated. Real window, real X key events, a
// real tape file and the real correction on its thread; message boxes are
// answered through the seam.
#include <sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "AppResources.h"
#include "XKeys.h"
#include "app/MyPelmV1Dlg.h"
#include "platform/MessageBox.h"
#include "session/Session.h"
#include "tape/Correction.h"

using namespace xkeys;
using ruvaro::app::CMyPelmV1Dlg;
using ruvaro::app::MainWindowSetup;
namespace platform = ruvaro::platform;
namespace R = ruvaro::res;

namespace {

// op|mdata|re of every step, in order.
QStringList Steps(const QString& dbPath) {
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT oP,mdata,re FROM MyData ORDER BY ID", -1, &st,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cells;
                for (int i = 0; i < 3; ++i) {
                    cells << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                }
                out << cells.join(QLatin1Char('|'));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

class StepHoldTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<CMyPelmV1Dlg> w_;

    QString Db() const { return dir_->filePath(QStringLiteral("MyPelmDb.db")); }
    QString Result() const { return w_->GetDlgItemText(R::IDC_RESULT); }
    QLineEdit* Entry() const { return w_->ItemAs<QLineEdit>(R::IDC_ENTRY); }

    void Start() {
        w_ = std::make_unique<CMyPelmV1Dlg>(MainWindowSetup{dir_->path(), QString()});
        QTimer::singleShot(0, []() {
            QWidget* prompt = QApplication::activeModalWidget();
            if (prompt != nullptr) {
                QTest::keyClick(prompt->focusWidget() ? prompt->focusWidget() : prompt,
                                Qt::Key_Return);
            }
        });
        w_->Create();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
    }

    // The correction of step id as the viewer asks for it, with a step typed
    // while it is written.
    void Correct(long long id, const char* entry) {
        const ruvaro::tape::ShownStep shown = ruvaro::tape::ReadStep(*w_->Tape(), id).Shown();
        bool done = false;
        int status = -1;
        QCOMPARE(w_->CorrectStep(id, shown, {false, '+', entry},
                                 [&](const ruvaro::tape::CorrectionOutcome& out) {
                                     done = true;
                                     status = static_cast<int>(out.status);
                                 }),
                 std::string());
        QVERIFY(w_->CorrectionRunning());
        TypeKeypad("400E");  // typed while the correction runs (or just after)
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(status, static_cast<int>(ruvaro::tape::CorrectionOutcome::Status::Done));
        QVERIFY(!w_->CorrectionRunning());
        QVERIFY(w_->Session().Empty());
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        platform::seam::Reset();
        platform::seam::Enable(true);
    }
    void cleanup() {
        if (w_ && w_->isVisible()) w_->close();
        w_.reset();
        QCOMPARE(platform::seam::PendingAnswers(), 0);
    }

    void runningSumTakesTheNewResultAndHeldStepsFollowIt() {
        Start();
        TypeKeypad("100E200E300E");  // fast mode: 1.00, 2.00, 3.00
        QCOMPARE(Result(), QStringLiteral("6"));
        Correct(1, "5");                           // taken as typed: 5
        QCOMPARE(Result(), QStringLiteral("14"));  // 5 + 2 + 3, then the held 4
        QCOMPARE(w_->Calculator().ResultScale(), 0);
        QCOMPARE(Steps(Db()),
                 (QStringList{QStringLiteral("+|5|5"), QStringLiteral("+|2.00|7"),
                              QStringLiteral("+|3.00|10"), QStringLiteral("+|4.00|14")}));
    }

    void clearedSumKeepsTheWindowsResult() {
        Start();
        TypeKeypad("100E200E300E");
        platform::seam::PushAnswer(platform::IDYES);
        w_->OnClearResult();
        QCOMPARE(Result(), QStringLiteral("0.00"));
        FocusAgain();
        Correct(1, "5");
        QCOMPARE(Result(), QStringLiteral("4"));
        QCOMPARE(Steps(Db()),
                 (QStringList{QStringLiteral("+|5|5"), QStringLiteral("+|2.00|7"),
                              QStringLiteral("+|3.00|10"), QStringLiteral("+|4.00|4")}));
    }

private:
    void FocusAgain() {
        w_->activateWindow();
        Entry()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    StepHoldTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StepHoldTest.moc"
