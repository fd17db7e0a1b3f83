#pragma once
// The layouts of the two dialogs, in dialog units, with their control ids.

#include "platform/dialog_template.h"

namespace ControlId {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kAddFiles = 1000;
inline constexpr int kDocumentList = 1002;
inline constexpr int kRemoveFile = 1003;
inline constexpr int kClearList = 1004;
inline constexpr int kStart = 1005;
inline constexpr int kAboutUs = 1006;
inline constexpr int kVisitWebSite = 1014;
inline constexpr int kCopies = 1017;
inline constexpr int kCopiesLabel = 1018;
inline constexpr int kAddFolder = 1022;
inline constexpr int kOrientation = 1023;
inline constexpr int kPrinter = 1024;
inline constexpr int kQuality = 1025;
inline constexpr int kSides = 1026;
inline constexpr int kColor = 1027;
inline constexpr int kPages = 1028;
inline constexpr int kPageSubset = 1029;
inline constexpr int kReverse = 1030;
inline constexpr int kPaper = 1031;
inline constexpr int kTray = 1032;
inline constexpr int kListSummary = 1033; // what the list holds: documents and pages
inline constexpr int kNumberUp = 1034;
inline constexpr int kCellOrder = 1035;
inline constexpr int kBorder = 1036;
inline constexpr int kBooklet = 1037;
inline constexpr int kStatic = -1;

// The about box's own buttons.
inline constexpr int kAboutWebSite = 1000;
inline constexpr int kAboutShop = 1003;
} // namespace ControlId

extern const DialogTemplate kMainDialogTemplate;  // 102
extern const DialogTemplate kAboutDialogTemplate; // 100
