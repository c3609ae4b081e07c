// The row channel of a drawn page with the page model answering the page's
// requests for rows later (read on another thread): each answer goes to the
// page only while the page still shows the page and the list of rows it
// asked from, in the order the answers come; without a later answer the
// rows go at once, read here.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewerFixture.h"
#include "browser/RowChannel.h"
#include "browser/WebBrowser.h"
#include "calc/Calculator.h"
#include "tape/Tape.h"
#include "tape/TapeReader.h"
#include "viewer/window/PageModel.h"

namespace ruvaro {
namespace {

using browser::RowChannel;
using viewer::PageModel;

struct Asked {
    int listing;
    std::size_t first;
    std::size_t count;
    browser::RowOwner::Answer answer;
};

viewer::PageIds List(std::int64_t from, std::int64_t to) {
    auto list = std::make_shared<viewer::StepIdList>();
    for (std::int64_t id = from; id <= to; ++id) list->Add(id);
    return list;
}

class RowChannelTest : public ::testing::Test {
protected:
    RowChannelTest() : channel([this](const QString& script) { sent << script; }) {
        channel.SetOwner(&model);
    }

    // Requests wait in asked until the test answers them.
    void AnswerLater() {
        model.SetAsker([this](int listing, PageModel::BlockFn, std::size_t first, std::size_t count,
                              browser::RowOwner::Answer answer) {
            asked.push_back({listing, first, count, std::move(answer)});
            return true;
        });
    }
    void NewPage(int gen, std::int64_t rows) {
        channel.Reset(gen);
        model.Reset(true);
        model.SetIds(List(1, rows));
        channel.Start(gen);
    }
    void Need(int gen, int listing, std::size_t first, std::size_t count = 100) {
        const QString rest =
            QStringLiteral("%1:%2:%3:%4").arg(gen).arg(listing).arg(first).arg(count);
        ASSERT_TRUE(channel.OnReport(u"need", rest));
    }
    // The rows scripts sent since the last look.
    QStringList Rows() {
        QStringList rows;
        for (const QString& s : sent)
            if (s.startsWith(QStringLiteral("window.__ruvaro.rows("))) rows << s;
        sent.clear();
        return rows;
    }
    static QString RowsScript(int gen, int listing, std::size_t first, const QString& html) {
        QString script =
            QStringLiteral("window.__ruvaro.rows(%1,%2,%3,").arg(gen).arg(listing).arg(first);
        browser::AppendJsString(script, html.toStdString());
        return script + QStringLiteral(");");
    }

    QStringList sent;
    std::vector<Asked> asked;
    std::unique_ptr<tape::TapeReader> reader;
    PageModel model{[this] { return reader.get(); }};
    RowChannel channel;
};

TEST_F(RowChannelTest, AnswersGoInTheOrderTheyComeWhileThePageAndListStay) {
    AnswerLater();
    NewPage(3, 1000);
    Need(3, 0, 200);
    Need(3, 0, 300);
    Need(3, 0, 950);  // the last block: only the rows there are
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].listing, 0);
    EXPECT_EQ(asked[2].first, 950u);
    EXPECT_EQ(asked[2].count, 50u);
    EXPECT_TRUE(Rows().isEmpty());  // nothing read here
    asked[1].answer("b");
    asked[0].answer("a");
    EXPECT_EQ(Rows(), QStringList({RowsScript(3, 0, 300, "b"), RowsScript(3, 0, 200, "a")}));
    EXPECT_EQ(channel.Answered(), 2u);

    // A relist the page refused: the list asked from is still the page's.
    const int refused = model.Offer(List(1, 1005), "");
    channel.Settle(refused, false);
    asked[2].answer("c");
    EXPECT_EQ(Rows(), QStringList({RowsScript(3, 0, 950, "c")}));

    // A relist the page took: answers for the old list go nowhere, and the
    // page's requests are asked for the new list.
    Need(3, 0, 400);
    const int taken = model.Offer(List(1, 1010), "");
    channel.Settle(taken, true);
    asked[3].answer("old");
    EXPECT_TRUE(Rows().isEmpty());
    Need(3, taken, 400);
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[4].listing, taken);
    asked[4].answer("new");
    EXPECT_EQ(Rows(), QStringList({RowsScript(3, taken, 400, "new")}));

    // A new page: what the last one asked for goes nowhere.
    Need(3, taken, 500);
    NewPage(4, 1000);
    asked[5].answer("gone");
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(RowChannelTest, WithoutALaterAnswerTheRowsGoAtOnce) {
    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<tape::Tape> tape;
    ASSERT_NO_FATAL_FAILURE(test::OpenTape(dir, path, tape));
    calc::Calculator calc;
    for (int i = 1; i <= 300; ++i) {
        const calc::StepOutcome out = calc.CommitEntry(std::to_string(i));
        ASSERT_TRUE(tape->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale));
    }
    reader = std::make_unique<tape::TapeReader>(path);
    ASSERT_TRUE(reader->IsOpen());

    NewPage(1, 150);
    Need(1, 0, 100);
    EXPECT_TRUE(asked.empty());
    const std::string first = model.Block(0, 100, 50);
    EXPECT_EQ(first.rfind("<tr><td>101 +", 0), 0u) << first;
    EXPECT_EQ(Rows(), QStringList({RowsScript(1, 0, 100, QString::fromStdString(first))}));

    // The page asks for the rows of a list offered: it took it, and they
    // are asked for later once the model can.
    AnswerLater();
    const int listing = model.Offer(List(1, 300), "");
    Need(1, listing, 200);
    EXPECT_EQ(channel.Listing(), listing);
    ASSERT_EQ(asked.size(), 1u);
    asked[0].answer("later");
    EXPECT_EQ(Rows(), QStringList({RowsScript(1, listing, 200, "later")}));
    // A relist still draws its rows at once.
    EXPECT_NE(channel.Block(listing, 0, 2).find("<td>2 +"), std::string::npos);
}

}  // namespace
}  // namespace ruvaro
