#pragma once
// Every text the window shows, in one table.

#include <QString>

namespace Texts {
extern const QString kWindowTitle;     // main window title; a second start looks for it
extern const QString kApplicationName; // message box titles
extern const QString kAddFiles;
extern const QString kRemoveFile;
extern const QString kClearList;
extern const QString kStart;
extern const QString kAboutUs;
extern const QString kVisitWebSite; // main window button
extern const QString kCopiesLabel;
extern const QString kPathColumn;
extern const QString kStatusColumn;
extern const QString kBannerTitle;
extern const QString kMakerName;
extern const QString kAdvertisingLine;
extern const QString kHintLine;
extern const QString kAboutVisitWebSite; // about box button
extern const QString kAboutVisitShop;
extern const QString kAboutText;     // seven lines separated by "\r\n"
extern const QString kAboutMenuItem; // the window's context menu item
extern const QString kWebSiteAddress;
extern const QString kShopAddress;
} // namespace Texts

// The face of the system's general UI font, read once when the main window is set up and used by its
// painting. Empty until then.
extern QString g_uiFontFace;
