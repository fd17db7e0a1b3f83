/*
 * Paints the main window's background and busy animation through the caller's QPainter, working
 * out positions afresh from the client size and keeping no layout between calls. PaintMainDialog
 * fills the whole client with the ground, so within one repaint it has to come before
 * PaintBusyAnimation, or it wipes out the squares. Both leave the painter's pen and font as they
 * found them. Their texts go through DrawTextCell, which measures with the font set just before.
 */
#include "main_dialog_painting.h"

#include "res/program_images.h"
#include "ui/interface_texts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace {

// k per cent of a length, cut towards zero.
int Percent(int k, int length) {
    // Multiplying first keeps the share: 16 per cent of 480 is 7680 / 100 = 76, whereas 16 / 100
    // alone would be 0.
    return k * length / 100;
}

constexpr int kLargeFont = 150;
constexpr int kMiddleFont = 120;
constexpr int kSmallFont = 100;

} // namespace

void DrawTextCell(QPainter& painter, QPoint topLeft, const QString& text) {
    // drawText takes a baseline, so the ascent of the painter's current font moves the cell's top
    // down to it; set the font first.
    painter.drawText(QPoint(topLeft.x(), topLeft.y() + painter.fontMetrics().ascent()), text);
}

MainDialogGeometry ComputeMainDialogGeometry(QSize client) {
    const int w = client.width();
    const int h = client.height();
    MainDialogGeometry g;
    g.band = QRect(0, 0, w, Percent(16, h));
    g.title = {Percent(10, w), Percent(6, h)};
    g.makerName = {Percent(80, w), Percent(12, h)};
    g.advertisingLine = {Percent(36, w), Percent(96, h)};
    // The same 16 per cent as the band's height, so the hint starts on the first row below the
    // band.
    g.hintLine = {Percent(2, w), Percent(16, h)};
    g.picture = {Percent(80, w), Percent(1, h)};
    return g;
}

QFont PointFont(int tenthsOfPoint) {
    QFont font = QGuiApplication::font();
    if (!g_uiFontFace.isEmpty())
        font.setFamilies({g_uiFontFace});
    // The divisor 10.0 keeps tenths: 105 gives 10.5 points, where an integer division would give
    // 10.
    font.setPointSizeF(tenthsOfPoint / 10.0);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

void PaintMainDialog(QPainter& painter, QSize client) {
    const MainDialogGeometry g = ComputeMainDialogGeometry(client);
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), client), PaintColors::kGround);
    painter.fillRect(g.band, PaintColors::kBand);

    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(PaintColors::kBannerText);
    painter.setFont(PointFont(kLargeFont));
    DrawTextCell(painter, g.title, Texts::kBannerTitle);
    painter.setFont(PointFont(kMiddleFont));
    DrawTextCell(painter, g.makerName, Texts::kMakerName);

    painter.setPen(PaintColors::kRedLine);
    painter.setFont(PointFont(kSmallFont));
    DrawTextCell(painter, g.advertisingLine, Texts::kAdvertisingLine);
    DrawTextCell(painter, g.hintLine, Texts::kHintLine);

    // Drawn last and at its own size, so it covers any text beneath it.
    const QImage picture = LoadBannerPicture();
    if (!picture.isNull())
        painter.drawImage(g.picture, picture);
    painter.restore();
}

QRect BusyArea(QSize client) {
    return QRect(client.width() * 5 / 100, client.height() * 90 / 100, 160, 45);
}

std::array<QRect, 3> BusySquares(QSize client) {
    const QPoint origin = BusyArea(client).topLeft();
    return {QRect(origin + QPoint(5, 10), QSize(20, 20)), QRect(origin + QPoint(30, 10), QSize(20, 20)),
            QRect(origin + QPoint(55, 10), QSize(20, 20))};
}

QPoint BusyTextPosition(QSize client) {
    return BusyArea(client).topLeft() + QPoint(80, 10);
}

void PaintBusyAnimation(QPainter& painter, QSize client, int phase, const QString& text) {
    // Clearing covers text as well as squares, but only as far as the busy area reaches.
    if (phase < 0) {
        painter.fillRect(BusyArea(client), PaintColors::kGround);
        return;
    }
    if (phase == 0)
        return;
    // Phases 1, 2, 3 give indexes 0, 1, 2; a phase of 4 would wrap to the left square.
    const int lit = (phase - 1) % 3;
    const std::array<QRect, 3> squares = BusySquares(client);
    painter.save();
    for (int i = 0; i < 3; ++i)
        painter.fillRect(squares[i], i == lit ? PaintColors::kLitSquare : PaintColors::kUnlitSquare);
    // The window's plain font and black, as a device context comes.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(Qt::black);
    painter.setFont(QGuiApplication::font());
    DrawTextCell(painter, BusyTextPosition(client), text);
    painter.restore();
}
