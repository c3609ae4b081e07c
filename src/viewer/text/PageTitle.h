// The line that heads a printed or PDF page: what the page is.
//
// "纸带 · <date time> · <filter as chosen> · <order>", for example
// "纸带 · 2026-12-15 09:30 · 大于 60 · 降序" or "纸带 · 2026-12-15 09:30 · 全部 · 不排序".
#pragma once

#include <optional>
#include <string>

#include "viewer/text/QueryBuilder.h"

namespace ruvaro::viewer {

// The filter in words: "全部", "加", "减", "乘", "小于 60", "等于 1,234.5",
// "大于 60". kind is the selected item's text (nullopt: none, which lists
// all rows); filter the box's text as typed.
std::string FilterWords(const std::optional<std::string>& kind, const std::string& filter);
// "降序", "升序" or "不排序".
const char* OrderWords(Order order);
std::string PageTitle(const std::string& dateTime, const std::optional<std::string>& kind,
                      const std::string& filter, Order order);

}  // namespace ruvaro::viewer
