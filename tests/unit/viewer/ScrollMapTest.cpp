// The squeezed scroll range of a very long page: the script's own functions,
// run in a script engine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <cmath>
#include <vector>

#include "browser/PageScripts.h"

namespace ruvaro::browser {
namespace {

class ScrollMap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        fns_ = engine_.evaluate(QString::fromUtf8(kScrollMapSource)).call();
        ASSERT_TRUE(fns_.isObject()) << fns_.toString().toStdString();
    }
    QJSValue Map(double virtualMax, double realMax) { return Call("make", {virtualMax, realMax}); }
    QJSValue Call(const char* fn, const QJSValueList& args) {
        QJSValue r = fns_.property(QString::fromLatin1(fn)).call(args);
        EXPECT_FALSE(r.isError()) << r.toString().toStdString();
        return r;
    }
    double Real(const QJSValue& m, double y) { return Call("realOf", {m, y}).toNumber(); }
    double Virtual(const QJSValue& m, double r) { return Call("virtualOf", {m, r}).toNumber(); }
    double Offset(const QJSValue& m, double y) { return Call("offsetAt", {m, y}).toNumber(); }
    int Row(double y, double y0, double pitch, double n) {
        return Call("rowAt", {y, y0, pitch, n}).toInt();
    }

    static QCoreApplication* app_;
    QJSEngine engine_;
    QJSValue fns_;
};
QCoreApplication* ScrollMap::app_ = nullptr;

struct Range {
    double virtualMax, realMax;
};
// A million rows of 27 pixels and of 20, a page just over the limit, one far
// over it, one with an odd real range.
const Range kRanges[] = {{27000000 + 90 - 600, 8388608 + 90 - 600},
                         {20000000, 8388000},
                         {8388609, 8388608},
                         {400000000, 8388000},
                         {12345679, 4999999}};

// The ends of the scroll range are the ends of the page, both ways.
TEST_F(ScrollMap, EndsMeetEnds) {
    for (const Range& c : kRanges) {
        const QJSValue m = Map(c.virtualMax, c.realMax);
        EXPECT_EQ(Virtual(m, 0), 0);
        EXPECT_EQ(Virtual(m, c.realMax), c.virtualMax);
        EXPECT_EQ(Real(m, 0), 0);
        EXPECT_EQ(Real(m, c.virtualMax), c.realMax);
        // Beyond the ends: the ends.
        EXPECT_EQ(Virtual(m, -50), 0);
        EXPECT_EQ(Virtual(m, c.realMax + 1e6), c.virtualMax);
        EXPECT_EQ(Real(m, c.virtualMax + 1e6), c.realMax);
    }
}

// A jump to a real place and back gives that place; every page place lies in
// the real range, and jumps further down the scroll bar never go up the page.
TEST_F(ScrollMap, RoundTripsAndRanges) {
    for (const Range& c : kRanges) {
        const QJSValue m = Map(c.virtualMax, c.realMax);
        double last = -1;
        for (double r = 0; r <= c.realMax; r += std::floor(c.realMax / 997) + 0.5) {
            const double y = Virtual(m, r);
            ASSERT_GE(y, last) << "real " << r;
            last = y;
            ASSERT_EQ(Real(m, y), r) << "real " << r << " page " << y;
            ASSERT_EQ(Offset(m, y), y - r);
        }
        for (double y = 0; y <= c.virtualMax; y += std::floor(c.virtualMax / 1009)) {
            const double r = Real(m, y);
            ASSERT_GE(r, 0) << "page " << y;
            ASSERT_LE(r, c.realMax) << "page " << y;
        }
    }
}

// Small steps (wheel, arrows, Page Down) move the view pixel for pixel; only
// at the borders of the pieces the real place falls back, and the offset
// grows there by an even step.
TEST_F(ScrollMap, SmallStepsMovePixelForPixel) {
    const QJSValue m = Map(20000000, 8388000);
    const int pieces = m.property(QStringLiteral("J")).toInt();
    ASSERT_GE(pieces, 64);
    const double jump = (20000000.0 - 8388000.0) / (pieces - 1);
    int borders = 0;
    double prevReal = 0, prevOffset = 0;
    for (double y = 523; y <= 20000000; y += 523) {
        const double r = Real(m, y), off = Offset(m, y);
        if (off != prevOffset) {
            ++borders;
            EXPECT_NEAR(off - prevOffset, jump, 1.0) << "page " << y;
            EXPECT_LT(r, prevReal);
        } else {
            ASSERT_EQ(r - prevReal, 523) << "page " << y;
        }
        prevReal = r;
        prevOffset = off;
    }
    EXPECT_EQ(borders, pieces - 1);
}

// A page that fits is not squeezed: place for place.
TEST_F(ScrollMap, PageThatFitsIsUnchanged) {
    for (double v : {0.0, 600.0, 2700000.0}) {
        const QJSValue m = Map(v, v);
        EXPECT_EQ(m.property(QStringLiteral("X")).toNumber(), 0);
        for (double y : {0.0, v / 3, v}) {
            EXPECT_EQ(Real(m, y), y);
            EXPECT_EQ(Virtual(m, y), y);
        }
    }
}

// Rows by place: a 1,000,000-row page of 27-pixel rows below a 30-pixel
// header, a 600-pixel view and a 60-pixel tail. At the top of the scroll
// range row 0 is at the top; at its end the last row is at the bottom, just
// above the tail; in between a jump shows the row in proportion.
TEST_F(ScrollMap, RowsByPlace) {
    const double n = 1000000, pitch = 27, y0 = 30, tail = 60, view = 600;
    const double limit = 8388608;
    const double virtualMax = y0 + n * pitch + tail - view;
    const double realMax = y0 + limit + tail - view;
    const QJSValue m = Map(virtualMax, realMax);
    EXPECT_EQ(Row(Virtual(m, 0), y0, pitch, n), 0);
    const double end = Virtual(m, realMax);
    EXPECT_EQ(Row(end + view - tail - 1, y0, pitch, n), n - 1);
    EXPECT_GT(Row(end, y0, pitch, n), n - view / pitch - 2);
    for (double share : {0.25, 0.5, 0.75}) {
        const int row = Row(Virtual(m, realMax * share), y0, pitch, n);
        EXPECT_NEAR(row / n, share, 0.02) << share;
    }
    // A row's place and back.
    for (double pos : {0.0, 1.0, 499999.0, 999999.0})
        EXPECT_EQ(Row(Call("placeOfRow", {pos, y0, pitch}).toNumber(), y0, pitch, n), pos);
}

}  // namespace
}  // namespace ruvaro::browser
