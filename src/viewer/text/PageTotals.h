// The count line under the viewer's page: how many rows are listed, how many
// of them add, subtract and multiply, and what the listed added and
// subtracted amounts come to.
//
// The sum is exact: every amount is the row's entry as shown (mdata) without
// its separators, added on the calculator's own digit lists, never the
// stored REAL value. It is written the way the calculator writes results
// ('-' only when negative, ',' between groups of three integer digits, no
// trailing fraction zeros, "0" for zero). Multiplying rows are counted and
// left out of the sum: a factor is no amount.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvaro::calc {
struct DigitNode;
}

namespace ruvaro::viewer {

struct PageTotals {
    std::size_t rows = 0;
    std::size_t adds = 0;
    std::size_t subtracts = 0;
    std::size_t multiplies = 0;
    std::size_t unreadable = 0;  // '+' or '-' rows whose entry is no number: not in the sum
    std::string sum = "0";       // the added minus the subtracted amounts
    std::size_t sums = 0;        // the tape's sums, when counted (a whole tape in its order)
};

// Adds rows one at a time; Totals() may be asked for at any point.
class TotalsCounter {
public:
    TotalsCounter();
    ~TotalsCounter();
    TotalsCounter(const TotalsCounter&) = delete;
    TotalsCounter& operator=(const TotalsCounter&) = delete;

    // One listed row: its operator cell and its entry cell as stored.
    void Add(std::string_view op, std::string_view mdata);
    PageTotals Totals();

private:
    // Amounts of up to kFastDigits digits are first summed per scale in
    // machine integers (exact while far from overflow); the digit list takes
    // those sums now and then, and every longer amount at once.
    static constexpr std::size_t kFastDigits = 15;
    static constexpr int kFastScales = 16;
    void AddAmount(bool negative, std::string_view digits, int scale);
    void Flush(int scale);

    PageTotals counts_;
    calc::DigitNode* sum_ = nullptr;  // a signed list
    int scale_ = 0;                   // fraction digits of sum_
    long long fast_[kFastScales] = {};
};

// Digits grouped by commas, as the tape's numbers are: 1234567 -> "1,234,567".
std::string GroupedCount(std::size_t n);

// "共 N 行；加 a 笔、减 b 笔，加减合计 X；乘 c 笔（不计入合计）", after
// "S 段，" when the sums were counted.
std::string CountLine(const PageTotals& totals);

}  // namespace ruvaro::viewer
