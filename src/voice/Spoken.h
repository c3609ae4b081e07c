// What speech says for each key, refusal and tape step, in UTF-8 words.
#pragma once

#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "check/Recheck.h"

namespace ruvaro::voice {

namespace say {
inline constexpr const char* kPoint = "点";
inline constexpr const char* kPlus = "加";
inline constexpr const char* kMinus = "减";
inline constexpr const char* kTimes = "乘";
inline constexpr const char* kBack = "退格";
inline constexpr const char* kEquals = "等于";
inline constexpr const char* kNegative = "负";  // the sign key made the entry negative
inline constexpr const char* kPositive = "正";  // the sign key took the minus away
inline constexpr const char* kTotal = "合计";
inline constexpr const char* kSame = "一致";
inline constexpr const char* kDifferent = "不一致";
inline constexpr const char* kMissing = "复核中没有";
inline constexpr const char* kExtra = "复核多了一笔";
}  // namespace say

// 加, 减 or 乘 for '+', '-', '*'.
const char* OperatorWord(char op);

// The zero-expansion key as what it did: n zeros, "三个零".
std::string ZerosWord(int n);

// A refusal's message, short: "小数点太多".
std::string RefusalWord(calc::Refusal why);

// One step of a sum read from the tape: "第 3 步，加，一百二十三点四五".
std::string StepSentence(int number, char op, const std::string& mdata);

// The sum's end: "合计，五百六十七点八九".
std::string TotalSentence(const std::string& result);

// A check's outcome, short: 一致; the hint of a difference (可能两位数字颠倒),
// else 不一致; "纸带第 21 步复核中没有"; 复核多了一笔. Empty when there is
// nothing to say.
std::string CheckWords(const check::Outcome& outcome);

// Every word a key says, made into a clip once when speech starts.
std::vector<std::string> KeyWords();

}  // namespace ruvaro::voice
