// Every window's template rendered with the fonts of this desktop: no text
// control is lower than its font's line, and each lies inside its window.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTextEdit>

#include "AppResources.h"
#include "platform/Dialog.h"
#include "viewer/window/ViewerTemplate.h"

namespace platform = ruvaro::platform;
namespace R = ruvaro::res;

namespace {

// The height left for a control's line of text: inside its frame and margins.
int TextRoom(const QWidget* w) {
    // A label's contentsRect already leaves out its frame and margins, so its height is the room
    // as it stands.
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->contentsRect().height();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // The style's frame width counts only for a framed edit and is taken off twice, top and
        // bottom: a 24-pixel edit with a 2-pixel frame leaves 20.
        const int frame = edit->hasFrame() ? edit->style()->pixelMetric(
                                                 QStyle::PM_DefaultFrameWidth, nullptr, edit)
                                           : 0;
        return edit->height() - 2 * frame;
    }
    // Only the viewport holds the text, and the document margin is lost above and below it.
    if (auto* text = qobject_cast<const QTextEdit*>(w)) {
        return text->viewport()->height() -
               2 * static_cast<int>(text->document()->documentMargin());
    }
    // Buttons and any other control get their whole height.
    return w->height();
}

// Labels that show a pixmap hold no line of text and are skipped; combo boxes and other controls
// that are not buttons, line edits or text edits are left out too.
bool ShowsText(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QLineEdit*>(w) != nullptr ||
           qobject_cast<const QTextEdit*>(w) != nullptr;
}

}  // namespace

// Registering the pointer type lets a template be carried in a data column.
Q_DECLARE_METATYPE(const platform::DialogTemplate*)

class TemplateTest : public QObject {
    Q_OBJECT
private slots:
    void textFitsItsControl_data() {
        QTest::addColumn<const platform::DialogTemplate*>("tmpl");
        QTest::newRow("main window") << &R::MainTemplate();
        QTest::newRow("keep/clear prompt") << &R::KeepClearTemplate();
        QTest::newRow("About box") << &R::AboutTemplate();
        QTest::newRow("viewer") << &ruvaro::viewer::FindTemplate();
    }
    void textFitsItsControl() {
        QFETCH(const platform::DialogTemplate*, tmpl);
        // The window is created and shown before measuring, so sizes and fonts are the ones this
        // desktop lays out.
        platform::Dialog d(*tmpl);
        d.Create();
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Counting the checked controls makes a template that yields no text controls fail instead
        // of passing with nothing tested.
        int checked = 0;
        for (QWidget* w : d.Controls()) {
            if (!ShowsText(w)) continue;
            const QString name = QStringLiteral("control %1 (%2) \"%3\"")
                                     .arg(d.ControlId(w))
                                     .arg(QString::fromLatin1(w->metaObject()->className()))
                                     .arg(d.GetDlgItemText(d.ControlId(w)));
            // The line height comes from the control's own font, which may differ from the
            // window's.
            const int line = w->fontMetrics().height();
            QVERIFY2(
                TextRoom(w) >= line,
                qPrintable(
                    QStringLiteral("%1: room %2 < line %3").arg(name).arg(TextRoom(w)).arg(line)));
            QVERIFY2(d.rect().contains(w->geometry()),
                     qPrintable(name + QStringLiteral(" leaves the window")));
            ++checked;
        }
        QVERIFY(checked > 0);
        // Visible text controls do not run into one another.
        const auto& controls = d.Controls();
        // Each pair is compared once, j running past i; unlike the checks above, hidden controls
        // are skipped here.
        for (std::size_t i = 0; i < controls.size(); ++i) {
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                QWidget* a = controls[i];
                QWidget* b = controls[j];
                if (!ShowsText(a) || !ShowsText(b) || a->isHidden() || b->isHidden()) continue;
                // QRect::intersects is false for rectangles that only share an edge, so controls
                // laid edge to edge pass.
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(QStringLiteral(
                                        "controls %1 and %2 overlap: %3,%4 %5x%6 and %7,%8 %9x%10")
                                        .arg(d.ControlId(a))
                                        .arg(d.ControlId(b))
                                        .arg(a->x())
                                        .arg(a->y())
                                        .arg(a->width())
                                        .arg(a->height())
                                        .arg(b->x())
                                        .arg(b->y())
                                        .arg(b->width())
                                        .arg(b->height())));
            }
        }
    }
};

// The generated main builds the application object the windows need before running the rows.
QTEST_MAIN(TemplateTest)
#include "TemplateTest.moc"
