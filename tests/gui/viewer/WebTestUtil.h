// Helpers for tests that drive a real web view: run a script and wait for its
// value, wait until a script condition holds, click at a page position.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

namespace ruvaro::test {

// The value of a script in the page (main world), waiting for it.
// A value that comes after the wait gave up lands in state kept alive for it,
// never in this function's ended frame.
inline QVariant Eval(QWebEngineView& view, const QString& script) {
    struct Answer {
        QVariant result;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    view.page()->runJavaScript(script, QWebEngineScript::MainWorld, [answer](const QVariant& v) {
        answer->result = v;
        answer->done = true;
    });
    QElapsedTimer guard;
    guard.start();
    while (!answer->done && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return answer->result;
}

// Waits until the script's value is true; false when it never became so.
inline bool WaitFor(QWebEngineView& view, const QString& script, int patienceMs = 30000) {
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < patienceMs) {
        if (Eval(view, script).toBool()) return true;
        QTest::qWait(20);
    }
    return false;
}

// The widget of the view that receives its input.
inline QWidget* InputWidget(QWebEngineView& view) {
    QWidget* w = view.focusProxy();
    return w ? w : &view;
}

inline void Click(QWebEngineView& view, Qt::MouseButton button, QPoint at) {
    QWidget* w = InputWidget(view);
    QTest::mouseMove(w, at);
    QTest::mousePress(w, button, Qt::NoModifier, at);
    QTest::mouseRelease(w, button, Qt::NoModifier, at);
}

// The centre of an element (a script expression) in view coordinates.
inline QPoint CentreOf(QWebEngineView& view, const QString& element) {
    const QVariantList r =
        Eval(view, QStringLiteral(
                       "(function(){var b=(%1).getBoundingClientRect();"
                       "return [Math.round(b.left+b.width/2),Math.round(b.top+b.height/2)];})()")
                       .arg(element))
            .toList();
    if (r.size() != 2) return {};
    return {r[0].toInt(), r[1].toInt()};
}

}  // namespace ruvaro::test
