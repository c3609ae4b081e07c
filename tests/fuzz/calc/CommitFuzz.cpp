// Steps, restores and clears driven by fuzz input. Each line is one action:
//   k / z       switch to fast / normal mode
//   + - * TEXT  commit TEXT under that operator
//   r D TEXT    restore TEXT with the scale D (a digit, or anything)
//   c           clear the result
// After every action the running result must keep its invariants, and its
// text must restore to itself.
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

void CheckInvariants(const Calculator& calc) {
    const ruvaro::calc::DigitNode* list = calc.Result();
    Check(list != nullptr && (list->digit == '+' || list->digit == '-') && list->next != nullptr);
    const std::string digits = ChainToText(list->next);
    for (const char ch : digits) Check(ch >= '0' && ch <= '9');
    Check(digits.size() == 1 || digits.front() != '0');
    if (digits == "0") Check(calc.ResultScale() == 0 && list->digit == '+');
    Check(calc.ResultScale() >= 0);
    if (calc.ResultScale() > 0) Check(digits.back() != '0');

    Calculator again;
    Check(again.Restore(calc.ResultScale(), calc.ResultText()));
    Check(again.ResultText() == calc.ResultText());
    Check(again.ResultScale() == calc.ResultScale());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Calculator calc;
    std::size_t start = 0;
    int actions = 0;
    while (start <= input.size() && actions++ < 64) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        switch (line[0]) {
            case 'k':
            case 'z':
                calc.SetMode(line[0]);
                break;
            case '+':
            case '-':
            case '*': {
                calc.SetOperator(line[0]);
                const std::string before = calc.ResultText();
                const StepOutcome outcome = calc.CommitEntry(line.substr(1));
                if (outcome.kind == StepOutcome::Kind::Accepted) {
                    Check(outcome.re == calc.ResultText());
                    Check(outcome.resultScale == calc.ResultScale());
                } else {
                    Check(calc.ResultText() == before);
                }
                break;
            }
            case 'r': {
                const int pos = line.size() > 1 ? line[1] - '0' : 0;
                calc.Restore(pos, line.size() > 2 ? line.substr(2) : std::string());
                break;
            }
            case 'c':
                calc.ClearResult();
                break;
            default:
                break;
        }
        CheckInvariants(calc);
    }
    return 0;
}
