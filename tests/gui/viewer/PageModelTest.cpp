// The model test of the drawn page: seeded random operations on the real
// viewer (PageModelRun.h), the rows in view and every copy checked against
// the model after each one. A few seeds here; bench_viewerwin_model runs many.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "BenchTape.h"
#include "PageModelRun.h"
#include "ViewerFixture.h"
#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

struct Case {
    int rows;
    int squeeze;  // the height above which the page is squeezed (0: the engine's)
    bool descending;
    unsigned seed;
    int ops;
};

class PageModel : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        host.reset();
        platform::seam::Reset();
    }
    QTemporaryDir dir;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    viewer::CD_FindR* win = nullptr;
};

int g_opsRun = 0;

TEST_P(PageModel, RowsInViewAndCopiesAreTheModels) {
    const Case c = GetParam();
    const std::string path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
    ASSERT_TRUE(bench::MakeTapeFile(path, c.rows));
    tape = std::make_unique<tape::Tape>(path);
    ASSERT_TRUE(tape->Open());
    platform::seam::Enable(true);
    platform::seam::Reset();
    test::OpenViewer(tape.get(), nullptr, host, win);
    browser::CWebBrowser2& view = *win->Browser();
    view.SetSqueezeHeight(c.squeeze);
    win->KindList()->setCurrentIndex(win->KindList()->findText(test::U("全")));
    QSignalSpy loaded(&view, &browser::CWebBrowser2::pageLoaded);
    QTest::mouseClick(
        win->ItemAs<QPushButton>(c.descending ? viewer::IDC_SORTDESC : viewer::IDC_SORTNONE),
        Qt::LeftButton);
    while (view.LoadedGeneration() != view.PageGeneration()) ASSERT_TRUE(loaded.wait(60000));
    ASSERT_TRUE(test::WaitFor(view,
                              QStringLiteral("document.querySelector('table.D').rows[0]"
                                             ".cells[2].hasAttribute('data-w')"),
                              60000));
    view.setFocus();
    bench::PageModelRun run(win, tape.get(), c.rows, c.descending, c.seed);
    for (int i = 0; i < c.ops; ++i)
        ASSERT_TRUE(run.Step()) << "seed " << c.seed << ", " << run.Failure();
    g_opsRun += run.Ops();
    std::printf("model test (seed %u): %s; %d operations in all so far\n", c.seed,
                run.Summary().c_str(), g_opsRun);
}

// A million rows are squeezed at the engine's own height, and their table is
// wider than the window at its narrowest: the view scrolls sideways too, and
// seed 1 selects up to a row half under the horizontal scroll bar.
INSTANTIATE_TEST_SUITE_P(Seeds, PageModel,
                         ::testing::Values(Case{300, 0, false, 1, 40}, Case{300, 0, true, 2, 40},
                                           Case{20000, 100000, false, 3, 40},
                                           Case{20000, 100000, true, 4, 40},
                                           Case{1000000, 0, false, 1, 40}));

}  // namespace
}  // namespace ruvaro
