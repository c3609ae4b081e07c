// The desktop's helpers: a file opened with its handler, the calculator.
#include "platform/DesktopCalculator.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "platform/Folders.h"

namespace ruvaro::platform {

// Returns whatever openUrl reports; the file is handed over as a file URL, so no handler is chosen
// here.
bool OpenWithDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {

// The keys of a desktop file's [Desktop Entry] group, values unescaped.
QHash<QString, QString> ReadDesktopEntry(const QString& file) {
    QHash<QString, QString> keys;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    // Only lines inside the [Desktop Entry] group are read; anything before its header is skipped.
    bool inEntry = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The next group header ends the read, so keys of any group after the entry are never
            // taken.
            if (inEntry) break;  // the entry's group is over
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=', or one starting with '=', has no key and is skipped.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // Localized keys such as Name[zh_CN] are distinct keys here, since the key text includes
        // the brackets.
        if (keys.contains(key)) continue;  // the first of a repeated key counts
        const QString raw = line.mid(eq + 1).trimmed();
        QString value;
        value.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            // A backslash at the very end of the value is kept as it is.
            if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
                value += c;
                continue;
            }
            // For example, "a\sb" gives "a b", and "\\" gives one backslash, while "\$" keeps both
            // characters for ExecArguments to read.
            const QChar e = raw.at(++i);
            if (e == QLatin1Char('s'))
                value += QLatin1Char(' ');
            else if (e == QLatin1Char('n'))
                value += QLatin1Char('\n');
            else if (e == QLatin1Char('t'))
                value += QLatin1Char('\t');
            else if (e == QLatin1Char('r'))
                value += QLatin1Char('\r');
            else if (e == QLatin1Char('\\'))
                value += QLatin1Char('\\');
            else
                value += QLatin1Char('\\') + e;  // kept for the Exec rule (\" \$ \`)
        }
        keys.insert(key, value);
    }
    return keys;
}

QStringList List(const QString& value) {
    // Empty items are dropped, so "Utility;Calculator;" gives two names.
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The desktops named by XDG_CURRENT_DESKTOP, lower case.
QStringList CurrentDesktops() {
    // For example, "ubuntu:GNOME" gives "ubuntu" and "gnome"; an unset variable gives an empty
    // list, which matches no OnlyShowIn list.
    return QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP"))
        .toLower()
        .split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// A program name or path, found: an absolute path as it is, a bare name on PATH.
QString FindProgram(const QString& name) {
    if (name.isEmpty()) return {};
    // A name containing a slash is taken only when it is an absolute path to an executable file; a
    // relative path with a slash gives an empty result.
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo fi(name);
        return fi.isAbsolute() && fi.isFile() && fi.isExecutable() ? name : QString();
    }
    return QStandardPaths::findExecutable(name);
}

// The XDG application folders, the user's first.
QStringList ApplicationFolders() {
    QString home = EnvPath("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME falls back to ~/.local/share.
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList folders{home + QStringLiteral("/applications")};
    QString dirs = EnvPath("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(d)) folders << d + QStringLiteral("/applications");
    }
    // removeDuplicates keeps the first occurrence, so the user's folder stays first even when it
    // is also listed in XDG_DATA_DIRS.
    folders.removeDuplicates();
    return folders;
}

struct KnownCalculator {
    const char* name;      // matched against the program and the desktop file id
    const char* desktops;  // the desktops that ship it (XDG_CURRENT_DESKTOP, lower case)
};
// The order after the desktop's own.
constexpr KnownCalculator kKnownCalculators[] = {
    {"deepin-calculator", "deepin:dde:uos"},
    {"gnome-calculator", "gnome"},
    {"kcalc", "kde"},
    {"mate-calc", "mate"},
    {"galculator", ""},
    {"qalculate", ""},
    {"speedcrunch", ""},
    {"xcalc", ""},
};

// A lower rank is preferred. A known calculator shipped by a current desktop gets 0, another known
// one gets its list place plus one, and an unknown one gets count + 1. On GNOME, for example,
// gnome-calculator gets 0, kcalc 3 and an unknown program 9.
int Rank(const DesktopCalculator& c, const QStringList& desktops) {
    const QString program = QFileInfo(c.program).fileName().toLower();
    const QString id = c.id.toLower();
    const int count = static_cast<int>(std::size(kKnownCalculators));
    for (int i = 0; i < count; ++i) {
        const KnownCalculator& k = kKnownCalculators[i];
        const QString name = QString::fromLatin1(k.name);
        // The program is matched by prefix (so "qalculate-gtk" matches "qalculate") and the id by
        // substring; the first matching list entry decides.
        if (!program.startsWith(name) && !id.contains(name)) continue;
        const QStringList ships =
            QString::fromLatin1(k.desktops).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        const bool own = std::any_of(ships.begin(), ships.end(), [&desktops](const QString& d) {
            return desktops.contains(d);
        });
        return own ? 0 : i + 1;
    }
    return count + 1;
}

}  // namespace

// Splits an Exec value into the program and its arguments. An empty list means the line is
// malformed: a bad escape inside quotes, a '%' at the end, an unknown field code or an unclosed
// quote.
QStringList ExecArguments(const QString& exec, const QString& name, const QString& icon,
                          const QString& file) {
    QStringList args;
    QString arg;
    bool inArg = false;     // an argument has begun
    bool quoted = false;    // inside double quotes
    bool onlyCode = false;  // the argument so far is one field code for files
    bool iconCode = false;  // the argument is %i alone
    const auto finish = [&] {
        // %i standing alone becomes the two arguments "--icon" and the icon, or nothing when there
        // is no icon. An argument made only of file field codes is dropped, because no file is
        // passed.
        if (iconCode) {
            if (!icon.isEmpty()) args << QStringLiteral("--icon") << icon;
        } else if (!(onlyCode && arg.isEmpty())) {
            args << arg;
        }
        arg.clear();
        inArg = quoted = onlyCode = iconCode = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                const QChar e = exec.at(++i);
                if (e != QLatin1Char('"') && e != QLatin1Char('`') && e != QLatin1Char('$') &&
                    e != QLatin1Char('\\'))
                    return {};
                arg += e;
            } else {
                arg += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArg) finish();
            continue;
        }
        // Records whether this character starts the argument, because a field code counts as alone
        // or file-only only at an argument's start.
        const bool first = !inArg;
        inArg = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
            onlyCode = iconCode = false;
            continue;
        }
        // Outside quotes, a backslash takes the next character literally.
        if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            arg += exec.at(++i);
            onlyCode = iconCode = false;
            continue;
        }
        if (c != QLatin1Char('%')) {
            arg += c;
            onlyCode = iconCode = false;
            continue;
        }
        if (i + 1 == exec.size()) return {};
        const char code = exec.at(++i).toLatin1();
        // %i is alone when it opens the argument and is followed by whitespace or the end of the
        // line; otherwise the icon is pasted into the argument.
        const bool alone = first && (i + 1 == exec.size() || exec.at(i + 1).isSpace());
        switch (code) {
            case '%':
                arg += QLatin1Char('%');
                onlyCode = iconCode = false;
                break;
            case 'f':
            case 'F':
            case 'u':
            case 'U':  // no file to open
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':  // deprecated
                // File and deprecated codes expand to nothing. onlyCode stays true only while the
                // argument holds nothing but such codes, so "%f%u" is dropped but "x%f" stays as
                // "x".
                onlyCode = first || onlyCode;
                break;
            case 'i':
                if (alone)
                    iconCode = true;
                else
                    arg += icon;
                break;
            case 'c':
                arg += name;
                onlyCode = iconCode = false;
                break;
            case 'k':
                // %k expands to the path of the desktop file itself.
                arg += file;
                onlyCode = iconCode = false;
                break;
            default:
                return {};  // not a field code: the line is malformed
        }
    }
    if (quoted) return {};
    if (inArg) finish();
    return args;
}

std::vector<DesktopCalculator> DesktopCalculators() {
    const QStringList desktops = CurrentDesktops();
    struct Found {
        DesktopCalculator calc;
        int rank;
        int folder;
    };
    std::vector<Found> found;
    // An id is the file's path relative to its folder with '/' turned into '-', so
    // "kde/kcalc.desktop" gives "kde-kcalc.desktop"; an id already seen in an earlier folder hides
    // the later files.
    QSet<QString> seen;  // ids: the first folder's file hides the others
    const QStringList folders = ApplicationFolders();
    for (int folder = 0; folder < folders.size(); ++folder) {
        const QDir base(folders.at(folder));
        QStringList files;
        QDirIterator it(base.path(), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        // Sorting makes the order within one folder the same on every run, and the stable sort
        // below keeps it among equal ranks.
        files.sort();
        for (const QString& file : files) {
            const QString id =
                base.relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) continue;
            seen.insert(id);
            const QHash<QString, QString> e = ReadDesktopEntry(file);
            if (e.value(QStringLiteral("Type")) != QLatin1String("Application")) continue;
            if (e.value(QStringLiteral("Hidden")) == QLatin1String("true")) continue;
            if (e.value(QStringLiteral("Terminal")) == QLatin1String("true")) continue;
            if (!List(e.value(QStringLiteral("Categories"))).contains(QStringLiteral("Calculator")))
                continue;
            // Both lists are lowered to match CurrentDesktops. A non-empty OnlyShowIn needs one
            // current desktop in it, and any current desktop in NotShowIn excludes the entry.
            const QStringList onlyIn = List(e.value(QStringLiteral("OnlyShowIn")).toLower());
            const QStringList notIn = List(e.value(QStringLiteral("NotShowIn")).toLower());
            const auto shownIn = [&desktops](const QStringList& list) {
                return std::any_of(list.begin(), list.end(),
                                   [&desktops](const QString& d) { return desktops.contains(d); });
            };
            if (!onlyIn.isEmpty() && !shownIn(onlyIn)) continue;
            if (shownIn(notIn)) continue;
            const QString tryExec = e.value(QStringLiteral("TryExec"));
            if (!tryExec.isEmpty() && FindProgram(tryExec).isEmpty()) continue;
            QStringList args =
                ExecArguments(e.value(QStringLiteral("Exec")), e.value(QStringLiteral("Name")),
                              e.value(QStringLiteral("Icon")), file);
            // A malformed Exec, or one made only of dropped field codes, leaves no program, so the
            // entry is skipped.
            if (args.isEmpty()) continue;
            DesktopCalculator c;
            c.id = id;
            c.file = file;
            // The first argument is the program; an entry whose program cannot be found is
            // skipped, like a failing TryExec.
            c.program = FindProgram(args.takeFirst());
            if (c.program.isEmpty()) continue;
            c.arguments = args;
            c.workingDir = e.value(QStringLiteral("Path"));
            const int rank = Rank(c, desktops);
            found.push_back({std::move(c), rank, folder});
        }
    }
    // Orders by rank, then by folder, so for two files of equal rank the user's folder wins.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.folder < b.folder;
    });
    std::vector<DesktopCalculator> out;
    out.reserve(found.size());
    for (Found& f : found) out.push_back(std::move(f.calc));
    return out;
}

QString StartDesktopCalculator() {
    for (const DesktopCalculator& c : DesktopCalculators()) {
        // Each calculator is tried in order until one starts. The id of the one started is
        // returned, or an empty string when none could be started.
        if (QProcess::startDetached(c.program, c.arguments, c.workingDir)) return c.id;
    }
    return {};
}

}  // namespace ruvaro::platform
