// The row channel of a drawn page answering the page's requests for rows
// later (read on another thread): each answer goes to the page only while
// the page still shows the page and the list of rows it asked from, in the
// order the answers come; without a later answer the rows go at once.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "browser/RowChannel.h"

namespace ruvaro {
namespace {

using browser::RowChannel;

struct Asked {
    int listing;
    std::size_t first;
    std::size_t count;
    RowChannel::Answer answer;
};

class RowChannelTest : public ::testing::Test {
protected:
    RowChannelTest() : channel([this](const QString& script) { sent << script; }) {}

    // A list of rows whose requests wait in asked until the test answers them.
    RowChannel::AskFn Later() {
        return
            [this](int listing, std::size_t first, std::size_t count, RowChannel::Answer answer) {
                asked.push_back({listing, first, count, std::move(answer)});
            };
    }
    static RowChannel::BlockFn Now(const std::string& name) {
        return [name](std::size_t first, std::size_t count) {
            return name + ":" + std::to_string(first) + "+" + std::to_string(count);
        };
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
    static QString RowsScript(int gen, int listing, std::size_t first, const char* html) {
        return QStringLiteral("window.__ruvaro.rows(%1,%2,%3,\"%4\");")
            .arg(gen)
            .arg(listing)
            .arg(first)
            .arg(QString::fromUtf8(html));
    }

    QStringList sent;
    std::vector<Asked> asked;
    RowChannel channel;
};

TEST_F(RowChannelTest, AnswersGoInTheOrderTheyComeWhileThePageAndListStay) {
    channel.Reset(3);
    channel.Start(3, 1000, 1, Now("now"), Later());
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
    const int refused = channel.Relist(3, 1005, 1, Now("refused"), "<tr>", Later());
    channel.Settle(refused, false);
    asked[2].answer("c");
    EXPECT_EQ(Rows(), QStringList({RowsScript(3, 0, 950, "c")}));

    // A relist the page took: answers for the old list go nowhere, and the
    // page's requests go to the new list's reader.
    Need(3, 0, 400);
    const int taken = channel.Relist(3, 1010, 1, Now("taken"), "<tr>", Later());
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
    channel.Reset(4);
    channel.Start(4, 1000, 1, Now("next"), Later());
    asked[5].answer("gone");
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(RowChannelTest, WithoutALaterAnswerTheRowsGoAtOnce) {
    channel.Reset(1);
    channel.Start(1, 150, 1, Now("now"));
    Need(1, 0, 100);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Rows(), QStringList({RowsScript(1, 0, 100, "now:100+50")}));
    // The page asks for the rows of a list offered with a later answer: it took it.
    const int listing = channel.Relist(1, 300, 1, Now("now2"), "<tr>", Later());
    Need(1, listing, 200);
    EXPECT_EQ(channel.Listing(), listing);
    ASSERT_EQ(asked.size(), 1u);
    asked[0].answer("later");
    EXPECT_EQ(Rows(), QStringList({RowsScript(1, listing, 200, "later")}));
    // A relist still draws its rows at once.
    EXPECT_EQ(channel.Block(listing, 0, 2), "now2:0+2");
}

}  // namespace
}  // namespace ruvaro
