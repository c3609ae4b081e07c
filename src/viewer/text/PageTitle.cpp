/*
 * Turns the chosen filter kind, its typed value and the sort order into the Chinese words of a
 * page title, and joins them with the date and time.
 */
#include "viewer/text/PageTitle.h"

namespace ruvaro::viewer {

std::string FilterWords(const std::optional<std::string>& kind, const std::string& filter) {
    // Only the first character of the kind decides; nullopt or empty text gives '\0' and so "全部".
    const char k = kind && !kind->empty() ? (*kind)[0] : '\0';
    auto compared = [&filter](const char* words) {
        // Example: kind "<" with filter "60" gives "小于 60"; an empty filter gives the bare words.
        return filter.empty() ? std::string(words) : std::string(words) + " " + filter;
    };
    switch (k) {
        case '+':
            return "加";
        case '-':
            return "减";
        case '*':
            return "乘";
        case '<':
            return compared("小于");
        case '=':
            return compared("等于");
        case '>':
            return compared("大于");
        default:
            return "全部";
    }
}

const char* OrderWords(Order order) {
    switch (order) {
        case Order::Desc:
            return "降序";
        case Order::Asc:
            return "升序";
        case Order::None:
            break;
    }
    return "不排序";
}

std::string PageTitle(const std::string& dateTime, const std::optional<std::string>& kind,
                      const std::string& filter, Order order) {
    return "纸带 · " + dateTime + " · " + FilterWords(kind, filter) + " · " + OrderWords(order);
}

}  // namespace ruvaro::viewer
