#include "dialog_templates.h"

namespace {

using enum ControlKind;

// In tab order. The hidden OK and cancel buttons stand for the Enter and Esc keys.
constexpr ControlTemplate kMainControls[] = {
    {ControlId::kOk, DefaultPushButton, "确定", 60, 357, 50, 14, false},
    {ControlId::kCancel, PushButton, "取消", 7, 357, 50, 14, false},
    {ControlId::kAddFiles, PushButton, "添加文件", 326, 155, 50, 21},
    {ControlId::kDocumentList, ListView, "", 7, 74, 272, 259},
    {ControlId::kRemoveFile, PushButton, "移除文件", 326, 207, 50, 21},
    {ControlId::kClearList, PushButton, "清空列表", 326, 233, 50, 21},
    {ControlId::kStart, PushButton, "开始转换", 326, 259, 50, 21},
    {ControlId::kAboutUs, PushButton, "关于我们", 326, 285, 50, 21},
    {ControlId::kVisitWebSite, PushButton, "访问官网", 323, 361, 50, 14},
    {ControlId::kCopies, DropDownList, "", 331, 85, 43, 30},
    {ControlId::kCopiesLabel, StaticText, "打印份数：", 287, 87, 35, 8},
    {ControlId::kAddFolder, PushButton, "添加目录", 326, 181, 50, 21},
    {ControlId::kStatic, GroupBox, "设置:", 283, 72, 127, 77},
    {ControlId::kStatic, StaticText, "打印方向:", 287, 103, 31, 8},
    {ControlId::kOrientation, DropDownList, "", 330, 100, 43, 30},
    {ControlId::kStatic, StaticText, "选择打印机:", 287, 118, 38, 8},
    {ControlId::kPrinter, DropDownList, "", 291, 130, 113, 30},
};

constexpr ControlTemplate kAboutControls[] = {
    {ControlId::kOk, DefaultPushButton, "确定", 178, 7, 50, 14, false},
    {ControlId::kAboutWebSite, PushButton, "访问官网", 94, 108, 62, 14},
    {ControlId::kAboutShop, PushButton, "访问官方淘宝店", 164, 108, 62, 14},
};

} // namespace

const DialogTemplate kMainDialogTemplate{102, "Tarnwick", 421, 380, kMainControls};
const DialogTemplate kAboutDialogTemplate{100, "关于 Tarnwick", 235, 136, kAboutControls};
