#include "viewer/text/PageTotals.h"

#include "calc/DigitList.h"

namespace ruvaro::viewer {

namespace {

using calc::DigitNode;

// A signed list from a sign and digits written most significant first,
// with `extra` '0' digits appended at the low end (to bring it to a scale).
DigitNode* SignedList(bool negative, std::string_view digits, int extra) {
    DigitNode* head = calc::CreateNode();
    head->digit = negative ? '-' : '+';
    DigitNode* tail = head;
    auto append = [&tail](char digit) {
        DigitNode* node = calc::CreateNode();
        node->digit = digit;
        tail->next = node;
        tail = node;
    };
    for (int i = 0; i < extra; ++i) append('0');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) append(*it);
    if (head->next == nullptr) append('0');
    return head;
}

// Drops '0' nodes at the most significant end (one digit stays).
void TrimHigh(DigitNode* list) {
    DigitNode* top = list->next;
    if (top == nullptr) return;
    for (DigitNode* n = top->next; n != nullptr; n = n->next) {
        if (n->digit != '0') top = n;
    }
    calc::FreeList(top->next);
    top->next = nullptr;
}

// Appends `count` '0' digits at the low end of a signed list: the same value
// at a scale `count` higher.
void ScaleUp(DigitNode* list, int count) {
    for (int i = 0; i < count; ++i) {
        DigitNode* node = calc::CreateNode();
        node->next = list->next;
        list->next = node;
    }
}

// The calculator's way of writing a result held as a signed list and scale.
std::string ResultText(const DigitNode* list, int scale) {
    std::string digits;  // least significant first
    for (const DigitNode* n = list->next; n != nullptr; n = n->next) digits.push_back(n->digit);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::size_t low = 0;
    while (scale > 0 && low + 1 < digits.size() && digits[low] == '0') {
        ++low;
        --scale;
    }
    digits.erase(0, low);
    const bool zero = digits == "0";
    if (zero) scale = 0;
    const auto s = static_cast<std::size_t>(scale);
    while (digits.size() <= s) digits.push_back('0');  // at least one integer digit
    std::string text;
    if (list->digit == '-' && !zero) text.push_back('-');
    const std::size_t whole = digits.size() - s;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::size_t fromTop = whole - i;  // integer digits left, this one included
        text.push_back(digits[digits.size() - 1 - i]);
        if (fromTop > 1 && (fromTop - 1) % 3 == 0) text.push_back(',');
    }
    if (s > 0) {
        text.push_back('.');
        for (std::size_t i = 0; i < s; ++i) text.push_back(digits[s - 1 - i]);
    }
    return text;
}

}  // namespace

TotalsCounter::TotalsCounter() : sum_(SignedList(false, "0", 0)) {}

TotalsCounter::~TotalsCounter() {
    calc::FreeList(sum_);
}

void TotalsCounter::Add(std::string_view op, std::string_view mdata) {
    ++counts_.rows;
    const char kind = op.size() == 1 ? op[0] : '\0';
    if (kind == '*') {
        ++counts_.multiplies;
        return;
    }
    if (kind != '+' && kind != '-') return;
    ++(kind == '+' ? counts_.adds : counts_.subtracts);

    // The entry without its separators: an optional '-', digits, at most one '.'.
    bool negative = false;
    std::string digits;
    digits.reserve(mdata.size());
    int scale = 0;
    bool point = false;
    bool ok = !mdata.empty();
    for (std::size_t i = 0; i < mdata.size() && ok; ++i) {
        const char ch = mdata[i];
        if (ch == ',') continue;
        if (ch == '-' && i == 0) {
            negative = true;
        } else if (ch == '.' && !point) {
            point = true;
        } else if (ch >= '0' && ch <= '9') {
            digits.push_back(ch);
            if (point) ++scale;
        } else {
            ok = false;
        }
    }
    if (!ok || digits.empty()) {
        ++counts_.unreadable;
        return;
    }
    const bool minus = negative != (kind == '-');
    if (digits.size() > kFastDigits || scale >= kFastScales) {
        AddAmount(minus, digits, scale);
        return;
    }
    long long value = 0;
    for (const char d : digits) value = value * 10 + (d - '0');
    // |value| < 10^15: the sum stays exact below 9.2 * 10^18.
    constexpr long long kRoom = 9000000000000000000LL - 1000000000000000LL;
    long long& fast = fast_[scale];
    if (fast > kRoom || fast < -kRoom) Flush(scale);
    fast += minus ? -value : value;
}

void TotalsCounter::Flush(int scale) {
    long long& fast = fast_[scale];
    if (fast == 0) return;
    const bool negative = fast < 0;
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(fast)
                                                  : static_cast<unsigned long long>(fast);
    fast = 0;
    AddAmount(negative, std::to_string(magnitude), scale);
}

void TotalsCounter::AddAmount(bool negative, std::string_view digits, int scale) {
    // Both numbers at the larger scale, then the signed sum.
    if (scale > scale_) {
        ScaleUp(sum_, scale - scale_);
        scale_ = scale;
    }
    DigitNode* amount = SignedList(negative, digits, scale_ - scale);
    TrimHigh(amount);
    TrimHigh(sum_);
    DigitNode* next = calc::SignedAdd(sum_, amount, calc::CompareMagnitude(sum_, amount));
    calc::FreeList(amount);
    calc::FreeList(sum_);
    sum_ = next;
}

PageTotals TotalsCounter::Totals() {
    for (int scale = 0; scale < kFastScales; ++scale) Flush(scale);
    PageTotals t = counts_;
    t.sum = ResultText(sum_, scale_);
    return t;
}

std::string GroupedCount(std::size_t n) {
    std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string CountLine(const PageTotals& t) {
    const std::string sums = t.sums > 0 ? GroupedCount(t.sums) + " 段，" : std::string();
    return sums + "共 " + GroupedCount(t.rows) + " 行；加 " + GroupedCount(t.adds) + " 笔、减 " +
           GroupedCount(t.subtracts) + " 笔，加减合计 " + t.sum + "；乘 " +
           GroupedCount(t.multiplies) + " 笔（不计入合计）";
}

}  // namespace ruvaro::viewer
