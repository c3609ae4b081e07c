// The main window over tape files it cannot use, and text that tries to reach
// SQL by other roads than the keys. Real widgets, real SQLite files in a
// temporary folder, key events as X delivers them; only message boxes are
// answered through the seam.
//
// For every bad file: the window starts, says so once, leaves the file
// exactly as it was, and goes on computing.
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "AppResources.h"
#include "XKeys.h"
#include "app/MyPelmV1Dlg.h"
#include "platform/MessageBox.h"
#include "session/Session.h"
#include "tape/Tape.h"

using namespace xkeys;
using ruvaro::app::CMyPelmV1Dlg;
using ruvaro::app::MainWindowSetup;
namespace platform = ruvaro::platform;
namespace seam = platform::seam;
namespace R = ruvaro::res;

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The bytes of every file in a folder, by name: the "untouched" evidence.
// SQLite's companions of a log-mode file may appear beside it; the index
// (-shm) holds no data, and a log (-wal) must be empty, so that nothing of
// ours could ever be replayed into the file.
QMap<QString, QByteArray> Checksums(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString name = QFileInfo(path).fileName();
        if (name.endsWith(QStringLiteral("-shm"))) continue;
        const QByteArray bytes = f.readAll();
        if (name.endsWith(QStringLiteral("-wal")) && bytes.isEmpty()) continue;
        out[name] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }
    return out;
}

bool Sql(const QString& db, const char* sql) {
    sqlite3* h = nullptr;
    bool ok = sqlite3_open(db.toUtf8().constData(), &h) == SQLITE_OK &&
              sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}

QString One(const QString& db, const char* sql) {
    sqlite3* h = nullptr;
    QString out;
    if (sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            out = QString::fromUtf8(t != nullptr ? t : "");
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// A real tape of three steps, closed (its log folded into the file).
void MakeTape(const QString& db) {
    ruvaro::tape::Tape t(db.toStdString());
    QVERIFY(t.Open());
    QVERIFY(t.InsertStep('+', "1.00", "1.00", "1", 0));
    QVERIFY(t.InsertStep('+', "2.00", "2.00", "3", 0));
    QVERIFY(t.InsertStep('*', "10.00", "10.00", "30", 0));
    t.Close();
}

// Root ignores permission bits; an immutable flag holds even for root.
bool MakeUnwritable(const QString& path) {
    if (::geteuid() != 0)
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
}
void MakeWritable(const QString& path) {
    if (::geteuid() == 0) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

class BadTapeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString dir_;  // the tape's folder (a subfolder, or a small file system)
    std::unique_ptr<CMyPelmV1Dlg> w_;
    QStringList unexpected_;
    QString mounted_;
    QStringList unwritable_;
    QProcess locker_;

    QString Db() const { return dir_ + QStringLiteral("/MyPelmDb.db"); }
    QLineEdit* Entry() const { return w_->ItemAs<QLineEdit>(R::IDC_ENTRY); }
    QString ResultText() const { return w_->GetDlgItemText(R::IDC_RESULT); }
    QString EntryText() const { return w_->GetDlgItemText(R::IDC_ENTRY); }

    // Starts the window; keep at the prompt. Answers are queued by the caller.
    void Start() {
        w_ = std::make_unique<CMyPelmV1Dlg>(MainWindowSetup{dir_, QString()});
        QTimer::singleShot(0, []() {
            QWidget* prompt = QApplication::activeModalWidget();
            if (prompt == nullptr) return;
            QTest::keyClick(prompt->focusWidget() != nullptr ? prompt->focusWidget() : prompt,
                            Qt::Key_Return);
        });
        w_->Create();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Entry()));
    }
    void Close() {
        if (w_ && w_->isVisible()) {
            // Steps that never reached the refused file: closing asks, and 是
            // writes them to a file (in this test's folder) and names it.
            if (!w_->Session().Empty()) {
                qputenv("XDG_DATA_HOME", QFile::encodeName(tmp_->filePath(QStringLiteral("data"))));
                seam::PushAnswer(ruvaro::platform::IDYES);
                seam::PushAnswer(ruvaro::platform::IDOK);
            }
            w_->close();
            qunsetenv("XDG_DATA_HOME");
        }
        w_.reset();
    }
    // The tape messages shown so far.
    int TapeMessages() const {
        const QString head = U(ruvaro::app::text::kTapeFailed).section(QLatin1Char('\n'), 0, 0);
        int n = 0;
        for (const auto& shown : seam::Log()) n += shown.text.startsWith(head);
        return n;
    }
    // Steps still compute and show after the file was refused; the message
    // came once, however many steps fail to be stored. A file that could be
    // read restored its last result, 30.
    void StillComputes(bool restored = false) {
        QCOMPARE(ResultText(), restored ? QStringLiteral("30") : QStringLiteral("0.00"));
        TypeKeypad("12345E");
        QCOMPARE(ResultText(), restored ? QStringLiteral("153.45") : QStringLiteral("123.45"));
        TypeKeypad("5E");
        QCOMPARE(ResultText(), restored ? QStringLiteral("153.5") : QStringLiteral("123.5"));
        Press(Space);
        TypeKeypad("100000E");
        QCOMPARE(ResultText(), restored ? QStringLiteral("-846.5") : QStringLiteral("-876.5"));
        w_->OnKillfocusEntry();  // a focus-loss save, which fails as well
        QCOMPARE(TapeMessages(), 1);
    }

private slots:
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        dir_ = tmp_->filePath(QStringLiteral("tape"));
        QVERIFY(QDir().mkpath(dir_));
        unexpected_.clear();
        seam::Reset();
        seam::Enable(true);
        seam::SetFailureHandler([this](const QString& what) { unexpected_ << what; });
    }
    void cleanup() {
        Close();
        if (locker_.state() != QProcess::NotRunning) {
            locker_.kill();
            locker_.waitForFinished();
        }
        for (const QString& p : unwritable_) MakeWritable(p);
        unwritable_.clear();
        if (!mounted_.isEmpty()) {
            ::umount(mounted_.toUtf8().constData());
            mounted_.clear();
        }
        QVERIFY2(unexpected_.isEmpty(), qPrintable(unexpected_.join(QLatin1Char('\n'))));
        QCOMPARE(seam::PendingAnswers(), 0);
    }

    // ---------------------------------------------------------------- files the program may not
    // use

    void refusedFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "text";
        QTest::newRow("random bytes") << "random";
        QTest::newRow("truncated database") << "truncated";
        QTest::newRow("database header only") << "header";
        QTest::newRow("other tables") << "tables";
        QTest::newRow("other columns") << "columns";
        QTest::newRow("a view named MyData") << "view";
    }
    void refusedFile() {
        QFETCH(QString, kind);
        const QString db = Db();
        if (kind == "text") {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("ID,oP,fdata\n1,+,2\nthis is somebody's notes, not a tape\n");
        } else if (kind == "random") {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray bytes(9000, '\0');
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
            f.write(bytes);
        } else if (kind == "truncated" || kind == "header") {
            MakeTape(db);
            // More rows, so that the tables span pages beyond the cut.
            QVERIFY(
                Sql(db,
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                    "INSERT INTO MyData SELECT NULL,'+',i,i||'.00',i FROM n;"));
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(kind == "header" ? 100 : f.size() / 2));
        } else if (kind == "tables") {
            QVERIFY(Sql(db,
                        "CREATE TABLE accounts(name TEXT, balance REAL);"
                        "INSERT INTO accounts VALUES('rent', -500);"));
        } else if (kind == "columns") {
            QVERIFY(Sql(db,
                        "CREATE TABLE MyData(ID INTEGER PRIMARY KEY, amount TEXT);"
                        "INSERT INTO MyData VALUES(1, 'kept');"
                        "CREATE TABLE resul(pos INTEGER,resu TEXT);"));
        } else if (kind == "view") {
            QVERIFY(Sql(db, "CREATE TABLE t(x);CREATE VIEW MyData AS SELECT x FROM t;"));
        }
        const auto before = Checksums(dir_);
        seam::PushAnswer(platform::IDOK);
        Start();
        QCOMPARE(TapeMessages(), 1);
        QCOMPARE(seam::Log().back().title, platform::AppTitle());
        StillComputes();
        Close();
        QCOMPARE(Checksums(dir_), before);
    }

    // A file another process holds locked: refused while it lasts, without waiting long.
    void fileLockedByAnotherProcess() {
        MakeTape(Db());
        QVERIFY(Sql(Db(), "PRAGMA journal_mode=DELETE;"));
        // The sqlite3 tool takes an exclusive lock and keeps it until its input ends.
        locker_.start(QStringLiteral("sqlite3"), {Db()});
        QVERIFY(locker_.waitForStarted());
        locker_.write(
            "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO MyData "
            "VALUES(NULL,'+',9,'9','39');"
            "SELECT 'locked';\n");
        QByteArray said;
        while (!said.contains("locked") && locker_.waitForReadyRead(10000))
            said += locker_.readAll();
        QVERIFY2(said.contains("locked"), said.constData());
        const auto before = Checksums(dir_);
        seam::PushAnswer(platform::IDOK);
        Start();
        QCOMPARE(TapeMessages(), 1);
        StillComputes();
        Close();
        // The steps typed wait in the record beside the tape, for the next start.
        auto after = Checksums(dir_);
        QCOMPARE(after.remove(QStringLiteral("MyPelmDb.db-held")), 1);
        QCOMPARE(after, before);
        locker_.closeWriteChannel();
        QVERIFY(locker_.waitForFinished(10000));
        // The other process's work is its own: the tape holds its rows and ours are not mixed in.
        QCOMPARE(One(Db(), "SELECT count(*) FROM MyData"), QStringLiteral("3"));
    }

    void readOnlyFile() {
        MakeTape(Db());
        if (!MakeUnwritable(Db())) QSKIP("this file system cannot make a file unwritable for root");
        unwritable_ << Db();
        const auto before = Checksums(dir_);
        seam::PushAnswer(platform::IDOK);
        Start();
        QCOMPARE(TapeMessages(), 1);
        StillComputes(true);
        Close();
        // The steps typed wait in the record beside the tape, for the next start.
        auto after = Checksums(dir_);
        QCOMPARE(after.remove(QStringLiteral("MyPelmDb.db-held")), 1);
        QCOMPARE(after, before);
    }

    // The folder takes no new file: neither a new tape nor the log beside an old one.
    void readOnlyFolder_data() {
        QTest::addColumn<bool>("withTape");
        QTest::newRow("no tape yet") << false;
        QTest::newRow("a tape in it") << true;
    }
    void readOnlyFolder() {
        QFETCH(bool, withTape);
        if (withTape) MakeTape(Db());
        if (!MakeUnwritable(dir_))
            QSKIP("this file system cannot make a folder unwritable for root");
        unwritable_ << dir_;
        const auto before = Checksums(dir_);
        seam::PushAnswer(platform::IDOK);
        Start();
        QCOMPARE(TapeMessages(), 1);
        StillComputes();
        Close();
        QCOMPARE(Checksums(dir_), before);
    }

    // A full disk: a small file system, filled up after the tape was written.
    void fullDisk() {
        if (::geteuid() != 0) QSKIP("mounting a small file system needs root");
        const QString mnt = tmp_->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mnt));
        if (::mount("tmpfs", mnt.toUtf8().constData(), "tmpfs", 0, "size=512k") != 0) {
            QSKIP("mounting a tmpfs is not permitted here");
        }
        mounted_ = mnt;
        dir_ = mnt;
        MakeTape(Db());
        {
            QFile filler(mnt + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const auto before = Checksums(dir_);
        seam::PushAnswer(platform::IDOK);
        Start();
        QCOMPARE(TapeMessages(), 1);
        StillComputes();
        Close();
        QCOMPARE(Checksums(dir_), before);
        // With room again, the same file takes the next run's steps.
        QVERIFY(QFile::remove(mnt + QStringLiteral("/filler")));
        Start();
        TypeKeypad("700E");
        Close();
        QCOMPARE(One(Db(),
                     "SELECT count(*)||'|'||(SELECT re FROM MyData ORDER BY ID DESC LIMIT 1) FROM "
                     "MyData"),
                 QStringLiteral("4|37"));
        QCOMPARE(One(Db(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    }

    // ---------------------------------------------------------------- text by other roads than the
    // keys

    // Text that reaches the entry box past the key filter (an input method's
    // commit, a drop) is still only a number to the step: anything else is
    // refused, and the tape's statements stay what they were.
    void entryPastTheKeyFilter_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");  // "" when refused
        const QStringList roads = {"input method", "drop"};
        const QList<QPair<const char*, const char*>> texts = {
            {"1');DROP TABLE MyData;--", ""},
            {"1,2); DELETE FROM MyData; --", ""},
            {"0x10", ""},
            {"1e5", ""},
            {"<script>alert(1)</script>", ""},
            {"１２３", ""},  // full-width digits
            {"12 34", ""},
            {"99999999999999999999999999999999999999999", ""},  // 41 characters
            {"1234.5", "accepted"},  // a number with its point, taken as written
        };
        for (const QString& road : roads) {
            for (const auto& t : texts) {
                QTest::newRow(qPrintable(road + QStringLiteral(": ") + U(t.first)))
                    << road << U(t.first) << U(t.second);
            }
        }
    }
    void entryPastTheKeyFilter() {
        QFETCH(QString, road);
        QFETCH(QString, text);
        QFETCH(QString, result);
        Start();
        TypeKeypad("1000E");
        const QString schema = One(Db(), "SELECT group_concat(sql,'|') FROM sqlite_master");
        if (road == "input method") {
            QInputMethodEvent ev;
            ev.setCommitString(text);
            QApplication::sendEvent(Entry(), &ev);
        } else {
            auto* mime = new QMimeData;
            mime->setText(text);
            const QPoint at = Entry()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Entry(), &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Entry(), &drop);
            delete mime;
        }
        if (road == "input method") {
            // The box takes no input method: a commit never reaches it.
            QCOMPARE(EntryText(), QString());
            return;
        }
        if (EntryText().isEmpty()) QSKIP("the entry box took nothing by this road");
        Press(KP_Enter);
        if (result.isEmpty()) {
            // Refused: said in the notice line, nothing stored.
            QVERIFY(!w_->NoticeText().isEmpty());
            QCOMPARE(ResultText(), QStringLiteral("10"));
            QCOMPARE(One(Db(), "SELECT count(*) FROM MyData"), QStringLiteral("1"));
        } else {
            QCOMPARE(One(Db(), "SELECT count(*) FROM MyData"), QStringLiteral("2"));
        }
        QCOMPARE(One(Db(), "SELECT group_concat(sql,'|') FROM sqlite_master"), schema);
        QCOMPARE(One(Db(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    }

    // A pasted text keeps only the characters of a number; what is left is refused
    // by the step unless it is one.
    void pasteCannotCarrySql() {
        Start();
        QGuiApplication::clipboard()->setText(U("5');DROP TABLE MyData;--"));
        Press(Letter('v', Qt::ControlModifier));
        QCOMPARE(EntryText(), QStringLiteral("5--"));
        Press(KP_Enter);
        QCOMPARE(w_->NoticeText(), U("负号位置不正确，请检查！"));
        QCOMPARE(One(Db(), "SELECT count(*) FROM MyData"), QStringLiteral("0"));
        QVERIFY(One(Db(), "SELECT group_concat(name) FROM sqlite_master")
                    .contains(QStringLiteral("MyData")));
    }

    // A tampered result line: never a running result, never recalled into a step.
    void tamperedResultLine_data() {
        QTest::addColumn<QString>("saved");
        QTest::newRow("sql") << "');DROP TABLE MyData;--";
        QTest::newRow("sql behind a minus") << "-1');DROP TABLE MyData;--";
        QTest::newRow("markup") << "<script>alert(1)</script>";
        QTest::newRow("quotes") << "1'2\"3";
    }
    void tamperedResultLine() {
        QFETCH(QString, saved);
        MakeTape(Db());
        sqlite3* h = nullptr;
        QCOMPARE(sqlite3_open(Db().toUtf8().constData(), &h), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO resul VALUES(2, ?)", -1, &st, nullptr);
        const QByteArray bytes = saved.toUtf8();
        sqlite3_bind_text(st, 1, bytes.constData(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(h);

        Start();
        // The running result is zero, never built from the text: the next step computes from 0.
        QCOMPARE(QString::fromStdString(w_->Calculator().ResultText()), QStringLiteral("0"));
        // The box shows the zero it computes from, not the tampered text.
        QCOMPARE(ResultText(), QStringLiteral("0.00"));
        Press(Letter('c'));  // store whatever the result box shows
        Press(Letter('q'));  // and recall it: the shown zero, never the tampered text
        QCOMPARE(EntryText(), QStringLiteral("0.00"));
        Entry()->clear();
        TypeKeypad("250E");
        QCOMPARE(ResultText(), QStringLiteral("2.5"));
        QCOMPARE(One(Db(), "SELECT count(*) FROM MyData"), QStringLiteral("4"));
        QCOMPARE(One(Db(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    }
};

QTEST_MAIN(BadTapeTest)
#include "BadTapeTest.moc"
