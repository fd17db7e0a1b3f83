#pragma once
// Dialog layouts are kept in dialog units, as their templates give them. A dialog unit is a quarter of the
// dialog font's average character width horizontally and an eighth of its height vertically.

#include <QFont>
#include <QRect>
#include <QSize>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& dialogFont);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }
    int toPixelsX(int du) const { return du * m_baseX / 4; }
    int toPixelsY(int du) const { return du * m_baseY / 8; }
    QRect toPixels(int x, int y, int cx, int cy) const {
        return {toPixelsX(x), toPixelsY(y), toPixelsX(cx), toPixelsY(cy)};
    }

    // The font dialogs are laid out with: the system UI font at 9 points.
    static QFont dialogFont();
    // The dialog font, made smaller in half points when a dialog of `size` dialog units would not fit into
    // `room` pixels with it, down to kSmallestPointSize; as dialogFont() where it fits.
    static QFont dialogFontFitting(QSize size, QSize room);
    static constexpr double kSmallestPointSize = 5.0;

private:
    int m_baseX;
    int m_baseY;
};
