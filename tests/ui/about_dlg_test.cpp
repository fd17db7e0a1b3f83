/*
 * Tests the about box at three levels: its strings, its painting into a plain image, and the live
 * dialog with its buttons, keys and modal run. Buttons are reached by numeric control id, and
 * expected geometry is computed from dialog units, so it follows the dialog font. Tests that
 * follow links first install a ScopedUrlOpener whose callback records the addresses in a list, and
 * then compare that list. The modal test queues its checks before opening the box, because the
 * opening call returns only after the box closes.
 */
#include "platform/dialog_units.h"
#include "res/program_images.h"
#include "ui/about_dlg.h"
#include "ui/interface_texts.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Looks the button up by object name, so id 1000 finds "control1000". The result is null when no
// such child exists; callers that use it directly rely on the id being present.
QPushButton* Button(QWidget& dialog, int id) {
    return dialog.findChild<QPushButton*>(QStringLiteral("control%1").arg(id));
}

TEST(AboutBox, ShowsItsCaptionButtonsAndSize) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Tarnwick"));
    const DialogUnits units(DialogUnits::dialogFont());
    EXPECT_EQ(about.size(), QSize(units.toPixelsX(235), units.toPixelsY(136)));

    QPushButton* site = Button(about, 1000);
    QPushButton* shop = Button(about, 1003);
    QPushButton* ok = Button(about, 1);
    ASSERT_TRUE(site && shop && ok);
    EXPECT_EQ(site->text(), QStringLiteral("访问官网"));
    EXPECT_EQ(shop->text(), QStringLiteral("访问官方淘宝店"));
    EXPECT_EQ(site->geometry(), units.toPixels(94, 108, 62, 14));
    EXPECT_EQ(shop->geometry(), units.toPixels(164, 108, 62, 14));
    // The button with id 1 must exist, yet stay hidden.
    EXPECT_TRUE(ok->isHidden());
}

TEST(AboutBox, ButtonsAndTheMainWindowLinkOpenTheirAddresses) {
    // Declared before the opener because the callback holds a reference to it and must not outlive
    // it.
    QStringList opened;
    const ScopedUrlOpener watch([&](const QUrl& url) {
        opened << url.toString();
        return true;
    });
    CAboutDlg about;
    Button(about, 1000)->click();
    Button(about, 1003)->click();
    OpenWebSite();
    EXPECT_EQ(opened, QStringList({Texts::kWebSiteAddress, Texts::kShopAddress, Texts::kWebSiteAddress}));
    // Were both addresses equal, the list above could not reveal swapped buttons.
    EXPECT_NE(Texts::kWebSiteAddress, Texts::kShopAddress);
}

TEST(AboutBox, AboutTextHasSevenLinesWithoutATrailingLineEnd) {
    // A trailing line end would add an eighth, empty element and fail the count.
    const QStringList lines = Texts::kAboutText.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Velmira"));
    EXPECT_EQ(lines[1], QStringLiteral("版本：V8.0"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("QQ：")));
    // Derived from the link's address, so the printed host and the opened one cannot drift apart.
    EXPECT_EQ(lines[3], QStringLiteral("官网：") + QUrl(Texts::kWebSiteAddress).host());
    EXPECT_EQ(lines[4], QStringLiteral("Orlith出品"));
    EXPECT_EQ(lines[5], QStringLiteral("官方正版，安全放心"));
    EXPECT_FALSE(lines[6].isEmpty());
}

TEST(AboutBox, PaintsPictureNameAndTextInsideTheirPlaces) {
    const QSize client(400, 260);
    QImage image(client, QImage::Format_RGB32);
    QPainter painter(&image);
    PaintAboutBox(painter, client);
    // Painting has to be finished before the pixels are read.
    painter.end();

    const QColor ground(240, 240, 240);
    EXPECT_EQ(image.pixelColor(5, 5), ground);
    EXPECT_EQ(image.copy(30, 40, 64, 64), LoadBannerPicture().convertToFormat(QImage::Format_RGB32));

    // Text stands on white strips: the maker's name from (35, 105), the lines from (130, 20).
    EXPECT_EQ(image.pixelColor(35, 105), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(130, 20), QColor(Qt::white));
    int rowsWithText = 0;
    // Samples 200 rows of one column; more than 70 must be white, over ten for each of seven
    // lines.
    for (int y = 20; y < 220; ++y)
        rowsWithText += image.pixelColor(130, y) == QColor(Qt::white);
    EXPECT_GT(rowsWithText, 7 * 10) << "seven lines one under the other";

    // Nothing of the text outside its box, cut rather than wrapped.
    for (int y = 0; y < client.height(); ++y) {
        for (int x = 350; x < client.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), ground) << x << ", " << y;
    }
}

TEST(AboutBox, OpensModallyOverItsOwnerAndCloses) {
    QWidget owner;
    owner.show();
    QString seenTitle;
    bool modalOverOwner = false;
    // Runs once the box's own event loop turns. A failed ASSERT leaves only this lambda, and the
    // defaults above then fail the final expectations.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        seenTitle = modal->windowTitle();
        modalOverOwner = qobject_cast<CAboutDlg*>(modal) && modal->parentWidget() == &owner;
        // The widget's own paint shows the picture where the painting puts it.
        const QImage shot = modal->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.copy(30, 40, 64, 64), LoadBannerPicture().convertToFormat(QImage::Format_RGB32));
        if (const QByteArray dir = qgetenv("TARNWICK_SCREENSHOTS"); !dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/about_box.png"));
        // Ends the modal loop so that ShowAboutBox returns.
        modal->close();
    });
    ShowAboutBox(&owner);
    EXPECT_EQ(seenTitle, QStringLiteral("关于 Tarnwick"));
    EXPECT_TRUE(modalOverOwner);
}

} // namespace

TEST(AboutBoxKeys, EnterClosesTheBoxAndSpaceFollowsALink) {
    QStringList opened;
    const ScopedUrlOpener watch([&](const QUrl& url) {
        opened << url.toString();
        return true;
    });
    for (int id : {1000, 1003}) {
        CAboutDlg about;
        about.show();
        QPushButton* link = Button(about, id);
        link->setFocus();
        for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
            // The previous Enter closed the box, so it is shown again for the next key.
            about.show();
            QTest::keyClick(link, enter);
            EXPECT_FALSE(about.isVisible()) << id;
            EXPECT_EQ(about.result(), QDialog::Accepted) << id;
        }
        EXPECT_TRUE(opened.isEmpty()) << id;
        about.show();
        QTest::keyClick(link, Qt::Key_Space);
        EXPECT_EQ(opened.size(), 1) << id;
        // Emptied so the second link's Enter check starts from nothing opened.
        opened.clear();
    }
}
