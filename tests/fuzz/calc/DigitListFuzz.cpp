// The digit-list routines on two arbitrary signed numbers, checked against a
// plain big-integer reference on digit vectors and against the identities
// a + b - b = a, a * 1 = a, a * 0 = 0 and the sign rules. Every list made here
// is freed with FreeList, so a leak anywhere shows under LeakSanitizer.
//
// Input: byte 0 picks the two signs; the rest is split in half, each byte of
// a half giving one digit (byte % 10), most significant first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/DigitList.h"

namespace {

using namespace ruvaro::calc;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string StripZeros(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Reference magnitudes: digit strings, most significant first, no leading zeros.
int RefCompare(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() > b.size() ? 1 : 2;
    return a >= b ? 1 : 2;
}

std::string RefAdd(const std::string& a, const std::string& b) {
    std::string out;
    int carry = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int v = carry;
        if (i < a.size()) v += a[a.size() - 1 - i] - '0';
        if (i < b.size()) v += b[b.size() - 1 - i] - '0';
        out.push_back(static_cast<char>('0' + v % 10));
        carry = v / 10;
    }
    std::reverse(out.begin(), out.end());
    return StripZeros(out);
}

std::string RefSub(const std::string& a, const std::string& b) {  // a >= b
    std::string out;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int v = (a[a.size() - 1 - i] - '0') - borrow;
        if (i < b.size()) v -= b[b.size() - 1 - i] - '0';
        borrow = v < 0 ? 1 : 0;
        out.push_back(static_cast<char>('0' + (v + 10) % 10));
    }
    std::reverse(out.begin(), out.end());
    return StripZeros(out);
}

std::string RefMul(const std::string& a, const std::string& b) {
    std::vector<int> acc(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
        }
    }
    for (std::size_t k = acc.size(); k-- > 1;) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    std::string out;
    for (const int d : acc) out.push_back(static_cast<char>('0' + d));
    return StripZeros(out);
}

// A signed value for the reference: sign and magnitude; zero is "+0".
struct Value {
    char sign;
    std::string mag;
    bool operator==(const Value& o) const { return mag == o.mag && (mag == "0" || sign == o.sign); }
};

Value RefSigned(char op, const Value& a, const Value& b) {
    if (op == '*') return {a.sign == b.sign ? '+' : '-', RefMul(a.mag, b.mag)};
    const char bSign = op == '+' ? b.sign : (b.sign == '+' ? '-' : '+');
    if (a.sign == bSign) return {a.sign, RefAdd(a.mag, b.mag)};
    if (RefCompare(a.mag, b.mag) == 1) return {a.sign, RefSub(a.mag, b.mag)};
    return {bSign, RefSub(b.mag, a.mag)};
}

// Reads a result list: all nodes hold digits once an operation has ended.
Value Read(const DigitNode* list) {
    Check(list != nullptr && (list->digit == '+' || list->digit == '-') && list->next != nullptr);
    const std::string digits = ChainToText(list->next);
    for (const char c : digits) Check(c >= '0' && c <= '9');
    return {list->digit, StripZeros(digits)};
}

// A list as the callers give them: no '0' at the most significant end.
DigitNode* Trimmed(const Value& v) {
    return SignedFromText(std::string(1, v.sign) + v.mag);
}

void CheckPair(const Value& a, const Value& b) {
    DigitNode* p = Trimmed(a);
    DigitNode* q = Trimmed(b);
    const std::string pBefore = SignedToText(p);
    const std::string qBefore = SignedToText(q);

    const int c = CompareMagnitude(p, q);
    Check(c == RefCompare(a.mag, b.mag));

    DigitNode* sum = SignedAdd(p, q, c);
    DigitNode* diff = SignedSubtract(p, q, c);
    DigitNode* prod = SignedMultiply(p, q);
    const Value s = Read(sum);
    const Value d = Read(diff);
    const Value m = Read(prod);
    Check(s == RefSigned('+', a, b));
    Check(d == RefSigned('-', a, b));
    Check(m == RefSigned('*', a, b));
    // Sign rules: a product's sign is always the rule of signs, zero included;
    // an exact cancellation keeps the first argument's sign.
    Check(m.sign == (a.sign == b.sign ? '+' : '-'));
    if (s.mag == "0") Check(s.sign == a.sign);
    if (d.mag == "0") Check(d.sign == a.sign);
    // Result lengths of the magnitude routines.
    const std::size_t longer = std::max(a.mag.size(), b.mag.size());
    if (a.sign == b.sign) Check(ChainToText(sum->next).size() == longer + 1);

    // (a + b) - b = a, with the sum trimmed as the step commit trims it.
    DigitNode* sumTrimmed = Trimmed(s);
    const int c2 = CompareMagnitude(sumTrimmed, q);
    DigitNode* back = SignedSubtract(sumTrimmed, q, c2);
    Check(Read(back) == a);
    // (a - b) + b = a.
    DigitNode* diffTrimmed = Trimmed(d);
    DigitNode* back2 = SignedAdd(diffTrimmed, q, CompareMagnitude(diffTrimmed, q));
    Check(Read(back2) == a);

    // a * 1 = a, a * 0 = 0 (with the sign of the rule), and b * a = a * b.
    DigitNode* one = SignedFromText("+1");
    DigitNode* zero = SignedFromText("-0");
    DigitNode* byOne = SignedMultiply(p, one);
    DigitNode* byZero = SignedMultiply(p, zero);
    DigitNode* swapped = SignedMultiply(q, p);
    Check(Read(byOne).mag == a.mag && byOne->digit == a.sign);
    Check(Read(byZero).mag == "0" && byZero->digit == (a.sign == '-' ? '+' : '-'));
    Check(Read(swapped) == m);

    // The inputs are never changed.
    Check(SignedToText(p) == pBefore && SignedToText(q) == qBefore);

    for (DigitNode* list : {p, q, sum, diff, prod, sumTrimmed, back, diffTrimmed, back2, one, zero,
                            byOne, byZero, swapped}) {
        FreeList(list);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Long enough for carries across many nodes, short enough to stay fast.
    const std::size_t body = std::min<std::size_t>(size - 1, 240);
    const std::size_t half = body / 2;
    std::string aDigits;
    std::string bDigits;
    for (std::size_t i = 0; i < body; ++i) {
        (i < half ? aDigits : bDigits).push_back(static_cast<char>('0' + data[1 + i] % 10));
    }
    const Value a{(data[0] & 1) ? '-' : '+', StripZeros(aDigits)};
    const Value b{(data[0] & 2) ? '-' : '+', StripZeros(bDigits)};
    CheckPair(a, b);
    CheckPair(b, a);
    return 0;
}
