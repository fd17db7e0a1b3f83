/*
 * Web addresses and local URLs all go through one shared opener, which a scope object swaps out
 * and later restores.
 */
#include "web_links.h"

#include "ui/interface_texts.h"

#include <QDesktopServices>
#include <utility>

namespace {

// Returns a reference, so assigning to the result replaces the opener.
UrlOpener& CurrentOpener() {
    static UrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

void Open(const QString& address) {
    CurrentOpener()(QUrl(address));
}

} // namespace

void OpenWebSite() {
    Open(Texts::kWebSiteAddress);
}

void OpenOnlineShop() {
    Open(Texts::kShopAddress);
}

void OpenLocalUrl(const QUrl& url) {
    CurrentOpener()(url);
}

ScopedUrlOpener::ScopedUrlOpener(UrlOpener opener)
    : m_previous(std::exchange(CurrentOpener(), std::move(opener))) {}

// Nested scopes must end in reverse order; otherwise the inner one reinstates the outer's opener.
ScopedUrlOpener::~ScopedUrlOpener() {
    CurrentOpener() = std::move(m_previous);
}
