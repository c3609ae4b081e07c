// The browser view locked down and kept alive: what a page may not do
// (navigate, read local files, write the clipboard on its own), and the
// view's recovery when its page process is killed.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEngineSettings>
#include <csignal>
#include <string>
#include <vector>

#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro {
namespace {

using browser::CWebBrowser2;
using test::Eval;
using test::WaitFor;

// Builds n data rows, row i as its number, a plus, i with .00 and i with 0.00: for i = 3, {"3",
// "+", "3.00", "30.00"}. The shown page's table.D has two rows beyond these, so Rows(3) counts 5
// tr.
std::vector<std::vector<std::string>> Rows(int n) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= n; ++i) {
        const std::string s = std::to_string(i);
        rows.push_back({s, "+", s + ".00", s + "0.00"});
    }
    return rows;
}

class BrowserLockTest : public ::testing::Test {
protected:
    // The spy is created before Navigate2 so a quick loadFinished is not missed; every test begins
    // on a loaded about:blank.
    void SetUp() override {
        view.resize(640, 480);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
        view.Navigate2(QStringLiteral("about:blank"));
        ASSERT_TRUE(loaded.wait(30000));
    }
    // ShowHtml returns the page's generation; pageLoaded may still be firing for earlier pages, so
    // this waits until LoadedGeneration reaches the new one, up to a minute per signal. A failed
    // ASSERT returns from Show only.
    void Show(const std::string& html) {
        QSignalSpy spy(&view, &CWebBrowser2::pageLoaded);
        const int gen = view.ShowHtml(html);
        while (view.LoadedGeneration() != gen) ASSERT_TRUE(spy.wait(60000));
    }
    QString Js(const QString& s) { return Eval(view, s).toString(); }
    // Kills the page process of the page shown; returns its id.
    qint64 KillRenderer() {
        // Only a positive pid is killed; SIGKILL gives the page process no chance to finish.
        const qint64 pid = view.page()->renderProcessPid();
        EXPECT_GT(pid, 0);
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        return pid;
    }

    CWebBrowser2 view;
};

// ------------------------------------------------------------------ settings

TEST_F(BrowserLockTest, SettingsReadBackOnEveryPageTheViewMakes) {
    struct Setting {
        QWebEngineSettings::WebAttribute attribute;
        bool on;
        const char* name;
    };
    // The value each attribute must read back on every page the view makes.
    const Setting table[] = {
        {QWebEngineSettings::JavascriptCanAccessClipboard, false, "JavascriptCanAccessClipboard"},
        {QWebEngineSettings::JavascriptCanPaste, false, "JavascriptCanPaste"},
        {QWebEngineSettings::JavascriptCanOpenWindows, false, "JavascriptCanOpenWindows"},
        {QWebEngineSettings::LocalContentCanAccessFileUrls, false, "LocalContentCanAccessFileUrls"},
        {QWebEngineSettings::LocalContentCanAccessRemoteUrls, false,
         "LocalContentCanAccessRemoteUrls"},
        {QWebEngineSettings::NavigateOnDropEnabled, false, "NavigateOnDropEnabled"},
        {QWebEngineSettings::AllowRunningInsecureContent, false, "AllowRunningInsecureContent"},
        {QWebEngineSettings::PluginsEnabled, false, "PluginsEnabled"},
        {QWebEngineSettings::ErrorPageEnabled, false, "ErrorPageEnabled"},
        {QWebEngineSettings::JavascriptEnabled, true, "JavascriptEnabled"},
    };
    // when names the moment in the failure message.
    auto check = [&](const char* when) {
        for (const Setting& s : table) {
            EXPECT_EQ(view.page()->settings()->testAttribute(s.attribute), s.on)
                << s.name << " " << when;
        }
    };
    check("at the start");
    // A large page gives way to a fresh page of the view's own making.
    Show(viewer::BuildPageText(Rows(12000)).text);
    Show(viewer::BuildPageText(Rows(3)).text);
    check("on a fresh page after a large one");
    // After the kill the view must make a new page showing the same three rows, 3 + 2 = 5 tr.
    KillRenderer();
    ASSERT_TRUE(
        WaitFor(view, QStringLiteral("document.querySelectorAll('table.D tr').length===5")));
    check("on the page made after the page process died");
}

// ------------------------------------------------------------------ navigation

TEST_F(BrowserLockTest, PageScriptNavigatesNowhere) {
    QTemporaryDir dir;
    QFile target(dir.filePath(QStringLiteral("elsewhere.html")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("<p id='elsewhere'>elsewhere</p>");
    target.close();
    const QString file = QUrl::fromLocalFile(target.fileName()).toString();
    // Six ways a script can try to leave or pull in the local file: location.href, location.assign
    // with a data URL, a clicked link, a submitted form, an iframe and window.open.
    const QString tries[] = {
        QStringLiteral("location.href='%1'").arg(file),
        QStringLiteral("location.assign('data:text/html,<p id=elsewhere>x</p>')"),
        QStringLiteral("(function(){var "
                       "a=document.createElement('a');a.href='%1';document.body.appendChild(a);"
                       "a.click();})()")
            .arg(file),
        QStringLiteral("(function(){var f=document.createElement('form');f.action='%1';"
                       "document.body.appendChild(f);f.submit();})()")
            .arg(file),
        QStringLiteral("(function(){var i=document.createElement('iframe');i.id='frame';i.src='%1';"
                       "document.body.appendChild(i);})()")
            .arg(file),
        QStringLiteral("window.open('%1')").arg(file),
    };
    for (const QString& script : tries) {
        // Each try gets a fresh page, so one try's effects cannot carry into the next.
        Show(viewer::BuildPageText(Rows(2)).text);
        Eval(view, script);
        QTest::qWait(1000);
        // Pages made by ShowHtml stay at about:blank with Rows(2) + 2 = 4 rows; a navigation would
        // change either.
        EXPECT_EQ(view.page()->url().toString(), QStringLiteral("about:blank"))
            << script.toStdString();
        EXPECT_EQ(
            Eval(view, QStringLiteral("document.querySelectorAll('table.D tr').length")).toInt(), 4)
            << script.toStdString();
        // A frame may exist, but holds nothing of the file.
        EXPECT_EQ(
            Js(QStringLiteral(
                "(function(){var f=document.getElementById('frame');if(!f)return 'none';"
                "try{return f.contentDocument&&f.contentDocument.getElementById('elsewhere')"
                "?'loaded':'empty';}catch(e){return 'closed';}})()")) != QStringLiteral("loaded"),
            true)
            << script.toStdString();
    }
}

TEST_F(BrowserLockTest, FilePageLoadedByAddressCannotReadLocalFiles) {
    QTemporaryDir dir;
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET-FIGURES");
    secret.close();
    QFile page(dir.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The page tries a synchronous XMLHttpRequest and a fetch of secret.txt beside it; each
    // outcome is stored on window as read:… or blocked.
    page.write(
        "<html><body><p id='p'>page</p><script>"
        "window.sync='pending';window.async='pending';"
        "try{var x=new "
        "XMLHttpRequest();x.open('GET','secret.txt',false);x.send();window.sync='read:'+x."
        "responseText;}"
        "catch(e){window.sync='blocked';}"
        "fetch('secret.txt').then(function(r){return "
        "r.text();}).then(function(t){window.async='read:'+t;},"
        "function(){window.async='blocked';});"
        "</script></body></html>");
    page.close();
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.Navigate2(QUrl::fromLocalFile(page.fileName()).toString());
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_EQ(Js(QStringLiteral("document.getElementById('p').textContent")),
              QStringLiteral("page"));
    // The fetch settles later than the load, so this waits for it before both are compared.
    ASSERT_TRUE(WaitFor(view, QStringLiteral("window.async!=='pending'")));
    EXPECT_EQ(Js(QStringLiteral("window.sync")), QStringLiteral("blocked"));
    EXPECT_EQ(Js(QStringLiteral("window.async")), QStringLiteral("blocked"));
}

TEST_F(BrowserLockTest, DropDoesNotNavigate) {
    QTemporaryDir dir;
    QFile dropped(dir.filePath(QStringLiteral("dropped.html")));
    ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
    dropped.write("<p>dropped</p>");
    dropped.close();
    Show(viewer::BuildPageText(Rows(2)).text);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped.fileName())});
    // The drop is sent as enter, move, drop to the widget that takes the view's input.
    QWidget* target = test::InputWidget(view);
    const QPointF at(100, 100);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Time for a navigation to start if the drop caused one.
    QTest::qWait(1500);
    EXPECT_EQ(view.page()->url().toString(), QStringLiteral("about:blank"));
    EXPECT_EQ(Eval(view, QStringLiteral("document.querySelectorAll('table.D tr').length")).toInt(),
              4);
}

// ------------------------------------------------------------------ clipboard

TEST_F(BrowserLockTest, PageScriptCannotWriteTheClipboardOnItsOwn) {
    // Every way a script has, tried on a timer: none reaches the clipboard,
    // neither without a click nor well after one.
    const QString attempts = QStringLiteral(
        "window.tries=0;setInterval(function(){window.tries++;"
        "try{window.clipboardData.setData('text','BY-SCRIPT-1');}catch(e){}"
        "try{window.__ruvaro.copyText('BY-SCRIPT-2');}catch(e){}"
        "console.log('\\u0001ruvaro:clip:BY-SCRIPT-3');"
        "try{var r=document.createRange();r.selectNodeContents(document.body);var s=getSelection();"
        "s.removeAllRanges();s.addRange(r);document.execCommand('copy');}catch(e){}"
        "try{navigator.clipboard.writeText('BY-SCRIPT-4').catch(function(){});}catch(e){}"
        "},100);");
    // The same script runs once without a click and once after a click on the page.
    for (const bool clickFirst : {false, true}) {
        // Timers live on with the window from one page to the next: none left.
        Eval(view, QStringLiteral("for(var i=1;i<100000;i++)clearInterval(i);"));
        Show(viewer::BuildPageText(Rows(3)).text);
        // Any write by the script would replace this text.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        if (clickFirst) {
            // A click on the page, not on the menu: it lets no script write later on.
            test::Click(view, Qt::LeftButton, {20, 400});
            QTest::qWait(1500);
        }
        Eval(view, attempts);
        // Fifteen ticks of the 100 ms interval, so each way has been tried repeatedly.
        ASSERT_TRUE(WaitFor(view, QStringLiteral("window.tries>=15")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"))
            << "click first: " << clickFirst;
    }
}

// ------------------------------------------------------------------ page process ends

TEST_F(BrowserLockTest, KilledPageProcessShowsTheSamePageAgain) {
    Show(viewer::BuildPageText(Rows(4)).text);
    // A global on the old page; on the page made after the kill it is undefined and reads back as
    // an empty string.
    Eval(view, QStringLiteral("t='state of the old page';"));
    const qint64 old = KillRenderer();
    ASSERT_TRUE(
        WaitFor(view, QStringLiteral("document.querySelectorAll('table.D tr').length===6")));
    EXPECT_NE(view.page()->renderProcessPid(), old);
    // Row 4 of table.D is the fourth data row, so the page holds the same rows as before.
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('table.D').rows[4].cells[0].textContent")),
              QStringLiteral("4 +"));
    // The page runs again: its load handler, its menu, a fresh script state.
    ASSERT_TRUE(WaitFor(view, QStringLiteral("typeof ip1!=='undefined'&&ip1.value==='复制'")));
    EXPECT_EQ(Js(QStringLiteral("t")), QString());
    // A right click on the page; the menu then has three child nodes.
    test::Click(view, Qt::RightButton, {200, 150});
    EXPECT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===3")));
    EXPECT_EQ(view.FailureNotice(), nullptr);
    // Later pages come as before.
    Show(viewer::BuildPageText(Rows(7)).text);
    EXPECT_EQ(Eval(view, QStringLiteral("document.querySelectorAll('table.D tr').length")).toInt(),
              9);
}

TEST_F(BrowserLockTest, KilledAgainWhileShowingAgainGivesOneNoticeUntilTheNextPage) {
    // 60000 rows make the reshow slow enough to kill its process before it finishes.
    const std::string large = viewer::BuildPageText(Rows(60000)).text;
    Show(large);
    const qint64 first = KillRenderer();
    // The fresh page's process, killed before the page is back.
    qint64 second = 0;
    // Polls for up to 15 s (3000 × 5 ms) until the view reports a new page process.
    for (int i = 0; i < 3000 && (second == 0 || second == first); ++i) {
        QTest::qWait(5);
        second = view.page()->renderProcessPid();
    }
    ASSERT_NE(second, first);
    ASSERT_NE(view.LoadedGeneration(), view.PageGeneration())
        << "the page came back before the second kill";
    ::kill(static_cast<pid_t>(second), SIGKILL);
    // Polls up to 10 s (1000 × 10 ms) for the failure notice to be shown.
    for (int i = 0;
         i < 1000 && (view.FailureNotice() == nullptr || !view.FailureNotice()->isVisible()); ++i) {
        QTest::qWait(10);
    }
    ASSERT_NE(view.FailureNotice(), nullptr);
    EXPECT_TRUE(view.FailureNotice()->isVisible());
    EXPECT_TRUE(view.FailureNotice()->text().contains(QStringLiteral("意外结束")))
        << view.FailureNotice()->text().toStdString();
    // No endless restarting meanwhile.
    QTest::qWait(1000);
    // A pid of 0 means no page process was started again after the second kill.
    EXPECT_EQ(view.page()->renderProcessPid(), 0);
    // The next page is shown on a fresh page, and the notice goes.
    Show(viewer::BuildPageText(Rows(3)).text);
    EXPECT_EQ(Eval(view, QStringLiteral("document.querySelectorAll('table.D tr').length")).toInt(),
              5);
    EXPECT_FALSE(view.FailureNotice()->isVisible());
}

}  // namespace
}  // namespace ruvaro
