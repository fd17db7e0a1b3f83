/*
 * Gives the shown texts and web addresses their values as global constants. They are built during
 * start-up in no fixed order with the globals of other source files, so another global must not
 * read them while it is itself being built.
 */
#include "interface_texts.h"

namespace Texts {
const QString kWindowTitle = QStringLiteral("Velmira V8.0    <支持PDF、XPS文档批量打印>");
// MakeMessageBox also measures this name, so a longer one widens the message boxes.
const QString kApplicationName = QStringLiteral("Tarnwick");
const QString kAddFiles = QStringLiteral("添加文件");
const QString kRemoveFile = QStringLiteral("移除文件");
const QString kClearList = QStringLiteral("清空列表");
const QString kStart = QStringLiteral("开始转换");
const QString kAboutUs = QStringLiteral("关于我们");
const QString kVisitWebSite = QStringLiteral("访问官网");
const QString kCopiesLabel = QStringLiteral("打印份数:");
const QString kPathColumn = QStringLiteral("文件路径");
const QString kStatusColumn = QStringLiteral("转换状态");
const QString kBannerTitle = QStringLiteral("PDF、XPS文档批量打印");
const QString kMakerName = QStringLiteral("Orlith");
const QString kAdvertisingLine = QStringLiteral("Velmira，安全放心，官方下载-->>");
const QString kHintLine = QStringLiteral("提示:支持文件直接拖入列表");
const QString kAboutVisitWebSite = QStringLiteral("访问官网");
const QString kAboutVisitShop = QStringLiteral("访问官方淘宝店");
// No break follows the last line, so cutting at "\r\n" gives seven lines and no empty one.
const QString kAboutText = QStringLiteral("Velmira\r\n"
                                          "版本：V8.0\r\n"
                                          "QQ：800012345\r\n"
                                          "官网：www.example.com\r\n"
                                          "Orlith出品\r\n"
                                          "官方正版，安全放心\r\n"
                                          "感谢您选择 Orlith 的产品！");
// &A makes A the item's shortcut key in the menu.
const QString kAboutMenuItem = QStringLiteral("关于 Tarnwick(&A)...");
const QString kWebSiteAddress = QStringLiteral("https://www.example.com/");
const QString kShopAddress = QStringLiteral("https://shop.example.com/");
} // namespace Texts

QString g_uiFontFace;
