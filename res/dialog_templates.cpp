/*
 * Describes both dialogs as constant tables, one row per control: id, kind, label, then x, y,
 * width and height, with a trailing false for a hidden control. The templates at the end join each
 * table to its dialog's number, title and size. Row order sets the tab order and need not follow
 * the screen: the buttons at x 326 stand 22 units apart from y 204 to 314, yet 添加目录 at 226 comes
 * several rows after 移除文件 at 248. Rows with kStatic share the id -1, so that id cannot single one
 * out.
 */
#include "dialog_templates.h"

namespace {

using enum ControlKind;

// In tab order. The hidden OK and cancel buttons stand for the Enter and Esc keys.
constexpr ControlTemplate kMainControls[] = {
    {ControlId::kOk, DefaultPushButton, "确定", 60, 357, 50, 14, false},
    {ControlId::kCancel, PushButton, "取消", 7, 357, 50, 14, false},
    {ControlId::kAddFiles, PushButton, "添加文件", 326, 204, 50, 18},
    {ControlId::kDocumentList, ListView, "", 7, 74, 272, 259},
    {ControlId::kRemoveFile, PushButton, "移除文件", 326, 248, 50, 18},
    {ControlId::kClearList, PushButton, "清空列表", 326, 270, 50, 18},
    {ControlId::kStart, PushButton, "开始转换", 326, 292, 50, 18},
    {ControlId::kAboutUs, PushButton, "关于我们", 326, 314, 50, 18},
    {ControlId::kVisitWebSite, PushButton, "访问官网", 420, 361, 50, 14},
    {ControlId::kCopies, DropDownList, "", 331, 85, 43, 30},
    {ControlId::kCopiesLabel, StaticText, "打印份数：", 287, 87, 35, 8},
    {ControlId::kAddFolder, PushButton, "添加目录", 326, 226, 50, 18},
    {ControlId::kStatic, GroupBox, "设置:", 283, 72, 256, 126},
    {ControlId::kStatic, StaticText, "打印方向:", 287, 103, 31, 8},
    {ControlId::kOrientation, DropDownList, "", 330, 100, 43, 30},
    {ControlId::kStatic, StaticText, "选择打印机:", 287, 118, 38, 8},
    {ControlId::kPrinter, DropDownList, "", 291, 130, 113, 30},
    {ControlId::kStatic, StaticText, "打印质量:", 287, 151, 35, 8},
    {ControlId::kQuality, DropDownList, "", 330, 148, 74, 30},
    {ControlId::kStatic, StaticText, "双面:", 287, 166, 35, 8},
    {ControlId::kSides, DropDownList, "", 330, 163, 74, 30},
    {ControlId::kStatic, StaticText, "颜色:", 287, 181, 35, 8},
    {ControlId::kColor, DropDownList, "", 330, 178, 74, 30},
    {ControlId::kStatic, StaticText, "页码:", 414, 87, 30, 8},
    {ControlId::kPages, LineEdit, "", 446, 84, 88, 13},
    {ControlId::kStatic, StaticText, "页面:", 414, 103, 30, 8},
    {ControlId::kPageSubset, DropDownList, "", 446, 100, 52, 30},
    {ControlId::kReverse, CheckBox, "逆序", 502, 101, 34, 12},
    {ControlId::kStatic, StaticText, "每张页数:", 414, 118, 32, 8},
    {ControlId::kNumberUp, DropDownList, "", 446, 115, 40, 30},
    {ControlId::kBorder, CheckBox, "边框", 492, 116, 42, 12},
    {ControlId::kStatic, StaticText, "排列:", 414, 134, 30, 8},
    {ControlId::kCellOrder, DropDownList, "", 446, 131, 52, 30},
    {ControlId::kBooklet, CheckBox, "小册子", 502, 132, 36, 12},
    {ControlId::kStatic, StaticText, "纸张:", 414, 151, 30, 8},
    {ControlId::kPaper, DropDownList, "", 446, 148, 88, 30},
    {ControlId::kStatic, StaticText, "纸盒:", 414, 166, 30, 8},
    {ControlId::kTray, DropDownList, "", 446, 163, 88, 30},
    {ControlId::kListSummary, StaticText, "", 7, 334, 272, 8},
};

// Ids are unique only within one dialog: kAboutWebSite and kAboutShop have the values 1000 and
// 1003, the same as kAddFiles and kRemoveFile in the main table. The right button ends at 164 + 62
// = 226, inside the dialog's width of 235.
constexpr ControlTemplate kAboutControls[] = {
    {ControlId::kOk, DefaultPushButton, "确定", 178, 7, 50, 14, false},
    {ControlId::kAboutWebSite, PushButton, "访问官网", 94, 108, 62, 14},
    {ControlId::kAboutShop, PushButton, "访问官方淘宝店", 164, 108, 62, 14},
};

} // namespace

// 127 units wider than the original layout: the 设置 group's second column holds pages, paper and tray.
const DialogTemplate kMainDialogTemplate{102, "Tarnwick", 548, 380, kMainControls};
// The extern declarations in the included header give these const objects external linkage;
// without them both would be local to this file, as the tables are.
const DialogTemplate kAboutDialogTemplate{100, "关于 Tarnwick", 235, 136, kAboutControls};
