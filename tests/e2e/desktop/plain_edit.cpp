// A plain line edit that keeps the input method, for the input-method test to
// see that the framework really composes letters on the test's desktop. It
// prints its text on every change.
#include <QApplication>
#include <QLineEdit>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("plain line edit"));
    edit.resize(300, 40);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    edit.show();
    return app.exec();
}
