// Dialog template 130: the tape viewer window, as data.
#pragma once

#include "platform/Template.h"

namespace ruvaro::viewer {

inline constexpr int IDD_FINDR = 130;

// Control ids of the viewer.
inline constexpr int IDC_FILTER = 1000;
inline constexpr int IDC_SORTDESC = 1004;
inline constexpr int IDC_SORTNONE = 1005;
inline constexpr int IDC_SLIDER = 1006;
inline constexpr int IDC_SORTASC = 1007;
inline constexpr int IDC_BROWSER = 1008;
inline constexpr int IDC_KIND = 1009;
inline constexpr int IDC_EXPORTDATA = 1010;
inline constexpr int IDC_LEAVE = 1012;

const platform::DialogTemplate& FindTemplate();

}  // namespace ruvaro::viewer
