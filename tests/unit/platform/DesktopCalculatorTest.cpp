// The desktop's calculator: found from desktop files in XDG application
// folders of a test folder, ranked for the desktop, and started from its
// desktop entry without a shell (recording stub programs stand in for the
// calculators).
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/System.h"

namespace ruvaro::platform {
namespace {

// Builds strings from UTF-8 so literals with non-ASCII text compare equal to what the code under
// test returns.
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Parent folders are made first, so nested paths such as usr/applications/sub/folder.desktop can
// be written directly; a failed open ends only this helper through ASSERT_TRUE, not the calling
// test.
void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A test folder with a user's data folder, two system data folders and a
// folder of stub programs on PATH; the environment points at them.
class DesktopCalculatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // An unset variable reads back as a null array, which TearDown takes as the sign to unset
        // it again rather than set it empty.
        saved_ = {{"XDG_DATA_HOME", qgetenv("XDG_DATA_HOME")},
                  {"XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS")},
                  {"XDG_CURRENT_DESKTOP", qgetenv("XDG_CURRENT_DESKTOP")},
                  {"PATH", qgetenv("PATH")}};
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path("home")));
        // Two system data folders, colon-separated, with local searched before usr.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(Path("local") + ':' + Path("usr")));
        // An empty desktop name means no desktop's own calculator is preferred until a test sets
        // one.
        qputenv("XDG_CURRENT_DESKTOP", "");
        // The stub folder comes first so stubs are what Exec names resolve to; /usr/bin and /bin
        // stay so the stubs' basename still runs.
        qputenv("PATH", QFile::encodeName(Path("bin")) + ":/usr/bin:/bin");
        // Made up front so the PATH entry exists even in tests that create no stub.
        QDir().mkpath(Path("bin"));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QString Path(const QString& rel) const { return dir_.filePath(rel); }
    QString Record() const { return Path("record.txt"); }

    // A stub program: appends its name and arguments, one a line, then "--".
    void Stub(const QString& name) {
        const QString path = Path("bin/" + name);
        // basename "$0" records the name the stub was run under, each argument gets its own line,
        // and a closing "--" marks one complete run for Recorded to wait on.
        Write(path,
              "#!/bin/sh\n{ basename \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
              "echo --; } >>\"" +
                  QFile::encodeName(Record()) + "\"\n");
        // Owner execute is needed both for the program to be found and for it to start.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A calculator's desktop file in data folder "home", "local" or "usr".
    void Entry(const QString& folder, const QString& id, const QByteArray& keys) {
        Write(Path(folder + "/applications/" + id), "[Desktop Entry]\n" + keys);
    }
    void Calculator(const QString& folder, const QString& id, const QString& program,
                    const QByteArray& extra = {}) {
        Stub(program);
        // Exec is a bare name, so it resolves through PATH to the stub; Name repeats the id and
        // the categories mark it as a calculator.
        Entry(folder, id,
              "Type=Application\nName=" + id.toUtf8() + "\nExec=" + program.toUtf8() +
                  "\nCategories=Utility;Calculator;\n" + extra);
    }

    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        // Keeps the order DesktopCalculators returns, so tests check the ranking as well as the
        // set.
        for (const DesktopCalculator& c : DesktopCalculators()) ids.push_back(c.id.toStdString());
        return ids;
    }

    // The lines the stubs recorded, once the record is complete.
    QStringList Recorded() const {
        // Polls for up to ten seconds, every 20 ms, because the stub writes its record after the
        // call that started it has returned.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QFile f(Record());
            if (f.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(f.readAll());
                // Only a record ending in "--" is complete; a partial write is read again later.
                // SkipEmptyParts also drops empty arguments.
                if (text.endsWith(QLatin1String("--\n")))
                    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            }
            QThread::msleep(20);
        }
        // On timeout the empty list makes the comparison fail instead of hanging the test.
        return {};
    }

    QTemporaryDir dir_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(DesktopCalculatorTest, NoneInstalledStartsNothing) {
    // An application outside the Calculator category, so nothing is found and
    // StartDesktopCalculator returns an empty id.
    Entry("usr", "editor.desktop", "Type=Application\nExec=true\nCategories=Utility;TextEditor;\n");
    EXPECT_TRUE(DesktopCalculators().empty());
    EXPECT_EQ(StartDesktopCalculator(), QString());
}

// The desktop's own calculator first, then the known ones in their order,
// then any other; between equals, the user's folder first.
TEST_F(DesktopCalculatorTest, TheDesktopsOwnComesFirst) {
    Calculator("usr", "org.gnome.Calculator.desktop", "gnome-calculator");
    Calculator("usr", "org.kde.kcalc.desktop", "kcalc");
    Calculator("usr", "deepin-calculator.desktop", "deepin-calculator");
    Calculator("usr", "mate-calc.desktop", "mate-calc");
    Calculator("usr", "galculator.desktop", "galculator");
    Calculator("local", "qalculate-gtk.desktop", "qalculate-gtk");
    Calculator("usr", "org.speedcrunch.SpeedCrunch.desktop", "speedcrunch");
    Calculator("usr", "abacus.desktop", "abacus");
    // my-abacus sits in the user's folder and abacus in a system one; both are unknown
    // calculators, and my-abacus ranks first although abacus sorts before it by name, so folder
    // outranks name.
    Calculator("home", "my-abacus.desktop", "my-abacus");
    const std::vector<std::string> rest = {"galculator.desktop", "qalculate-gtk.desktop",
                                           "org.speedcrunch.SpeedCrunch.desktop",
                                           "my-abacus.desktop", "abacus.desktop"};
    const struct {
        const char* desktop;
        std::vector<std::string> first;
    } cases[] = {
        {"",
         {"deepin-calculator.desktop", "org.gnome.Calculator.desktop", "org.kde.kcalc.desktop",
          "mate-calc.desktop"}},
        {"XFCE",
         {"deepin-calculator.desktop", "org.gnome.Calculator.desktop", "org.kde.kcalc.desktop",
          "mate-calc.desktop"}},
        {"ubuntu:GNOME",
         {"org.gnome.Calculator.desktop", "deepin-calculator.desktop", "org.kde.kcalc.desktop",
          "mate-calc.desktop"}},
        {"KDE",
         {"org.kde.kcalc.desktop", "deepin-calculator.desktop", "org.gnome.Calculator.desktop",
          "mate-calc.desktop"}},
        {"MATE",
         {"mate-calc.desktop", "deepin-calculator.desktop", "org.gnome.Calculator.desktop",
          "org.kde.kcalc.desktop"}},
        {"Deepin",
         {"deepin-calculator.desktop", "org.gnome.Calculator.desktop", "org.kde.kcalc.desktop",
          "mate-calc.desktop"}},
    };
    for (const auto& c : cases) {
        // Only the environment changes between iterations, so the desktop is read again on each
        // DesktopCalculators call.
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        std::vector<std::string> expected = c.first;
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(Ids(), expected) << c.desktop;
    }
    // Without deepin-calculator, the deepin desktop takes the next in order.
    QFile::remove(Path("usr/applications/deepin-calculator.desktop"));
    // DDE has deepin-calculator as its own; once it is gone, the plain order gives GNOME's
    // calculator first.
    qputenv("XDG_CURRENT_DESKTOP", "DDE");
    EXPECT_EQ(Ids().front(), "org.gnome.Calculator.desktop");
}

// Which desktop files count: a calculator application the desktop shows,
// whose program exists; the user's file hides a system file of its id.
TEST_F(DesktopCalculatorTest, OnlyUsableCalculatorEntriesCount) {
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // One stub shared by every entry, so the missing-program cases differ from plain.desktop only
    // in the named program.
    Stub("calc");
    const struct {
        const char* id;
        const char* keys;
        bool counts;
    } cases[] = {
        {"plain.desktop", "Type=Application\nExec=calc\nCategories=Calculator;\n", true},
        {"in-a-subfolder.desktop", nullptr, true},
        {"not-a-calculator.desktop", "Type=Application\nExec=calc\nCategories=Utility;Math;\n",
         false},
        {"a-link.desktop", "Type=Link\nURL=https://example.org\nCategories=Calculator;\n", false},
        {"hidden.desktop", "Type=Application\nExec=calc\nCategories=Calculator;\nHidden=true\n",
         false},
        {"in-a-terminal.desktop",
         "Type=Application\nExec=calc\nCategories=Calculator;\nTerminal=true\n", false},
        {"missing-program.desktop", "Type=Application\nExec=no-such-calc\nCategories=Calculator;\n",
         false},
        {"missing-try-exec.desktop",
         "Type=Application\nTryExec=no-such-calc\nExec=calc\nCategories=Calculator;\n", false},
        {"kde-only.desktop",
         "Type=Application\nExec=calc\nCategories=Calculator;\nOnlyShowIn=KDE;\n", false},
        {"gnome-only.desktop",
         "Type=Application\nExec=calc\nCategories=Calculator;\nOnlyShowIn=XFCE;GNOME;\n", true},
        {"not-in-gnome.desktop",
         "Type=Application\nExec=calc\nCategories=Calculator;\nNotShowIn=GNOME;\n", false},
        {"other-group.desktop",
         "Type=Application\nExec=calc\n[Desktop Action x]\nCategories=Calculator;\n", false},
        {"bad-field-code.desktop", "Type=Application\nExec=calc %z\nCategories=Calculator;\n",
         false},
        {"open-quote.desktop", "Type=Application\nExec=\"calc\nCategories=Calculator;\n", false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        if (c.keys == nullptr) {
            // A file in applications/sub gets the id sub-folder.desktop, with the folder separator
            // turned into a dash.
            Write(Path("usr/applications/sub/folder.desktop"),
                  "[Desktop Entry]\nType=Application\nExec=calc\nCategories=Calculator;\n");
            if (c.counts) expected.push_back("sub-folder.desktop");
            continue;
        }
        Entry("usr", c.id, c.keys);
        if (c.counts) expected.push_back(c.id);
    }
    // Every counting entry is an unknown calculator in the same folder, so the expected order is
    // by id: gnome-only, plain, sub-folder.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Ids(), expected);

    // The user's own file of an id wins over the system's: hidden, or another program.
    Entry("home", "plain.desktop",
          "Type=Application\nExec=calc\nCategories=Calculator;\nHidden=true\n");
    Stub("user-calc");
    Entry("home", "gnome-only.desktop",
          "Type=Application\nExec=user-calc\nCategories=Calculator;\n");
    const std::vector<DesktopCalculator> found = DesktopCalculators();
    std::vector<std::string> ids;
    for (const DesktopCalculator& c : found) {
        ids.push_back(c.id.toStdString());
        if (c.id == Q("gnome-only.desktop")) {
            // The program is reported as the absolute path PATH resolved to, here the user's stub
            // rather than calc.
            EXPECT_EQ(c.program, Path("bin/user-calc"));
        }
    }
    // After plain.desktop drops out the list is gnome-only, sub-folder; the rotate brings the
    // user's entry to the front, where it already stands.
    expected.erase(std::find(expected.begin(), expected.end(), "plain.desktop"));
    std::rotate(expected.begin(), std::find(expected.begin(), expected.end(), "gnome-only.desktop"),
                std::find(expected.begin(), expected.end(), "gnome-only.desktop") + 1);
    EXPECT_EQ(ids, expected);
}

TEST(ExecLine, QuotingAndFieldCodes) {
    const struct {
        const char* exec;
        // Field codes: %f, %F, %u and %U vanish, %c becomes the name, %i becomes --icon and the
        // icon, %k the desktop file path, and %% a single percent.
        std::vector<std::string> args;  // empty: malformed
    } cases[] = {
        {"gnome-calculator", {"gnome-calculator"}},
        {"kcalc %U", {"kcalc"}},
        {"calc %f --x %F %u", {"calc", "--x"}},
        {"calc -caption %c %i", {"calc", "-caption", "计算器", "--icon", "accessories-calculator"}},
        {"calc --file=%k", {"calc", "--file=/apps/calc.desktop"}},
        {"calc 100%%", {"calc", "100%"}},
        {"\"/opt/my calc/bin/calc\" --mode \"a \\\"b\\\" \\$HOME \\\\ \\`x\\`\"",
         {"/opt/my calc/bin/calc", "--mode", "a \"b\" $HOME \\ `x`"}},
        {"calc \"\" x", {"calc", "", "x"}},
        {"  calc   a\tb ", {"calc", "a", "b"}},
        {"calc ; touch /tmp/pwned $(id) `id` | cat",
         {"calc", ";", "touch", "/tmp/pwned", "$(id)", "`id`", "|", "cat"}},
        {"calc %z", {}},
        {"calc %", {}},
        {"\"calc", {}},
        {"\"calc\\q\"", {}},
    };
    for (const auto& c : cases) {
        // Arguments are the Exec line, the name, the icon and the desktop file path, in that
        // order.
        const QStringList args = ExecArguments(Q(c.exec), Q("计算器"), Q("accessories-calculator"),
                                               Q("/apps/calc.desktop"));
        std::vector<std::string> got;
        for (const QString& a : args) got.push_back(a.toStdString());
        EXPECT_EQ(got, c.args) << c.exec;
    }
}

// The best calculator starts from its entry: its program with the entry's
// arguments, as they are (no shell reads them), in the entry's folder.
TEST_F(DesktopCalculatorTest, StartsTheBestFromItsEntryWithoutAShell) {
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    Calculator("usr", "galculator.desktop", "galculator");
    Stub("kcalc");
    // Creates the entry's Path folder, a name with a space, before the entry refers to it.
    QDir().mkpath(Path("work folder"));
    Entry("usr", "org.kde.kcalc.desktop",
          "Type=Application\nName=KCalc\nName[zh_CN]=KCalc 计算器\nIcon=accessories-calculator\n"
          "Exec=kcalc -qwindowtitle %c %i \"$(touch " +
              QFile::encodeName(Path("pwned")) + ")\" ;id %U\nPath=" +
              QFile::encodeName(Path("work folder")) + "\nCategories=Qt;KDE;Utility;Calculator;\n");
    // On KDE kcalc outranks galculator even though only kcalc is written by hand.
    EXPECT_EQ(StartDesktopCalculator(), Q("org.kde.kcalc.desktop"));
    const QStringList expected = {Q("kcalc"),
                                  Q("-qwindowtitle"),
                                  Q("KCalc"),
                                  Q("--icon"),
                                  Q("accessories-calculator"),
                                  Q("$(touch ") + Path("pwned") + Q(")"),
                                  Q(";id"),
                                  Q("--")};
    EXPECT_EQ(Recorded(), expected);
    EXPECT_FALSE(QFile::exists(Path("pwned")));
}

// A calculator whose program will not start gives way to the next.
TEST_F(DesktopCalculatorTest, OneThatWillNotStartGivesWayToTheNext) {
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    Calculator("usr", "galculator.desktop", "galculator");
    Calculator("usr", "org.gnome.Calculator.desktop", "gnome-calculator");
    // Rewriting the stub keeps its execute bit, so the entry still counts and ranks first on
    // GNOME, but starting it fails on the missing interpreter.
    Write(Path("bin/gnome-calculator"), "#!/no/such/interpreter\n");
    EXPECT_EQ(StartDesktopCalculator(), Q("galculator.desktop"));
    // Only galculator's run is recorded, so the failed start left nothing behind before the next
    // calculator was tried.
    EXPECT_EQ(Recorded(), (QStringList{Q("galculator"), Q("--")}));
}

}  // namespace
}  // namespace ruvaro::platform
