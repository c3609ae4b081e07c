// The script layer the browser module puts in front of every page it shows.
//
// The report page was written for an older browser. This layer gives it, in
// Chromium, the features it calls on: rows striped by an expression() in the
// style sheet, keyword values written in quotes, document.selection with
// createRange().text and execCommand, removeNode, window.clipboardData.setData
// (writing the system clipboard), CollectGarbage; and the page loader the
// view uses to stream a page in (window.__ruvaro).
#pragma once

#include <QString>

namespace ruvaro::browser {

// The script's source. Running it twice does nothing more.
const QString& CompatScript();

// Console lines the loader uses to report to the view: the prefix, then
// "shown:<generation>", "loaded:<generation>", "clip:<text for the clipboard>",
// "whole:<generation>" and "copy:<generation>:<ends by place>" (a copy of a
// drawn page whose text the program gives), "step:<generation>:<listing>:
// <place>:<ID>:<cells>" (a double-click on the row of that step),
// "capital:<generation>:<listing>:<place>:<ID>:<column>" (大写金额 chosen in
// the row's menu: 1 its amount, 2 its result), and the
// row channel's "need:" and "at:" (RowChannel.h).
inline constexpr const char* kReportPrefix = "\x01ruvaro:";

}  // namespace ruvaro::browser
