// A model run of the drawn page: seeded random operations on the real viewer
// (wheel, Page Down/Up, End/Home, a jump of the scroll bar, a resize, steps
// typed while it is shown, a selection copied, the page process killed), and
// after each one the rows in view and any text copied compared with what the
// model says: the page's rows are the tape's steps in the page's order, each
// row at its place. Shared by the display test (a few seeds) and the
// benchmark (many).
#pragma once

#include <signal.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchTape.h"
#include "browser/WebBrowser.h"
#include "tape/Tape.h"
#include "viewer/window/D_FindR.h"

namespace ruvaro::bench {

// Drives the real viewer window with seeded random operations and, after each one, checks the page
// against a model in which place pos holds step pos+1 when unsorted, or step made_-pos when
// descending. Step draws an operation, applies it through Qt input events or page scripts run by
// Eval, and then calls Check. Check waits until no gap or part row is in view, reads each visible
// row's place and first cell, and compares them and the window's PageStepIds with the model. made_
// is the model's row count and Relist raises it as steps are written to the tape. firstShown_ and
// lastShown_ carry what the last Check saw into EndShown, HomeShown and CopySelection. The first
// mismatch ends the run: Step returns false and Failure holds the message.
class PageModelRun {
public:
    // The viewer shows the whole tape (made by MakeTapeFile, then `made`
    // steps in all), unsorted or descending.
    PageModelRun(viewer::CD_FindR* win, tape::Tape* tape, long long made, bool descending,
                 unsigned seed)
        : win_(win),
          view_(win->Browser()),
          tape_(tape),
          made_(made),
          descending_(descending),
          rng_(seed) {}

    // One random operation and its check; false, with Failure(), when the
    // page is not what the model says.
    bool Step() {
        // ops_ is counted before the draw, so a failure's "op N" names the operation that failed,
        // counting from 1.
        ++ops_;
        // One draw in 0..99 picks the operation: wheel 20, page 15, end 7, home 7, jump 13, resize
        // 8, relist 12, copy 15, kill 3. The trail keeps the last 60 characters before appending
        // the new name, so it stays short.
        const int op = Pick(0, 99);
        // The last few operations, for a failure's message.
        trail_ = (trail_.size() > 60 ? trail_.substr(trail_.size() - 60) : trail_) + " " +
                 (op < 20   ? "wheel"
                  : op < 35 ? "page"
                  : op < 42 ? "end"
                  : op < 49 ? "home"
                  : op < 62 ? "jump"
                  : op < 70 ? "resize"
                  : op < 82 ? "relist"
                  : op < 97 ? "copy"
                            : "kill");
        if (op < 20) {
            // One to four wheel notches of 120 each; a coin flip picks the sign of the delta.
            Wheel(Pick(0, 1) ? 120 : -120, Pick(1, 4));
        } else if (op < 35) {
            Key(Pick(0, 1) ? Qt::Key_PageDown : Qt::Key_PageUp);
        } else if (op < 42) {
            // End is checked twice. Check runs on whatever is drawn now, then EndShown waits for
            // the bottom and requires the last place, made_-1, to be in view.
            Key(Qt::Key_End);
            if (!Check()) return false;
            return EndShown();
        } else if (op < 49) {
            // Home works like End: HomeShown waits for scrollY 0 and requires place 0 to be in
            // view.
            Key(Qt::Key_Home);
            if (!Check()) return false;
            return HomeShown();
        } else if (op < 62) {
            // The share is in thousandths. For example, a draw of 250 scrolls to a quarter of the
            // scrollable height.
            Jump(Pick(0, 1000) / 1000.0);
        } else if (op < 70) {
            Resize();
        } else if (op < 82) {
            // A relist that fails returns at once, without the Check below.
            if (!Relist(Pick(1, 3))) return false;
        } else if (op < 97) {
            // The copy picks its rows from the range the fresh Check has just recorded.
            return Check() && CopySelection();
        } else if (!killed_) {
            killed_ = true;
            if (!Kill()) return false;
        }
        return Check();
    }
    int Ops() const { return ops_; }
    // How many of them were copies checked, relists and killed page processes.
    std::string Summary() const {
        return std::to_string(ops_) + " operations, " + std::to_string(copies_) + " copies, " +
               std::to_string(relists_) + " relists, " + std::to_string(killed_ ? 1 : 0) +
               " page process killed";
    }
    const std::string& Failure() const { return failure_; }

private:
    // Both bounds are inclusive. The picks depend only on rng_, but some branches draw fewer
    // numbers (CopySelection can return early), so one seed repeats a run only while the page
    // answers the same way.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Input events go to the view's focus proxy when it has one, otherwise to the view itself.
    QWidget* Input() { return view_->focusProxy() ? view_->focusProxy() : view_; }
    QVariant Eval(const QString& script) {
        // The result lives in a shared_ptr because the callback can still run after a timed-out
        // Eval has returned. The callback then writes into a heap pair that outlives this call.
        auto done = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
        view_->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                     [done](const QVariant& v) {
                                         *done = {true, v};
                                     });
        QElapsedTimer t;
        t.start();
        // Spins the event loop for up to 30 s. On a timeout the result is an invalid QVariant,
        // which toBool reads as false and toStringList as empty.
        while (!done->first && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done->second;
    }
    bool WaitFor(const QString& script, int patienceMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < patienceMs) {
            // Polls about every 15 ms, but one Eval can itself take up to 30 s, so patienceMs
            // bounds only when a new poll may start.
            if (Eval(script).toBool()) return true;
            QTest::qWait(15);
        }
        return false;
    }
    bool Fail(const std::string& what) {
        // The message carries the operation's number and the recent trail, so a seed can be rerun
        // to it.
        failure_ = "op " + std::to_string(ops_) + " (after " + trail_ + "): " + what;
        return false;
    }
    // The step at place pos of the model's page.
    long long IdAt(long long pos) const { return descending_ ? made_ - pos : pos + 1; }
    // The three tab-separated cells a copied row should hold: the id and " +", then the id and
    // then i(i+1)/2, each grouped and followed by ".00". Relist writes steps in the same form.
    static std::string Cells(long long i) {
        return std::to_string(i) + " +\t" + Grouped(i) + ".00\t" + Grouped(i * (i + 1) / 2) + ".00";
    }

    void Wheel(int delta, int notches) {
        // Events go to the middle of the view. The 30 ms wait afterwards lets the page react
        // before the next check.
        const QPoint at(view_->width() / 2, view_->height() / 2);
        for (int i = 0; i < notches; ++i) {
            QWheelEvent e(at, view_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(Input(), &e);
        }
        QTest::qWait(30);
    }
    void Key(Qt::Key key) {
        QTest::keyClick(Input(), key);
        QTest::qWait(30);
    }
    void Jump(double share) {
        Eval(QStringLiteral("window.scrollTo(0,(document.documentElement.scrollHeight-"
                            "window.innerHeight)*%1)")
                 .arg(share));
        QTest::qWait(30);
    }
    void Resize() {
        const QSize now = win_->size();
        // A random change of up to 80 px, clamped to 320..900 wide and 360..900 high. For example,
        // 880 wide plus 50 gives 900.
        const int w = std::max(320, std::min(900, now.width() + Pick(-80, 80)));
        const int h = std::max(360, std::min(900, now.height() + Pick(-80, 80)));
        win_->resize(w, h);
        QTest::qWait(60);
    }
    bool Relist(int steps) {
        const int before = win_->LiveUpdates();
        for (int k = 0; k < steps; ++k) {
            // made_ grows before each write, so the model already counts the step the viewer must
            // show.
            const long long i = ++made_;
            if (!tape_->InsertStep('+', std::to_string(i), Grouped(i) + ".00",
                                   Grouped(i * (i + 1) / 2) + ".00", 2))
                return Fail("step not written");
        }
        QElapsedTimer t;
        t.start();
        // The wait needs both a new live update and a list as long as made_, so an update that
        // arrived before these writes cannot pass it.
        while (!(win_->LiveUpdates() > before &&
                 win_->PageStepIds().size() == static_cast<std::size_t>(made_))) {
            if (t.elapsed() > 30000) return Fail("no live update");
            QTest::qWait(10);
        }
        ++relists_;
        return true;
    }
    bool Kill() {
        const qint64 pid = view_->page()->renderProcessPid();
        if (pid <= 0) return Fail("no page process");
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QElapsedTimer t;
        t.start();
        while (view_->page()->renderProcessPid() <= 0 || view_->page()->renderProcessPid() == pid) {
            if (t.elapsed() > 30000) return Fail("no fresh page process");
            QTest::qWait(20);
        }
        // The page counts as back once table.D exists again and at least one of its rows carries a
        // __pos.
        if (!WaitFor(QStringLiteral("!!document.querySelector('table.D')&&"
                                    "Array.from(document.querySelectorAll('table.D tr')).some("
                                    "function(r){return r.__pos!==undefined;})")))
            return Fail("the page did not come back");
        return true;
    }
    // The data rows whose middle is in the view, clear of the scroll bars:
    // "place|first cell".
    QStringList Visible() {
        // Rows are returned in document order. A row counts when its vertical midpoint lies inside
        // the visual viewport. Rows without __pos are not data rows and are left out.
        return Eval(QStringLiteral(
                        "Array.from(document.querySelectorAll('table.D tr')).filter(function(r){"
                        "if(r.__pos===undefined)return false;var b=r.getBoundingClientRect();"
                        "var m=(b.top+b.bottom)/2;return m>0&&m<visualViewport.height;})"
                        ".map(function(r)"
                        "{return r.__pos+'|'+r.cells[0].textContent;})"))
            .toStringList();
    }
    bool Filled() {
        // Passes when every gap or part row is either hidden or wholly above or below the window,
        // so no undrawn row is in view.
        return WaitFor(QStringLiteral(
            "Array.from(document.querySelectorAll('table.D tr')).every(function(r){"
            "if(!(r.__gap||r.__part)||r.style.display==='none')return true;"
            "var b=r.getBoundingClientRect();return b.bottom<=0||b.top>=window.innerHeight;})"));
    }
    // Every row in view is the model's row for its place, in order, and the
    // program's list is the model's.
    bool Check() {
        if (!Filled()) return Fail("rows missing in view");
        const auto& ids = win_->PageStepIds();
        // The window's own list must have exactly made_ entries, whatever the page shows.
        if (ids.size() != static_cast<std::size_t>(made_))
            return Fail("the program lists " + std::to_string(ids.size()) + " rows");
        const QStringList rows = Visible();
        if (rows.isEmpty()) return Fail("no row in view");
        long long prev = -1;
        for (const QString& r : rows) {
            const long long pos = r.section(QLatin1Char('|'), 0, 0).toLongLong();
            const QString cell = r.section(QLatin1Char('|'), 1);
            // The expected first cell. For example, with made_=100 in descending order, place 0
            // must show "100 +" and place 1 "99 +".
            const std::string want = std::to_string(IdAt(pos)) + " +";
            if (cell.toStdString() != want)
                return Fail("place " + std::to_string(pos) + " shows " + cell.toStdString() +
                            ", the model " + want);
            // Visible places must follow each other without a gap or a repeat.
            if (prev >= 0 && pos != prev + 1)
                return Fail("places " + std::to_string(prev) + " and " + std::to_string(pos));
            // The window's list must hold the model's id at each shown place, not only the drawn
            // cell.
            if (ids[static_cast<std::size_t>(pos)] != IdAt(pos))
                return Fail("the program's list differs at " + std::to_string(pos));
            prev = pos;
        }
        // Records the shown range for EndShown, HomeShown and CopySelection.
        firstShown_ = rows.first().section(QLatin1Char('|'), 0, 0).toLongLong();
        lastShown_ = prev;
        return true;
    }
    bool EndShown() {
        // Allows 2 px of slack at the bottom for rounding.
        if (!WaitFor(QStringLiteral("window.scrollY+innerHeight>="
                                    "document.documentElement.scrollHeight-2")))
            return Fail("End did not reach the end: " + Where());
        if (!Check()) return false;
        if (lastShown_ != made_ - 1) return Fail("End shows place " + std::to_string(lastShown_));
        return true;
    }
    // Where the view is and what has the keys, for a failure's message.
    std::string Where() {
        const QWidget* f = QApplication::focusWidget();
        return Eval(QStringLiteral("'scroll place '+scrollY+', page place '+window.__ruvaro.pageY()"
                                   "+', of '+document.documentElement.scrollHeight+', focus in '+"
                                   "(document.activeElement||{}).nodeName+' '+document.hasFocus()"))
                   .toString()
                   .toStdString() +
               ", keys to " + (f ? f->metaObject()->className() : "none");
    }
    bool HomeShown() {
        if (!WaitFor(QStringLiteral("window.scrollY===0")))
            return Fail("Home did not reach the start: " + Where());
        if (!Check()) return false;
        if (firstShown_ != 0) return Fail("Home shows place " + std::to_string(firstShown_));
        return true;
    }
    // A selection from a row in view to another, by click and shift+click,
    // copied with Ctrl+C: the text is the model's rows from the first to the
    // last, cut where the page's own selection is cut.
    bool CopySelection() {
        // Needs at least three rows in view; otherwise the copy is skipped and counts as a pass.
        if (lastShown_ - firstShown_ < 2) return true;
        // a comes from the first half of the range, and b from after a up to the last shown place.
        // For example, with places 10..20 in view, a falls in 10..15 and b in a+1..20.
        const long long a = firstShown_ + Pick(0, static_cast<int>(lastShown_ - firstShown_) / 2);
        const long long b = a + 1 + Pick(0, static_cast<int>(lastShown_ - a - 1));
        // The middle of the part of a cell in view (or of the next cell
        // that is): a narrow view scrolls the table sideways, and a press on
        // a scroll bar selects nothing.
        auto centre = [&](long long pos, int cell) {
            // Tries the cells starting from the given one and wrapping around. It returns the
            // middle of the first cell that has at least 4 by 4 px inside the viewport. Such a
            // middle is never (0,0), so a null QPoint means none was found.
            const QVariantList r =
                Eval(QStringLiteral(
                         "(function(){var t=Array.from(document.querySelectorAll('table.D tr'))"
                         ".filter(function(r){return r.__pos===%1;})[0];if(!t)return [];"
                         "for(var k=0;k<t.cells.length;k++){"
                         "var b=t.cells[(%2+k)%t.cells.length].getBoundingClientRect();"
                         "var l=Math.max(b.left,0),r=Math.min(b.right,visualViewport.width),"
                         "u=Math.max(b.top,0),d=Math.min(b.bottom,visualViewport.height);"
                         "if(r-l>=4&&d-u>=4)return [Math.round((l+r)/2),Math.round((u+d)/2)];}"
                         "return [];})()")
                         .arg(pos)
                         .arg(cell))
                    .toList();
            return r.size() == 2 ? QPoint(r[0].toInt(), r[1].toInt()) : QPoint();
        };
        // Kept only for a failure's message.
        placeBefore_ =
            Eval(QStringLiteral("scrollY+' '+window.__ruvaro.pageY()")).toString().toStdString();
        const QPoint from = centre(a, Pick(0, 2));
        const QPoint to = centre(b, Pick(0, 2));
        // When no cell part is visible, the copy is skipped as a pass and is not counted in
        // copies_.
        if (from.isNull() || to.isNull()) return true;
        Eval(QStringLiteral("getSelection().removeAllRanges()"));
        QTest::qWait(550);  // no double-click with an earlier click
        QTest::mouseMove(Input(), from);
        QTest::mouseClick(Input(), Qt::LeftButton, Qt::NoModifier, from);
        // Records the selection's range count and the anchor's row after the first click, for a
        // failure's message.
        caret_ = Eval(QStringLiteral("(function(){var s=getSelection();var n=s.anchorNode;"
                                     "while(n&&n.nodeName!=='TR')n=n.parentNode;"
                                     "return s.rangeCount+' at '+(n?n.__pos:'none');})()"))
                     .toString()
                     .toStdString();
        // The pointer moves there first, as a hand does.
        QTest::mouseMove(Input(), to);
        QTest::qWait(50);
        QTest::mouseClick(Input(), Qt::LeftButton, Qt::ShiftModifier, to);
        // The shift+click must widen the caret into a selection within 5 s.
        if (!WaitFor(QStringLiteral("!getSelection().isCollapsed"), 5000)) {
            const QString state =
                Eval(
                    QStringLiteral("(function(){var s=getSelection();var n=s.anchorNode;"
                                   "while(n&&n.nodeName!=='TR')n=n.parentNode;"
                                   "return s.rangeCount+' '+s.isCollapsed+' at '+(n?n.__pos:"
                                   "'none')+' y '+scrollY+' page y '+window.__ruvaro.pageY();})()"))
                    .toString();
            return Fail("no selection made from row " + std::to_string(a) + " to " +
                        std::to_string(b) + " (caret " + caret_ + "; then " + state.toStdString() +
                        ")");
        }
        // The presses' rows are the selection's: a view that moved under
        // them fails here, not as a wrong copy.
        const QStringList ends =
            Eval(QStringLiteral("(function(){var s=getSelection();function at(n){"
                                "while(n&&n.nodeName!=='TR')n=n.parentNode;"
                                "return n&&n.__pos!==undefined?n.__pos:-1;}"
                                "return [at(s.anchorNode),at(s.focusNode),scrollY,"
                                "window.__ruvaro.pageY()].join('|');})()"))
                .toString()
                .split(QLatin1Char('|'));
        // The anchor and the focus rows must be a and b, in either order.
        if (ends.size() != 4 || std::min(ends[0].toLongLong(), ends[1].toLongLong()) != a ||
            std::max(ends[0].toLongLong(), ends[1].toLongLong()) != b)
            return Fail("the presses in rows " + std::to_string(a) + " and " + std::to_string(b) +
                        " selected " + ends.join(QLatin1Char(' ')).toStdString() +
                        " (rows, scroll place, page place; " + placeBefore_ + " before)");
        // The page's own selection text, split into lines, is used to compare the copy's cut first
        // and last lines.
        const QStringList native =
            Eval(QStringLiteral("getSelection().toString()")).toString().split(QLatin1Char('\n'));
        QClipboard* cb = QGuiApplication::clipboard();
        // A marker in the clipboard lets the loop tell when Ctrl+C has replaced it; the wait lasts
        // up to 10 s.
        cb->setText(QStringLiteral("\x01none"));
        QTest::keyClick(Input(), Qt::Key_C, Qt::ControlModifier);
        QElapsedTimer t;
        t.start();
        while (cb->text() == QStringLiteral("\x01none") && t.elapsed() < 10000) QTest::qWait(10);
        const QStringList lines = cb->text().split(QLatin1Char('\n'));
        // One line per row. For example, rows 12..15 give 4 lines.
        if (lines.size() != b - a + 1)
            return Fail("copied " + std::to_string(lines.size()) + " lines for rows " +
                        std::to_string(a) + ".." + std::to_string(b));
        // The first and last lines may be cut inside a cell, so they are compared with the page's
        // selection rather than the model.
        if (lines.first() != native.first() || lines.last() != native.last())
            return Fail("the copy's ends differ from the selection's");
        for (int i = 1; i + 1 < lines.size(); ++i) {
            // Each inner line must be the model's full row for its place.
            if (lines[i].toStdString() != Cells(IdAt(a + i)))
                return Fail("copied line " + std::to_string(i) + " of rows " + std::to_string(a) +
                            ".." + std::to_string(b) + ": " + lines[i].toStdString() +
                            ", the model " + Cells(IdAt(a + i)) + " (copied [" +
                            lines.join(QLatin1Char('|')).toStdString() + "], selected [" +
                            native.join(QLatin1Char('|')).toStdString() + "])");
        }
        // Clears the selection so that the next copy starts from a fresh click.
        Eval(QStringLiteral("getSelection().removeAllRanges()"));
        ++copies_;
        return true;
    }

    viewer::CD_FindR* win_;
    browser::CWebBrowser2* view_;
    tape::Tape* tape_;
    // The model's row count; it grows only in Relist.
    long long made_;
    bool descending_;
    // Seeded in the constructor; every random choice comes from this generator.
    std::mt19937 rng_;
    int ops_ = 0;
    bool killed_ = false;
    int copies_ = 0;
    int relists_ = 0;
    // The first and last places seen by the last successful Check.
    long long firstShown_ = 0;
    long long lastShown_ = 0;
    std::string failure_;
    // The recent operation names, for a failure's message.
    std::string trail_;
    // The selection state after the first click, for a failure's message.
    std::string caret_;
    // The scroll and page places before the clicks, for a failure's message.
    std::string placeBefore_;
};

}  // namespace ruvaro::bench
