// Entries compared by value, and the hint two different entries give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/Amount.h"

namespace ruvaro::check {
namespace {

struct Side {
    char op;
    std::string mdata;
};

TEST(StepValue, ComparesTheAmountNotTheText) {
    struct Case {
        Side a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {{'+', "1.5"}, {'+', "1.50"}, true},
        {{'+', "1,000"}, {'+', "1000.000"}, true},
        {{'+', "0.0"}, {'+', "0"}, true},
        {{'+', "0"}, {'-', "0.00"}, true},  // zero has no sign
        {{'+', "-5"}, {'-', "5"}, true},    // the same effect on the sum
        {{'-', "-5"}, {'+', "5"}, true},
        {{'+', "007.10"}, {'+', "7.1"}, true},
        {{'+', "1,234.50"}, {'+', "1,234.51"}, false},
        {{'+', "5"}, {'-', "5"}, false},
        {{'*', "5"}, {'+', "5"}, false},  // a factor is no addend
        {{'*', "-2"}, {'*', "2"}, false},
        {{'*', "2.50"}, {'*', "2.5"}, true},
        {{'+', "50"}, {'+', "5"}, false},  // trailing integer zeros count
        {{'+', "0.05"}, {'+', "0.5"}, false},
        {{'+', "1,2x"}, {'+', "12"}, false},  // unreadable: equal to no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.a.op) + c.a.mdata + " vs " + c.b.op + c.b.mdata);
        EXPECT_EQ(ValueOf(c.a.op, c.a.mdata) == ValueOf(c.b.op, c.b.mdata), c.equal);
    }
}

TEST(Amount, ReadsStoredEntriesAndRefusesOtherText) {
    Amount a;
    ASSERT_TRUE(ParseAmount("-1,234.500", a));
    EXPECT_EQ(a.sign, '-');
    EXPECT_EQ(a.digits, "12345");
    EXPECT_EQ(a.exponent, -1);
    ASSERT_TRUE(ParseAmount("12,000", a));
    EXPECT_EQ(a.digits, "12");
    EXPECT_EQ(a.exponent, 3);
    ASSERT_TRUE(ParseAmount("-0.00", a));
    EXPECT_TRUE(a.IsZero());
    EXPECT_EQ(a.sign, '+');
    for (const char* bad : {"", "-", ".", "1.2.3", "1.2,3", "12a", "+5", "1-2"}) {
        EXPECT_FALSE(ParseAmount(bad, a)) << bad;
    }
}

TEST(Hint, NamesTheSlipBetweenTwoValues) {
    struct Case {
        Side tape, rekeyed;
        Hint hint;
    };
    const std::vector<Case> cases = {
        // two digits swapped
        {{'+', "1,234.50"}, {'+', "1,243.50"}, Hint::Transposed},
        {{'+', "21"}, {'+', "12"}, Hint::Transposed},
        {{'+', "109"}, {'+', "190"}, Hint::Transposed},
        {{'-', "5.1"}, {'-', "1.5"}, Hint::Transposed},
        {{'+', "-5.1"}, {'-', "1.5"}, Hint::Transposed},  // same effect as − 5.1
        // the point in another place: ×10, ×100, ×1000 either way
        {{'+', "1,234.50"}, {'+', "12,345.0"}, Hint::PointShifted},
        {{'+', "1,234.50"}, {'+', "123.45"}, Hint::PointShifted},
        {{'+', "5"}, {'+', "5,000"}, Hint::PointShifted},
        {{'+', "100"}, {'+', "1"}, Hint::PointShifted},
        {{'+', "0.05"}, {'+', "0.5"}, Hint::PointShifted},
        {{'*', "0.3"}, {'*', "3"}, Hint::PointShifted},
        {{'+', "1.5"}, {'+', "15"}, Hint::PointShifted},  // also same digits: the point wins
        {{'+', "5"}, {'+', "50,000"}, Hint::None},        // ×10000 is no slip of the point
        // the same amount with another operator
        {{'+', "1,234.50"}, {'-', "1,234.50"}, Hint::SignDiffers},
        {{'-', "7"}, {'+', "7.00"}, Hint::SignDiffers},
        {{'*', "-2"}, {'*', "2"}, Hint::SignDiffers},
        {{'+', "3"}, {'*', "3"}, Hint::OperatorDiffers},
        {{'*', "3"}, {'-', "3"}, Hint::OperatorDiffers},
        // one digit
        {{'+', "1,284.50"}, {'+', "1,234.50"}, Hint::OneDigit},
        {{'+', "0.15"}, {'+', "0.25"}, Hint::OneDigit},
        {{'+', "1"}, {'+', "7"}, Hint::OneDigit},
        {{'+', "1,000"}, {'+', "1,000.01"}, Hint::OneDigit},
        {{'+', "0"}, {'+', "5"}, Hint::OneDigit},
        // nothing recognisable
        {{'+', "1,234.50"}, {'+', "5,678.00"}, Hint::None},
        {{'+', "123"}, {'+', "1,234"}, Hint::None},          // a digit more
        {{'+', "1,234.50"}, {'-', "1,243.50"}, Hint::None},  // two slips at once
        {{'+', "12"}, {'*', "21"}, Hint::None},
        {{'+', "1,234.50"}, {'+', "1,234.5"}, Hint::None},  // equal: nothing to hint
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.tape.op) + c.tape.mdata + " vs " + c.rekeyed.op +
                     c.rekeyed.mdata);
        EXPECT_EQ(HintFor(ValueOf(c.tape.op, c.tape.mdata), ValueOf(c.rekeyed.op, c.rekeyed.mdata)),
                  c.hint);
    }
}

TEST(Hint, Words) {
    EXPECT_STREQ(HintText(Hint::Transposed), "可能两位数字颠倒");
    EXPECT_STREQ(HintText(Hint::PointShifted), "小数点位置不同");
    EXPECT_STREQ(HintText(Hint::SignDiffers), "加减号不同");
    EXPECT_STREQ(HintText(Hint::OneDigit), "有一位数字不同");
    EXPECT_STREQ(HintText(Hint::None), "");
}

}  // namespace
}  // namespace ruvaro::check
