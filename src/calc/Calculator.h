// The calculation state and the step commit logic, free of any window code.
//
// One call of CommitEntry takes the text of the entry box and returns an
// outcome: nothing (empty entry), refused for a reason the window words, or
// accepted with the texts the window shows and the tape stores.
#pragma once

#include <string>

#include "calc/DigitList.h"

namespace ruvaro::calc {

// Why a number text or a step is refused.
enum class Refusal {
    None,
    Characters,     // something else than digits, '.' and '-'
    MinusPosition,  // a '-' elsewhere than first, or a lone '-'
    PointCount,     // more than one '.'
    PointPosition,  // a '.' first, last, or next to a '-'
    TooLong,        // the step's operand has more than 40 characters
};

// The checks on a number typed or pasted into a box (the entry, the viewer's
// filter), in this order: characters, minus, point count, point position.
// The first that fails, or None; an empty text passes.
Refusal CheckNumberText(const std::string& text);

// The calculator's wording of each refusal, shared by every box that commits
// a step (the main window's entry, the correction dialog); UTF-8.
namespace msg {
inline constexpr const char* kMinusPosition = "负号位置不正确，请检查！";
inline constexpr const char* kTooManyPoints = "小数点太多，请检查！";
inline constexpr const char* kPointPosition = "小数点位置不正确，请检查！";
inline constexpr const char* kTooLong = "数据超过40位无法计算，\n  如有需要请联系作者。";
inline constexpr const char* kNotANumber = "输入中含有非数字字符，请检查！";
}  // namespace msg
// The message for a refusal; empty for None.
const char* RefusalMessage(Refusal why);

struct StepOutcome {
    enum class Kind { Nothing, Refused, Accepted };
    Kind kind = Kind::Nothing;
    Refusal refusal = Refusal::None;  // Refused: why
    char op = '+';                    // Accepted: operator of the step, '+', '-' or '*'
    std::string fdata;                // Accepted: completed entry text, e.g. "123.45"
    std::string mdata;                // Accepted: grouped entry text, e.g. "1,234.50"
    std::string re;                   // Accepted: result text, e.g. "-1,314.75"
    int resultScale = 0;              // Accepted: fraction digits of the new running result
};

class Calculator {
public:
    Calculator();  // result and operand {'+','0'}, operator '+', fast mode
    ~Calculator();
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    // The whole step: validation, operand preparation, arithmetic, texts.
    StepOutcome CommitEntry(const std::string& entry);

    // Cuts the running result and the operand back to {sign, '0'}.
    void ResetDigitLists();
    // "结果清零": zero result with scale 0 (also clears the new-result scratch).
    void ClearResult();
    // Rebuilds the running result from a saved result text and its scale.
    // A text that is not a number restores zero and returns false.
    bool Restore(int pos, const std::string& resu);

    char Operator() const { return op_; }
    void SetOperator(char op) { op_ = op; }
    char Mode() const { return mode_; }  // 'k' fast, 'z' normal
    void SetMode(char mode) { mode_ = mode; }
    int ResultScale() const { return resultScale_; }
    const DigitNode* Result() const { return result_; }
    // The running result as the result box shows it ("0" for zero).
    std::string ResultText() const;

private:
    // Turn the validated entry into the operand list and set newScale_. Leading
    // integer zeros leave the entry; an entry over 40 characters is emptied.
    void PrepareAddOperand(std::string& entry);  // also aligns the two scales
    void PrepareMultiplyOperand(std::string& entry);
    void PrepareOperand(std::string& entry, bool forAdd);

    char op_ = '+';
    char mode_ = 'k';
    DigitNode* result_ = nullptr;
    int resultScale_ = 0;
    DigitNode* operand_ = nullptr;
    DigitNode* newResult_ = nullptr;
    int newScale_ = 0;
};

// Text helpers shared by the commit, the viewer's "=" filter and tests.
// ',' between groups of three digits left of the first '.'; "-,..." loses the ','.
std::string GroupDigits(const std::string& text);

}  // namespace ruvaro::calc
