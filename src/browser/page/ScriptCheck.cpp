// Checks the syntax of script files, as the build's step before it joins
// them: each file is parsed (never run) by Qt's script engine, and a file
// that does not parse fails the build with its name, line and message.
//   ruvaro_script_check FILE.js...
#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The engine's style remarks (a variable used before its declaration) are
    // not errors.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler=false"));
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            ++failed;
            continue;
        }
        const QString source = QString::fromUtf8(file.readAll());
        QJSEngine engine;
        // Wrapped in a function that is never called: parsed, not run. The
        // wrapper's line comes first, so the file's lines keep their numbers.
        const QJSValue parsed = engine.evaluate(
            QStringLiteral("(function(){") + source + QStringLiteral("\n})"), file.fileName());
        if (parsed.isError()) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[i],
                         parsed.property(QStringLiteral("lineNumber")).toInt(),
                         parsed.toString().toLocal8Bit().constData());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
