/*
 * Builds the Chinese phrases the speaker says: operator and key words from the say constants,
 * amounts through words::SpokenAmount, and short forms of calculator refusals and check outcomes.
 * KeyWords lists the phrases the speaker synthesizes into clips at start; any word Key receives
 * outside that list is synthesized on demand instead.
 */
#include "voice/Spoken.h"

#include "words/Words.h"

namespace ruvaro::voice {

const char* OperatorWord(char op) {
    switch (op) {
        case '-':
            return say::kMinus;
        case '*':
            return say::kTimes;
        // Any character other than '-' and '*' is spoken as 加.
        default:
            return say::kPlus;
    }
}

std::string ZerosWord(int n) {
    // n is written as digits, then spoken: 3 becomes 三个零.
    return words::SpokenAmount(std::to_string(n)) + "个零";
}

std::string RefusalWord(calc::Refusal why) {
    // The message up to its first punctuation: "小数点太多，请检查！" says 小数点太多.
    const std::string message = calc::RefusalMessage(why);
    std::size_t end = message.size();
    // find gives npos for a missing stop, so min keeps the earliest one found; with none, the
    // whole message stays.
    for (const char* stop : {"，", "！", "\n", "。"}) end = std::min(end, message.find(stop));
    std::string shortForm = message.substr(0, end);
    // "数据超过40位无法计算": the figures as words.
    const std::size_t forty = shortForm.find("40");
    // Only the first 40 is replaced.
    if (forty != std::string::npos) shortForm.replace(forty, 2, "四十");
    return shortForm;
}

std::string StepSentence(int number, char op, const std::string& mdata) {
    return "第 " + std::to_string(number) + " 步，" + OperatorWord(op) + "，" +
           words::SpokenAmount(mdata);
}

std::string TotalSentence(const std::string& result) {
    return std::string(say::kTotal) + "，" + words::SpokenAmount(result);
}

std::string CheckWords(const check::Outcome& outcome) {
    using Kind = check::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::Equal:
            return say::kSame;
        case Kind::Different:
            return outcome.hint != check::Hint::None ? check::HintText(outcome.hint)
                                                     : say::kDifferent;
        case Kind::Missing:
            return "纸带第 " + std::to_string(outcome.id) + " 步" + say::kMissing;
        case Kind::Extra:
            return say::kExtra;
        case Kind::Refused:
            return RefusalWord(outcome.refusal);
        case Kind::Nothing:
            break;
    }
    // Nothing, and any kind not listed above, gives the empty string.
    return {};
}

// 27 words: the ten digits, eight key words, then one to nine zeros.
std::vector<std::string> KeyWords() {
    std::vector<std::string> keys;
    for (char d = '0'; d <= '9'; ++d) keys.emplace_back(words::SpokenDigit(d));
    for (const char* w : {say::kPoint, say::kPlus, say::kMinus, say::kTimes, say::kBack,
                          say::kEquals, say::kNegative, say::kPositive})
        keys.emplace_back(w);
    for (int n = 1; n <= 9; ++n) keys.push_back(ZerosWord(n));
    return keys;
}

}  // namespace ruvaro::voice
