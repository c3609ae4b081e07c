#include "CalcTestSupport.h"

namespace ruvaro::calc::test {

::testing::AssertionResult ResultInvariantsHold(const Calculator& calc) {
    const DigitNode* list = calc.Result();
    if (list == nullptr) return ::testing::AssertionFailure() << "no result list";
    if (list->digit != '+' && list->digit != '-') return ::testing::AssertionFailure() << "bad sign node '" << list->digit << "'";
    if (list->next == nullptr) return ::testing::AssertionFailure() << "no digit node";
    const std::string digits = ChainToText(list->next);
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') return ::testing::AssertionFailure() << "non-digit node in " << digits;
    }
    if (digits.size() > 1 && digits.front() == '0') return ::testing::AssertionFailure() << "top zero in " << digits;
    if (digits == "0" && (calc.ResultScale() != 0 || list->digit != '+')) {
        return ::testing::AssertionFailure() << "zero as " << list->digit << "0 at scale " << calc.ResultScale();
    }
    if (calc.ResultScale() < 0) return ::testing::AssertionFailure() << "negative scale";
    if (calc.ResultScale() > 0 && digits.back() == '0') return ::testing::AssertionFailure() << "bottom zero in " << digits << " at scale " << calc.ResultScale();
    return ::testing::AssertionSuccess();
}

}  // namespace ruvaro::calc::test
