// The main program's resources: dialog templates 100, 102 and 132, menu 134,
// string 101 and icon 128.
#pragma once

#include <QIcon>
#include <QString>

#include "platform/Template.h"

namespace ruvaro::res {

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDD_KEEPCLEAR = 132;
inline constexpr int IDR_MENU = 134;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDR_MAINFRAME = 128;

// Control ids of the main window.
inline constexpr int IDC_ENTRY = 1000;
inline constexpr int IDC_RESULT = 1001;
inline constexpr int IDC_FAST = 1002;
inline constexpr int IDC_NORMAL = 1003;
inline constexpr int IDC_FIND = 1004;
inline constexpr int IDC_EXPORT = 1005;
inline constexpr int IDC_SLIDER = 1006;
inline constexpr int IDC_OPERATOR = 1007;
inline constexpr int IDC_VIEWLAST = 1010;
inline constexpr int IDC_STORE = 1012;
inline constexpr int IDC_RECALL = 1013;
inline constexpr int IDC_EQUALS = 1015;
inline constexpr int IDC_LASTENTRY = 1017;

// Menu commands.
inline constexpr int ID_USAGE = 32779;
inline constexpr int ID_SYSTEMCALC = 32780;
inline constexpr int ID_ABOUTAUTHOR = 32781;
inline constexpr int ID_CLEARRESULT = 32783;
inline constexpr int ID_CLEARALL = 32784;
inline constexpr int ID_RECHECK = 32785;
inline constexpr int IDM_ABOUTBOX = 16;

const platform::DialogTemplate& AboutTemplate();
const platform::DialogTemplate& MainTemplate();
const platform::DialogTemplate& KeepClearTemplate();
const platform::MenuTemplate& MainMenu();
QString LoadString(int id);

// Icon 128, drawn at 32x32 and 16x16 in 16 colours.
QIcon ProgramIcon();

}  // namespace ruvaro::res
