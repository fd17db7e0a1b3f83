#pragma once
// A dialog layout as data: the size and every control's kind, id, text and rectangle in dialog units.
// Texts are UTF-8.

#include <span>

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    ListView,
    DropDownList,
    StaticText,
    GroupBox,
    LineEdit,
    CheckBox
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    bool visible = true;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;
    std::span<const ControlTemplate> controls;
};
