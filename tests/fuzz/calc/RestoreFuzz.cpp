// The restore of a saved result line from arbitrary bytes. A line that is a
// number as the result box shows it must come back with the same value; any
// other text must leave a zero result. Either way the running result keeps
// its invariants and the next steps compute from it.
//
// Input: byte 0 picks the saved scale (small values, negatives and extremes),
// the rest is the saved text, byte for byte (NUL bytes included).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "calc/Calculator.h"

namespace {

using ruvaro::calc::Calculator;
using ruvaro::calc::ChainToText;
using ruvaro::calc::StepOutcome;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a shown number in a canonical form: "-12.5", "0", "7".
// Empty when the text is not "-?d[d,]*(.d+)?" with no ',' at the end of the
// integer part.
std::string CanonicalValue(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= text.size() || !IsDigit(text[i])) return {};
    std::string whole;
    for (; i < text.size() && (IsDigit(text[i]) || text[i] == ','); ++i) {
        if (text[i] != ',') whole.push_back(text[i]);
    }
    if (text[i - 1] == ',') return {};
    std::string fraction;
    if (i < text.size()) {
        if (text[i] != '.') return {};
        for (++i; i < text.size(); ++i) {
            if (!IsDigit(text[i])) return {};
            fraction.push_back(text[i]);
        }
        if (fraction.empty()) return {};
    }
    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.empty()) whole = "0";
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string out = whole;
    if (!fraction.empty()) out += "." + fraction;
    if (out == "0") return out;
    return negative ? "-" + out : out;
}

void CheckInvariants(const Calculator& calc) {
    const ruvaro::calc::DigitNode* list = calc.Result();
    Check(list != nullptr && (list->digit == '+' || list->digit == '-') && list->next != nullptr);
    const std::string digits = ChainToText(list->next);
    for (const char ch : digits) Check(IsDigit(ch));
    Check(digits.size() == 1 || digits.front() != '0');
    Check(calc.ResultScale() >= 0);
    if (digits == "0") Check(calc.ResultScale() == 0);
    if (calc.ResultScale() > 0) Check(digits.back() != '0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const int kScales[] = {INT_MIN, -1000, -1, INT_MAX, 1000, 100000};
    const int pick = data[0];
    const int pos = pick < 250 ? pick - 20 : kScales[(pick - 250) % 6];
    const std::string resu(reinterpret_cast<const char*>(data) + 1, size - 1);

    Calculator calc;
    calc.SetMode('z');
    const bool restored = calc.Restore(pos, resu);
    CheckInvariants(calc);
    const std::string expected = CanonicalValue(resu);
    Check(restored == !expected.empty());
    const std::string shown = calc.ResultText();
    if (restored) {
        Check(CanonicalValue(shown) == expected);
    } else {
        Check(shown == "0" && calc.ResultScale() == 0);
    }

    // Adding zero and multiplying by one keep the value.
    calc.SetOperator('+');
    Check(calc.CommitEntry("0").kind == StepOutcome::Kind::Accepted);
    Check(CanonicalValue(calc.ResultText()) == CanonicalValue(shown));
    calc.SetOperator('*');
    Check(calc.CommitEntry("1").kind == StepOutcome::Kind::Accepted);
    Check(CanonicalValue(calc.ResultText()) == CanonicalValue(shown));
    CheckInvariants(calc);

    // The shown text restores to itself.
    Calculator again;
    Check(again.Restore(calc.ResultScale(), calc.ResultText()));
    Check(again.ResultText() == calc.ResultText() && again.ResultScale() == calc.ResultScale());
    return 0;
}
