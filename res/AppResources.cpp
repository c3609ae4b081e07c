// Dialog templates, menu and strings of the main program, as data.
#include "AppResources.h"

namespace ruvaro::res {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::MenuItemTemplate;
using platform::MenuTemplate;
namespace S = platform::Style;
namespace D = platform::DialogStyle;

// The menu is a function-local static, built on the first call and kept for the program's life, so
// the reference returned here and the pointer MainTemplate stores stay valid.
const MenuTemplate& MainMenu() {
    // Each item is an id, its text and its sub-items; id 0 marks an item that only opens its
    // sub-items, as 清除数据 and 帮助 do.
    static const MenuTemplate menu{
        IDR_MENU,
        // Every command in sight at the window's width, with 语音 (added by
        // the window) right after 复核: the help page and the About box share 帮助.
        {
            {ID_RECHECK, "复核", {}},
            {0, "清除数据", {{ID_CLEARRESULT, "结果清零", {}}, {ID_CLEARALL, "全部清除", {}}}},
            {0, "帮助", {{ID_USAGE, "使用说明", {}}, {ID_ABOUTAUTHOR, "关于作者", {}}}},
            {ID_SYSTEMCALC, "系统计算器", {}},
        }};
    return menu;
}

// Built once, like the menu; its last member points at MainMenu(), so that static is made first.
// The unnamed static shares id -1 with no other control here, but such controls cannot be told
// apart by id. The slider's box, 165 plus 6, ends at 171, the template's width.
const DialogTemplate& MainTemplate() {
    static const DialogTemplate t{
        IDD_MAIN,
        "Ruvaro",
        "宋体",
        12,
        0,
        0,
        171,
        81,
        D::Visible | D::SystemMenu | D::MinimizeBox | D::AppWindow,
        {
            {IDC_ENTRY, ControlKind::Edit, "", 30, 0, 135, 14,
             S::Border | S::TabStop | S::AutoHScroll | S::RightAlign | S::ModalFrameEdge},
            {IDC_RESULT, ControlKind::Edit, "", 35, 30, 130, 25,
             S::Multiline | S::RightAlign | S::ReadOnly | S::VScroll | S::TabStop | S::NoBorder},
            {IDC_FAST, ControlKind::AutoRadio, "快速", 3, 0, 25, 10, S::None},
            {IDC_NORMAL, ControlKind::AutoRadio, "正常", 3, 15, 25, 10, S::None},
            {IDC_FIND, ControlKind::PushButton, "查 找", 3, 52, 25, 14, S::TabStop},
            {IDC_EXPORT, ControlKind::PushButton, "导 出", 3, 32, 25, 14, S::TabStop},
            {IDC_SLIDER, ControlKind::Trackbar, "Slider1", 165, 0, 6, 80,
             S::Vertical | S::BothSides | S::NoTicks | S::TabStop},
            {IDC_OPERATOR, ControlKind::PushButton, "＋", 30, 15, 10, 10, S::TabStop},
            {IDC_VIEWLAST, ControlKind::PushButton, "看上次数据", 99, 15, 45, 14, S::TabStop},
            {IDC_STORE, ControlKind::PushButton, "存", 32, 61, 20, 14, S::TabStop},
            {IDC_RECALL, ControlKind::PushButton, "取", 52, 61, 20, 14, S::TabStop},
            {-1, ControlKind::Static, "", 76, 62, 79, 10, S::Group | S::RightAlign},
            {IDC_EQUALS, ControlKind::PushButton, "=", 145, 15, 15, 10, S::TabStop},
            {IDC_LASTENTRY, ControlKind::Edit, "", 40, 16, 60, 12,
             S::Hidden | S::ReadOnly | S::AutoHScroll | S::TabStop | S::StaticEdge | S::RightAlign},
        },
        &MainMenu()};
    return t;
}

// Two buttons and no menu; the first is the default push button, so Enter picks 保留上次数据.
const DialogTemplate& KeepClearTemplate() {
    // No system menu: the prompt has no close box.
    static const DialogTemplate t{
        IDD_KEEPCLEAR,
        "选择操作方式",
        "System",
        10,
        0,
        0,
        129,
        20,
        D::Center,
        {
            {1, ControlKind::DefPushButton, "保留上次数据", 5, 3, 55, 14, S::TabStop},
            {2, ControlKind::PushButton, "清除上次数据", 70, 3, 50, 14, S::TabStop},
        },
        nullptr};
    return t;
}

// A static made on the first call; the icon and the three text statics all take id -1, and only
// the 确定 button, id 1, has an id of its own.
const DialogTemplate& AboutTemplate() {
    // The two lines kept for contact details describe the program instead.
    static const DialogTemplate t{
        IDD_ABOUTBOX,
        "关于 MyPelmV4",
        "宋体",
        12,
        0,
        0,
        155,
        55,
        D::SystemMenu | D::Center,
        {
            {-1, ControlKind::Icon, "", 5, 5, 20, 20, S::None},
            {-1, ControlKind::Static, "Ruvaro4.0 版", 30, 5, 60, 8, S::NoPrefix},
            {-1, ControlKind::Static, "小键盘加法机，带纸带记录", 30, 20, 125, 8, S::None},
            {1, ControlKind::DefPushButton, "确定", 125, 35, 25, 14, S::TabStop},
            {-1, ControlKind::Static, "自由软件，欢迎使用", 30, 37, 81, 8, S::None},
        },
        nullptr};
    return t;
}

// Only IDS_ABOUTBOX has a string; any other id gives an empty QString, which looks the same as a
// string that exists but is empty. The & before A marks A as the shortcut letter.
QString LoadString(int id) {
    if (id == IDS_ABOUTBOX) return QStringLiteral("关于 MyPelmV4(&A)...");
    return {};
}

}  // namespace ruvaro::res
