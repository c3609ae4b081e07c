#include "words/Words.h"

#include <cstddef>

namespace ruvaro::words {

namespace {

const char* const kSpokenDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
const char* const kCapitalDigits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};

struct Places {
    const char* const* digits;
    const char* ten;
    const char* hundred;
    const char* thousand;
    bool bareTenFirst;  // 十 rather than 一十 at the very start
};
const Places kSpoken = {kSpokenDigits, "十", "百", "千", true};
const Places kCapitalPlaces = {kCapitalDigits, "拾", "佰", "仟", false};

// A number text split into its parts: sign, integer digits without leading
// zeros ("0" for none), fraction digits as written.
struct Parts {
    bool negative = false;
    std::string integer;
    std::string fraction;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool Split(const std::string& shown, Parts& parts) {
    std::string s;
    s.reserve(shown.size());
    for (char c : shown) {
        if (c != ',') s += c;
    }
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        parts.negative = true;
        ++i;
    }
    const std::size_t intStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == intStart) return false;
    parts.integer = s.substr(intStart, i - intStart);
    if (i < s.size()) {
        if (s[i] != '.') return false;
        const std::size_t fracStart = ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        if (i == fracStart || i != s.size()) return false;
        parts.fraction = s.substr(fracStart);
    }
    const std::size_t first = parts.integer.find_first_not_of('0');
    parts.integer = first == std::string::npos ? "0" : parts.integer.substr(first);
    return true;
}

// The integer digits (no leading zeros, not "0", at most kMaxGroupedPlaces)
// in groups of four, 零 for zeros inside a group or before a group's first
// digit: 万, 亿, and 万 again above 亿, which then ends with 亿
// even when its own group is empty (一万亿, 一万零一亿).
std::string GroupedWords(const std::string& digits, const Places& places) {
    const char* const placeWords[] = {"", places.ten, places.hundred, places.thousand};
    const auto n = static_cast<int>(digits.size());
    std::string out;
    bool pendingZero = false;
    bool wanGroupSaid = false;  // the group above 亿 had a digit
    for (int group = (n - 1) / 4; group >= 0; --group) {
        bool groupSaid = false;
        for (int place = 3; place >= 0; --place) {
            const int index = n - 1 - (group * 4 + place);
            if (index < 0) continue;
            const int d = digits[static_cast<std::size_t>(index)] - '0';
            if (d == 0) {
                if (!out.empty()) pendingZero = true;
                continue;
            }
            if (pendingZero) out += places.digits[0];
            pendingZero = false;
            if (!(d == 1 && place == 1 && out.empty() && places.bareTenFirst))
                out += places.digits[d];
            out += placeWords[place];
            groupSaid = true;
        }
        // Zeros that end a group are not said; a group of zeros is one 零
        // before what follows it.
        pendingZero = !groupSaid && !out.empty();
        if (group == 3 && groupSaid) {
            out += "万";
            wanGroupSaid = true;
        } else if (group == 2 && (groupSaid || wanGroupSaid)) {
            out += "亿";
        } else if (group == 1 && groupSaid) {
            out += "万";
        }
    }
    return out;
}

}  // namespace

const char* SpokenDigit(char digit) {
    return IsDigit(digit) ? kSpokenDigits[digit - '0'] : "";
}

std::string DigitByDigit(const std::string& shown) {
    std::string out;
    for (char c : shown) {
        if (IsDigit(c))
            out += kSpokenDigits[c - '0'];
        else if (c == '.')
            out += "点";
        else if (c == '-')
            out += "负";
    }
    return out;
}

std::string SpokenAmount(const std::string& shown) {
    Parts parts;
    if (!Split(shown, parts)) return {};
    if (parts.integer.size() > static_cast<std::size_t>(kMaxGroupedPlaces))
        return DigitByDigit(shown);
    std::string out = parts.negative ? "负" : "";
    out += parts.integer == "0" ? kSpokenDigits[0] : GroupedWords(parts.integer, kSpoken);
    if (!parts.fraction.empty()) {
        out += "点";
        for (char c : parts.fraction) out += kSpokenDigits[c - '0'];
    }
    return out;
}

CapitalNotice CapitalNoticeFor(const std::string& shown) {
    const Capital capital = CapitalAmount(shown);
    if (!capital.ok) return {};
    if (capital.tooLarge) return {std::string(), "金额太大，无法写成大写金额。"};
    const char* const before = "大写金额：";
    const char* const after = capital.rounded ? "（已四舍五入到分，已复制）" : "（已复制）";
    return {capital.text, before + capital.text + after};
}

Capital CapitalAmount(const std::string& shown) {
    Capital capital;
    Parts parts;
    if (!Split(shown, parts)) return capital;
    capital.ok = true;

    // Fen as one digit string: the integer, then exactly two decimals.
    std::string fen = parts.integer + (parts.fraction + "00").substr(0, 2);
    if (parts.fraction.size() > 2) {
        const std::string dropped = parts.fraction.substr(2);
        capital.rounded = dropped.find_first_not_of('0') != std::string::npos;
        if (dropped[0] >= '5') {
            std::size_t i = fen.size();
            while (i > 0 && fen[i - 1] == '9') fen[--i] = '0';
            if (i == 0)
                fen.insert(fen.begin(), '1');
            else
                ++fen[i - 1];
        }
    }
    std::string yuan = fen.substr(0, fen.size() - 2);
    const int jiao = fen[fen.size() - 2] - '0';
    const int cents = fen[fen.size() - 1] - '0';
    const std::size_t first = yuan.find_first_not_of('0');
    yuan = first == std::string::npos ? "" : yuan.substr(first);
    if (yuan.size() > static_cast<std::size_t>(kMaxGroupedPlaces)) {
        capital.tooLarge = true;
        return capital;
    }
    if (yuan.empty() && jiao == 0 && cents == 0) {
        capital.text = "零元整";  // no sign on zero
        return capital;
    }
    std::string out = parts.negative ? "负" : "";
    if (!yuan.empty()) out += GroupedWords(yuan, kCapitalPlaces) + "元";
    if (jiao != 0) {
        out += kCapitalDigits[jiao];
        out += "角";
        if (cents != 0) {
            out += kCapitalDigits[cents];
            out += "分";
        } else {
            out += "整";
        }
    } else if (cents != 0) {
        if (!yuan.empty()) out += "零";
        out += kCapitalDigits[cents];
        out += "分";
    } else {
        out += "整";
    }
    capital.text = out;
    return capital;
}

}  // namespace ruvaro::words
