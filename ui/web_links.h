#pragma once
// The maker's web site and online shop, opened in the user's browser, and local folders opened for the user.

#include <QUrl>
#include <functional>

// Opens the maker's web site (the main window's "访问官网" and the about box's button of that name).
void OpenWebSite();
// Opens the maker's online shop (the about box's "访问官方淘宝店").
void OpenOnlineShop();
// Opens a local file or folder in the desktop's program for it.
void OpenLocalUrl(const QUrl& url);

// What actually opens an address; QDesktopServices::openUrl unless replaced. A failure to open is not
// reported: the command then simply has no visible effect.
using UrlOpener = std::function<bool(const QUrl&)>;

// Puts another opener in place for as long as it lives (tests watch which address was asked for).
class ScopedUrlOpener {
public:
    explicit ScopedUrlOpener(UrlOpener opener);
    ~ScopedUrlOpener();
    ScopedUrlOpener(const ScopedUrlOpener&) = delete;
    ScopedUrlOpener& operator=(const ScopedUrlOpener&) = delete;

private:
    UrlOpener m_previous;
};
