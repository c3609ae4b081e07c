// Dialog templates as data: one table per window, in dialog units.
//
// A template lists the dialog's caption, font and size and its controls in
// tab order. Dialog (Dialog.h) turns a template into Qt widgets, converting
// dialog units with the template font's base units (average character width
// / 4 horizontally, character height / 8 vertically).
#pragma once

#include <cstdint>
#include <vector>

namespace ruvaro::platform {

// The kinds of control a template can hold.
enum class ControlKind {
    Edit,           // single-line edit (QLineEdit), or multi-line with Style::Multiline (QTextEdit)
    PushButton,     // QPushButton
    DefPushButton,  // QPushButton that Enter activates when no other button has the focus
    AutoRadio,      // QRadioButton; the radios of a template form one exclusive group
    Static,         // QLabel holding text
    Icon,           // QLabel holding the program's icon (text is ignored)
    Trackbar,       // QSlider
    ComboBox,       // QComboBox; drop-down list unless Style::Editable
    Placeholder,    // an empty QWidget reserving the area for a control added later (the browser
                    // view)
};

// Control and dialog styles; our own bits, combined with '|'.
namespace Style {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t TabStop = 1u << 0;
inline constexpr std::uint32_t Border = 1u << 1;
inline constexpr std::uint32_t AutoHScroll = 1u << 2;
inline constexpr std::uint32_t Multiline = 1u << 3;
inline constexpr std::uint32_t RightAlign = 1u << 4;  // text aligned right
inline constexpr std::uint32_t ReadOnly = 1u << 5;
inline constexpr std::uint32_t VScroll = 1u << 6;
inline constexpr std::uint32_t Hidden = 1u << 7;    // the control starts hidden
inline constexpr std::uint32_t Vertical = 1u << 8;  // trackbar orientation
inline constexpr std::uint32_t NoTicks = 1u << 9;
inline constexpr std::uint32_t BothSides = 1u << 10;  // trackbar thumb without a point
inline constexpr std::uint32_t Sort = 1u << 11;       // combo box keeps its items sorted
inline constexpr std::uint32_t Group = 1u << 12;
inline constexpr std::uint32_t NoPrefix = 1u << 13;        // '&' is shown, not a mnemonic
inline constexpr std::uint32_t Editable = 1u << 14;        // combo box with an edit field
inline constexpr std::uint32_t ModalFrameEdge = 1u << 15;  // sunken 3-D edge around the control
inline constexpr std::uint32_t StaticEdge = 1u << 16;
inline constexpr std::uint32_t NoBorder = 1u << 17;
// In a resizable dialog: the control that takes the room the window gains.
inline constexpr std::uint32_t Stretch = 1u << 18;
}  // namespace Style

// Dialog-level flags.
namespace DialogStyle {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Visible = 1u << 0;     // shown as soon as it is created
inline constexpr std::uint32_t SystemMenu = 1u << 1;  // has a close box
inline constexpr std::uint32_t MinimizeBox = 1u << 2;
inline constexpr std::uint32_t AppWindow = 1u << 3;  // has a taskbar entry
inline constexpr std::uint32_t Center = 1u << 4;     // centred when created
// The user may enlarge the window (border, maximise); the template's size is
// its least. The control styled Stretch grows with it; whatever lies below
// that control moves down with the bottom edge, keeping its size (a line as
// wide as that control grows as wide as it). Without this flag a dialog has
// the template's size and no other.
inline constexpr std::uint32_t Resizable = 1u << 5;
}  // namespace DialogStyle

// Control ids with a meaning of their own, beside the template's ids (> 0).
inline constexpr int kDialogSelfId = 0;       // the dialog itself, not one of its controls
inline constexpr int kUnnamedControlId = -1;  // a control reached by no id (statics, icons)
inline constexpr int kForeignWidgetId = -2;   // a widget that is not part of the dialog

struct ControlTemplate {
    int id = kUnnamedControlId;
    ControlKind kind = ControlKind::Static;
    const char* text = "";             // UTF-8; for a combo box: items separated by '\n'
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint32_t style = Style::None;
};

// One item of a menu bar: a command (id > 0) or a pop-up holding items.
struct MenuItemTemplate {
    int id = 0;             // 0 for a pop-up or a separator
    const char* text = "";  // UTF-8; "" with id 0 and no children is a separator
    std::vector<MenuItemTemplate> children;
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> items;
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";   // UTF-8
    const char* fontFace = "";  // as named by the template ("宋体", "System")
    int fontPointSize = 9;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units; cx, cy: client size
    std::uint32_t style = DialogStyle::None;
    std::vector<ControlTemplate> controls;  // in tab order
    const MenuTemplate* menu = nullptr;
};

}  // namespace ruvaro::platform
