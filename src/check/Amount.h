// The exact value of a step's entry, and what two different entries suggest
// about the slip between them.
//
// A step is compared by its operator and the value of its entry, never by the
// text: "1.5" and "1.50" are the same amount, and for adding and subtracting
// only the effect on the sum counts, so "+ -5" equals "- 5". A product step
// equals only a product step with the same factor.
#pragma once

#include <string>

namespace ruvaro::check {

// An entry's value as sign * digits * 10^exponent, with no '0' at either end
// of the digits; zero has no digits and the sign '+'.
struct Amount {
    char sign = '+';
    std::string digits;
    int exponent = 0;

    bool IsZero() const { return digits.empty(); }
    friend bool operator==(const Amount& a, const Amount& b) {
        return a.sign == b.sign && a.digits == b.digits && a.exponent == b.exponent;
    }
    friend bool operator!=(const Amount& a, const Amount& b) { return !(a == b); }
};

// The amount of an entry text as the tape stores it ("1,234.50", "-12",
// "0.050"); separators are skipped. A text that is no number gives false.
bool ParseAmount(const std::string& mdata, Amount& amount);

// A step as the check compares it: additive ('+' and '-' folded into the
// amount's sign) or a product.
struct StepValue {
    bool product = false;
    Amount amount;  // the added amount (negative when subtracted), or the factor

    friend bool operator==(const StepValue& a, const StepValue& b) {
        return a.product == b.product && a.amount == b.amount;
    }
    friend bool operator!=(const StepValue& a, const StepValue& b) { return !(a == b); }
};
// op is '+', '-' or '*'. An unreadable entry gives a value equal to no other
// (the product flag with a digit string that no amount has).
StepValue ValueOf(char op, const std::string& mdata);

// The kind of slip two different steps suggest, checked in this order.
enum class Hint {
    None,
    SignDiffers,      // same amount, added once and subtracted once
    OperatorDiffers,  // same amount, a product once and a sum once
    PointShifted,     // one is the other times 10, 100 or 1000
    Transposed,       // same digits in another order, the difference a multiple of 9
    OneDigit,         // the same digits but one, in the same places
};
Hint HintFor(const StepValue& tape, const StepValue& rekeyed);

// The words shown for a hint; empty for None.
const char* HintText(Hint hint);

namespace msg {
inline constexpr const char* kSignDiffers = "加减号不同";
inline constexpr const char* kOperatorDiffers = "运算符不同";
inline constexpr const char* kPointShifted = "小数点位置不同";
inline constexpr const char* kTransposed = "可能两位数字颠倒";
inline constexpr const char* kOneDigit = "有一位数字不同";
}  // namespace msg

}  // namespace ruvaro::check
