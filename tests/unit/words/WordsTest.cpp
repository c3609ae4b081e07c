// The amount read aloud and written in capital figures, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "words/Words.h"

namespace ruvaro::words {
namespace {

struct Case {
    std::string shown;
    std::string words;
};

void ExpectSpoken(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(SpokenAmount(c.shown), c.words);
    }
}

// A run of empty places reads as one 零, and trailing empty places read as nothing. For example,
// 1,005 gives 一千零五 and 1,000 gives 一千. A run that crosses a 万 or 亿 boundary also gives a single 零,
// so 100,000,001 reads 一亿零一.
TEST(SpokenAmount, ZerosInEveryPlaceAreOneZeroAndNoneAtTheEnd) {
    ExpectSpoken({
        {"0", "零"},
        {"1,005", "一千零五"},
        {"10,050", "一万零五十"},
        {"100,000,001", "一亿零一"},
        {"1,000", "一千"},
        {"1,010", "一千零一十"},
        {"1,100", "一千一百"},
        {"100,010", "十万零一十"},
        {"101,000", "十万一千"},
        {"1,001,000", "一百万一千"},
        {"10,000,100", "一千万零一百"},
        {"100,000,000", "一亿"},
        {"1,000,010,000", "十亿零一万"},
        {"100,001,000", "一亿零一千"},
        {"100,000,010", "一亿零一十"},
        {"1,000,000,000,000", "一万亿"},
        {"1,000,100,000,000", "一万零一亿"},
        {"1,000,000,000,001", "一万亿零一"},
        {"20,304,050", "二千零三十万四千零五十"},
    });
}

// 十 drops its leading 一 only when it opens the number, as in 15 → 十五. Inside a number the 一 stays,
// as in 115 → 一百一十五 and 10,010 → 一万零一十.
TEST(SpokenAmount, TenAtTheStartAndOneTenInside) {
    ExpectSpoken({
        {"10", "十"},
        {"15", "十五"},
        {"115", "一百一十五"},
        {"110,000", "十一万"},
        {"1,015", "一千零一十五"},
        {"100,000", "十万"},
        {"10,010", "一万零一十"},
        {"150,000,000", "一亿五千万"},
        {"1,000,000,000", "十亿"},
    });
}

// A minus sign becomes 负, even on -0. Decimals follow 点 digit by digit and keep their trailing
// zeros, so 2.50 → 二点五零. Sixteen integer digits still fit the 万/亿 groups.
TEST(SpokenAmount, GroupsSignsAndDecimals) {
    ExpectSpoken({
        {"12,345.67", "一万二千三百四十五点六七"},
        {"-12,345.67", "负一万二千三百四十五点六七"},
        {"0.05", "零点零五"},
        {"0.00", "零点零零"},
        {"-0.074", "负零点零七四"},
        {"-0", "负零"},
        {"2.50", "二点五零"},
        {"1,234,567,890,123,456", "一千二百三十四万五千六百七十八亿九千零一十二万三千四百五十六"},
        {"9,999,999,999,999,999", "九千九百九十九万九千九百九十九亿九千九百九十九万九千九百九十九"},
    });
}

// From seventeen integer digits on, as in 10,000,000,000,000,000, each digit is read on its own.
// The decimal part stays after 点.
TEST(SpokenAmount, LongerThanTheGroupsIsReadDigitByDigit) {
    const std::string forty(40, '9');
    std::string nines;
    for (int i = 0; i < 40; ++i) nines += "九";
    ExpectSpoken({
        {"10,000,000,000,000,000", "一零零零零零零零零零零零零零零零零"},
        {"-12,345,678,901,234,567.8", "负一二三四五六七八九零一二三四五六七点八"},
        {calc::GroupDigits(forty), nines},
        {calc::GroupDigits(forty + ".5"), nines + "点五"},
    });
}

TEST(SpokenAmount, NoNumberNoWords) {
    // Each input here lacks a valid number: an empty string, a lone sign, plain text, two points,
    // a point without digits on one side, or a trailing letter. For each one, the spoken reading
    // is empty and the capital form reports not ok.
    for (const char* text : {"", "-", "没有粘贴内容", "1.2.3", ".5", "5.", "1a"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SpokenAmount(text), "");
        EXPECT_FALSE(CapitalAmount(text).ok);
    }
}

TEST(CapitalAmount, BankAndVoucherForm) {
    struct CapitalCase {
        std::string shown;
        std::string text;
        // Expected to be true only when decimals past the 分 place were nonzero and had to be
        // dropped.
        bool rounded;
    };
    // Amounts end in 整 when there is no 分, so 1,005.2 → 壹仟零伍元贰角整. An empty 角 before a 分 adds 零, as
    // in 1.05. Third decimals round half away from zero: 1.005 → 零壹分 and -2.675 → 捌分. Zero results
    // drop the sign, as with -0.004.
    const std::vector<CapitalCase> cases = {
        {"12,345.67", "壹万贰仟叁佰肆拾伍元陆角柒分", false},
        {"100", "壹佰元整", false},
        {"1,005.20", "壹仟零伍元贰角整", false},
        {"1,005.2", "壹仟零伍元贰角整", false},
        {"0.05", "伍分", false},
        {"0.5", "伍角整", false},
        {"0.55", "伍角伍分", false},
        {"10,000,000.09", "壹仟万元零玖分", false},
        {"10", "壹拾元整", false},
        {"16", "壹拾陆元整", false},
        {"115", "壹佰壹拾伍元整", false},
        {"100,000", "壹拾万元整", false},
        {"107,000.53", "壹拾万柒仟元伍角叁分", false},
        {"1,680.32", "壹仟陆佰捌拾元叁角贰分", false},
        {"1.05", "壹元零伍分", false},
        {"100,000,001", "壹亿零壹元整", false},
        {"1,000,000,000,000", "壹万亿元整", false},
        {"-100", "负壹佰元整", false},
        {"-0.05", "负伍分", false},
        {"0", "零元整", false},
        {"0.00", "零元整", false},
        {"-0", "零元整", false},
        {"12.500", "壹拾贰元伍角整", false},  // dropped zeros are no rounding
        {"1.005", "壹元零壹分", true},
        {"1.004", "壹元整", true},
        {"0.995", "壹元整", true},
        {"-2.675", "负贰元陆角捌分", true},
        {"9,999.999", "壹万元整", true},
        {"0.004", "零元整", true},
        {"-0.004", "零元整", true},
    };
    for (const CapitalCase& c : cases) {
        SCOPED_TRACE(c.shown);
        const Capital capital = CapitalAmount(c.shown);
        EXPECT_TRUE(capital.ok);
        EXPECT_FALSE(capital.tooLarge);
        EXPECT_EQ(capital.text, c.text);
        EXPECT_EQ(capital.rounded, c.rounded);
    }
}

TEST(CapitalAmount, MoreYuanThanTheGroupsHoldIsRefused) {
    // This is the largest amount accepted, with all sixteen yuan digits and both decimals. The
    // next cases overflow it, either directly or by rounding: …999.995 rounds up to 10^16. They
    // stay ok but are flagged tooLarge and give empty text.
    const Capital largest = CapitalAmount("9,999,999,999,999,999.99");
    EXPECT_EQ(largest.text,
              "玖仟玖佰玖拾玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分");
    for (const std::string& shown :
         {std::string("10,000,000,000,000,000"), std::string("9,999,999,999,999,999.995"),
          calc::GroupDigits(std::string(40, '9'))}) {
        SCOPED_TRACE(shown);
        const Capital capital = CapitalAmount(shown);
        EXPECT_TRUE(capital.ok);
        EXPECT_TRUE(capital.tooLarge);
        EXPECT_EQ(capital.text, "");
    }
}

// What the result box shows after steps in each mode, read both ways.
TEST(Words, WhatTheResultBoxShowsInEachMode) {
    // One step sets the mode and operator, then commits an entry, and reads the result both ways.
    struct Step {
        char mode;
        char op;
        std::string entry;
        std::string spoken;
        std::string capital;
    };
    const std::vector<Step> steps = {
        // fast mode: hundredths
        {'k', '+', "1234567", "一万二千三百四十五点六七", "壹万贰仟叁佰肆拾伍元陆角柒分"},
        {'k', '-', "1234567", "零", "零元整"},
        {'k', '+', "10000", "一百", "壹佰元整"},
        {'k', '*', "150", "一百五十", "壹佰伍拾元整"},
        {'k', '-', "20000", "负五十", "负伍拾元整"},
        // normal mode: as typed
        {'z', '*', "0.001", "负零点零五", "负伍分"},
        {'z', '+', "1005.25", "一千零五点二", "壹仟零伍元贰角整"},
        {'z', '*', "1.005", "一千零一十点二二六", "壹仟零壹拾元贰角叁分"},
    };
    // One calculator runs every step, so each total builds on the previous step's result.
    calc::Calculator calculator;
    for (const Step& s : steps) {
        calculator.SetMode(s.mode);
        calculator.SetOperator(s.op);
        const calc::StepOutcome out = calculator.CommitEntry(s.entry);
        // ASSERT stops the test here, because once an entry is refused every later expected total
        // would be off.
        ASSERT_EQ(out.kind, calc::StepOutcome::Kind::Accepted) << s.entry;
        SCOPED_TRACE(out.re);
        EXPECT_EQ(SpokenAmount(out.re), s.spoken);
        EXPECT_EQ(CapitalAmount(out.re).text, s.capital);
    }
}

}  // namespace
}  // namespace ruvaro::words
