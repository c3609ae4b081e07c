// An amount in Chinese words, from a number text as the calculator shows it
// ("12,345.67", "-0.074", "0.00"; ',' separators are skipped). UTF-8 out.
//
// Spoken: the way a calculator reads a result aloud. 12,345.67 is
// 一万二千三百四十五点六七: groups of four places with 万, 亿 and 万亿, one 零
// for places skipped inside a number (1,005 一千零五, 10,050 一万零五十,
// 100,000,001 一亿零一), 十 at the very start (10 十, 15 十五) and 一十 inside
// (115 一百一十五), 负 before a negative number, the decimals digit by digit.
// An integer part longer than the groups can say (more than 16 places) is
// read digit by digit.
//
// Capital figures (大写金额): the form bank and voucher amounts are written
// in. Digits 零壹贰叁肆伍陆柒捌玖, places 拾佰仟万亿, then 元 角 分; an amount
// that ends at 元 or 角 ends with 整 (100 壹佰元整, 1,005.20 壹仟零伍元贰角整);
// 角 zero before a 分 is written 零 (10,000,000.09 壹仟万元零玖分); without
// yuan the amount starts at its first non-zero place (0.05 伍分); 负 first for
// a negative amount. More than two decimals are rounded half up to 分 (away
// from zero for a negative amount), and the answer says it was rounded.
#pragma once

#include <string>

namespace ruvaro::words {

// Places of the integer part that the groups can say (up to 9999 万亿).
inline constexpr int kMaxGroupedPlaces = 16;

// The amount read aloud; empty when the text is no number.
std::string SpokenAmount(const std::string& shown);

// A number text that is no amount (a notice in the result box) gives ok false.
struct Capital {
    bool ok = false;
    std::string text;       // e.g. "壹万贰仟叁佰肆拾伍元陆角柒分"
    bool rounded = false;   // more than two decimals, rounded half up to 分
    bool tooLarge = false;  // more than kMaxGroupedPlaces places of yuan: no text
};
Capital CapitalAmount(const std::string& shown);

// What the 大写金额 command puts on the clipboard and the line that says so
// (whether it rounded, or why there is nothing); both empty when shown is no
// amount. The main window and the viewer's row menu say the same.
struct CapitalNotice {
    std::string figures;  // empty when none
    std::string notice;
};
CapitalNotice CapitalNoticeFor(const std::string& shown);

// The digits one by one: "0" 零 ... "9" 九; '.' 点, '-' 负.
std::string DigitByDigit(const std::string& shown);

// The word for one digit character '0'..'9' as read aloud (零 ... 九).
const char* SpokenDigit(char digit);

}  // namespace ruvaro::words
