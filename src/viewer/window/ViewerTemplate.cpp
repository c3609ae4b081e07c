#include "viewer/window/ViewerTemplate.h"

namespace ruvaro::viewer {

using platform::ControlKind;
namespace S = platform::Style;

const platform::DialogTemplate& FindTemplate() {
    static const platform::DialogTemplate t{
        IDD_FINDR,
        "查  找",
        "宋体",
        12,
        0,
        0,
        199,
        200,
        // The user may enlarge it: the view takes the room, the rows below it
        // stay at the bottom.
        platform::DialogStyle::SystemMenu | platform::DialogStyle::Resizable,
        {
            {IDC_BROWSER, ControlKind::Placeholder, "", 5, 0, 190, 150, S::TabStop | S::Stretch},
            {IDC_SLIDER, ControlKind::Trackbar, "", 95, 150, 100, 6,
             S::NoTicks | S::BothSides | S::TabStop},
            // No automatic horizontal scrolling: the text cannot grow wider than the box.
            {IDC_FILTER, ControlKind::Edit, "", 30, 159, 125, 14,
             S::RightAlign | S::Border | S::TabStop | S::ModalFrameEdge},
            {IDC_KIND, ControlKind::ComboBox, "*\n-\n+\n<\n=\n>\n全", 5, 160, 20, 85,
             S::Sort | S::VScroll | S::TabStop},
            {IDC_SORTDESC, ControlKind::PushButton, "降 序", 37, 180, 25, 14, S::TabStop},
            {IDC_SORTNONE, ControlKind::PushButton, "不排序", 65, 180, 25, 14, S::TabStop},
            {IDC_SORTASC, ControlKind::PushButton, "升 序", 93, 180, 25, 14, S::TabStop},
            {IDC_EXPORTDATA, ControlKind::PushButton, "导出数据", 130, 180, 37, 14, S::TabStop},
            {IDC_LEAVE, ControlKind::PushButton, "离开", 170, 180, 20, 14, S::TabStop},
        },
        nullptr,
    };
    return t;
}

}  // namespace ruvaro::viewer
