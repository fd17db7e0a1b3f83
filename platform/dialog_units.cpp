/*
 * Measures a font to get the pixel size of dialog units, and picks a dialog font small enough for
 * the room given.
 */
#include "dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

DialogUnits::DialogUnits(const QFont& dialogFont) {
    const QFontMetrics metrics(dialogFont);
    // The average width of the 52 Latin letters, rounded, as the dialog manager measures it.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds letters / 52 in whole numbers: 340 gives 13, then 14 / 2 = 7, for 6.54.
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QFont DialogUnits::dialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(9);
    return font;
}

QFont DialogUnits::dialogFontFitting(QSize size, QSize room) {
    QFont font = dialogFont();
    for (;;) {
        const DialogUnits units(font);
        if (units.toPixelsX(size.width()) <= room.width() && units.toPixelsY(size.height()) <= room.height())
            return font;
        // Ends the loop at 5 points, even when the dialog still does not fit.
        if (font.pointSizeF() - 0.5 < kSmallestPointSize)
            return font;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
}
