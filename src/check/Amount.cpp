/*
 * Turns tape entry texts into exact amounts in one normal form and names the likely slip between
 * two steps that differ. ParseAmount drops separators and zeros at both ends, so equal values are
 * equal member by member. ValueOf folds a subtraction into the sign and marks products and
 * unreadable text. HintFor checks, in a fixed order, equal magnitudes with a different operator or
 * sign, then a shifted point, reordered digits and one changed digit; the last three apply only
 * between steps of the same kind and sign and compare the amounts as WrittenOf spells them out.
 */
#include "check/Amount.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>

namespace ruvaro::check {

namespace {

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The amount as written with no needless zeros: the integer part ("0" below
// one) and the fraction part (empty for a whole number).
struct Written {
    std::string integer;
    std::string fraction;
};

// Example: digits "12345" with exponent -2 give integer "123" and fraction "45"; digits "5" with
// exponent -3 give f = 3, so integer "0" and fraction "005"; digits "12" with exponent 2 give
// "1200". Zero, whose exponent is 0, gives "0".
Written WrittenOf(const Amount& a) {
    Written w;
    if (a.exponent >= 0) {
        w.integer =
            a.IsZero() ? "0" : a.digits + std::string(static_cast<std::size_t>(a.exponent), '0');
        return w;
    }
    const auto f = static_cast<std::size_t>(-a.exponent);
    if (a.digits.size() > f) {
        w.integer = a.digits.substr(0, a.digits.size() - f);
        w.fraction = a.digits.substr(a.digits.size() - f);
    } else {
        w.integer = "0";
        w.fraction = std::string(f - a.digits.size(), '0') + a.digits;
    }
    return w;
}

bool SameMagnitude(const Amount& a, const Amount& b) {
    return a.digits == b.digits && a.exponent == b.exponent;
}

// Signs are not compared here, since HintFor has already required them equal. A zero a is
// excluded, and a zero b has different digits, so 1.25 against 12.5 (exponents -2 and -1) counts
// as shifted.
bool PointShifted(const Amount& a, const Amount& b) {
    if (a.IsZero() || a.digits != b.digits) return false;
    const int shift = std::abs(a.exponent - b.exponent);
    return shift >= 1 && shift <= 3;
}

// Same written digits in another order, and the difference a multiple of 9.
// On a common scale both amounts are whole numbers, and a whole number is
// congruent to its digit sum modulo 9, so the second test is on digit sums.
bool Transposed(const Amount& a, const Amount& b) {
    const Written wa = WrittenOf(a);
    const Written wb = WrittenOf(b);
    // Each digit of a adds one to its count and each digit of b takes one away, so all ten counts
    // end at zero only when both written forms use the same digits equally often. For example,
    // 12.34 and 21.34 pass.
    std::array<int, 10> count{};
    int sumA = 0;
    int sumB = 0;
    for (const std::string* s : {&wa.integer, &wa.fraction}) {
        for (const char ch : *s) {
            ++count[static_cast<std::size_t>(ch - '0')];
            sumA += ch - '0';
        }
    }
    for (const std::string* s : {&wb.integer, &wb.fraction}) {
        for (const char ch : *s) {
            --count[static_cast<std::size_t>(ch - '0')];
            sumB += ch - '0';
        }
    }
    const bool sameDigits = std::all_of(count.begin(), count.end(), [](int n) { return n == 0; });
    return sameDigits && (sumA - sumB) % 9 == 0;
}

// The same number of integer digits, and with the fractions written to the
// same length exactly one place differs.
bool OneDigit(const Amount& a, const Amount& b) {
    Written wa = WrittenOf(a);
    Written wb = WrittenOf(b);
    if (wa.integer.size() != wb.integer.size()) return false;
    const std::size_t f = std::max(wa.fraction.size(), wb.fraction.size());
    // Padding aligns the places: 12.5 against 12.55 compares "1250" with "1255", so exactly one
    // place differs.
    wa.fraction.resize(f, '0');
    wb.fraction.resize(f, '0');
    const std::string da = wa.integer + wa.fraction;
    const std::string db = wb.integer + wb.fraction;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < da.size(); ++i) {
        if (da[i] != db[i]) ++differing;
    }
    return differing == 1;
}

}  // namespace

// Accepts an optional leading '-', then digits, at most one '.', and commas only before the point.
// Anything else, or no digit at all, gives false. For example, "1,234.50" collects "123450" with 2
// fraction digits and then loses its trailing '0', giving digits "12345" and exponent -1. "0.050"
// becomes "5" with exponent -2.
bool ParseAmount(const std::string& mdata, Amount& amount) {
    amount = Amount{};
    std::size_t i = 0;
    char sign = '+';
    if (i < mdata.size() && mdata[i] == '-') {
        sign = '-';
        ++i;
    }
    std::string digits;
    int fraction = 0;
    bool point = false;
    bool any = false;
    for (; i < mdata.size(); ++i) {
        const char ch = mdata[i];
        if (IsDigit(ch)) {
            digits.push_back(ch);
            any = true;
            if (point) ++fraction;
        } else if (ch == '.' && !point) {
            point = true;
        } else if (ch != ',' || point) {
            return false;
        }
    }
    if (!any) return false;
    const std::size_t top = digits.find_first_not_of('0');
    // All zeros, "-0" included, leave the reset value: no digits, sign '+', exponent 0.
    if (top == std::string::npos) return true;  // zero
    digits.erase(0, top);
    int exponent = -fraction;
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    amount.sign = sign;
    amount.digits = std::move(digits);
    amount.exponent = exponent;
    return true;
}

StepValue ValueOf(char op, const std::string& mdata) {
    StepValue v;
    v.product = op == '*';
    if (!ParseAmount(mdata, v.amount)) {
        // No amount has a digit string starting with '0'.
        v.product = true;
        v.amount.digits = "0" + mdata;
        return v;
    }
    // Zero keeps '+', so "- 0" equals "+ 0".
    if (op == '-' && !v.amount.IsZero()) v.amount.sign = v.amount.sign == '-' ? '+' : '-';
    return v;
}

Hint HintFor(const StepValue& tape, const StepValue& rekeyed) {
    if (tape == rekeyed) return Hint::None;
    const Amount& a = tape.amount;
    const Amount& b = rekeyed.amount;
    // The magnitudes match but the values do not, so either the product flag differs or, failing
    // that, the sign must.
    if (SameMagnitude(a, b)) {
        if (tape.product != rekeyed.product) return Hint::OperatorDiffers;
        return Hint::SignDiffers;
    }
    if (tape.product != rekeyed.product || a.sign != b.sign) return Hint::None;
    if (PointShifted(a, b)) return Hint::PointShifted;
    if (Transposed(a, b)) return Hint::Transposed;
    if (OneDigit(a, b)) return Hint::OneDigit;
    return Hint::None;
}

const char* HintText(Hint hint) {
    switch (hint) {
        case Hint::SignDiffers:
            return msg::kSignDiffers;
        case Hint::OperatorDiffers:
            return msg::kOperatorDiffers;
        case Hint::PointShifted:
            return msg::kPointShifted;
        case Hint::Transposed:
            return msg::kTransposed;
        case Hint::OneDigit:
            return msg::kOneDigit;
        case Hint::None:
            break;
    }
    return "";
}

}  // namespace ruvaro::check
