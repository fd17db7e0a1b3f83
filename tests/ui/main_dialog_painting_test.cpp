/*
 * Checks the main dialog's painting at two levels: the functions that compute positions are
 * compared with plain numbers, and the painted result is rendered into an off-screen image and
 * examined pixel by pixel. Flat areas and the banner picture must match exactly, while texts only
 * need a minimum number of pixels in their colour, since glyph shapes depend on the fonts
 * installed. The busy animation is painted after the rest of the dialog, over its ground.
 */
#include "platform/dialog_units.h"
#include "res/dialog_templates.h"
#include "res/program_images.h"
#include "ui/interface_texts.h"
#include "ui/main_dialog_painting.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// RGB32 has no alpha, so a pixel read back compares equal to an opaque QColor. The default phase 0
// shows no squares.
QImage Render(QSize client, int busyPhase = 0) {
    QImage image(client, QImage::Format_RGB32);
    image.fill(Qt::green); // anything left unpainted shows
    QPainter painter(&image);
    PaintMainDialog(painter, client);
    PaintBusyAnimation(painter, client, busyPhase);
    return image;
}

QColor At(const QImage& image, QPoint p) {
    return image.pixelColor(p);
}

// How many pixels of a colour lie in a rectangle of the image.
int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The area has
    // to lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == colour;
    return count;
}

// Pixels of text drawn in black, whose edges are smoothed into the ground.
int CountDark(const QImage& image, const QRect& area) {
    // The threshold catches more than black: magenta has a qGray of 127 and the band's colour is
    // darker still, so the area passed in must leave out the squares and the band.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

struct GeometryCase {
    QSize client;
    MainDialogGeometry expected;
};

TEST(MainDialogGeometry, FollowsTheClientSize) {
    // The expected values are percentages of the client size. At 631 x 570 the title sits at 10%
    // and 6%, 63.1 and 34.2, which gives {63, 34}; the hint line starts right where the band ends,
    // at 91.
    const GeometryCase cases[] = {
        {{600, 560}, {QRect(0, 0, 600, 89), {60, 33}, {480, 67}, {216, 537}, {12, 89}, {480, 5}}},
        {{631, 570}, {QRect(0, 0, 631, 91), {63, 34}, {504, 68}, {227, 547}, {12, 91}, {504, 5}}},
        // Shares cut towards zero, never rounded: 99 * 16 / 100 = 15.84.
        {{99, 99}, {QRect(0, 0, 99, 15), {9, 5}, {79, 11}, {35, 95}, {1, 15}, {79, 0}}},
        {{0, 0}, {QRect(0, 0, 0, 0), {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.width() << " x " << c.client.height());
        const MainDialogGeometry g = ComputeMainDialogGeometry(c.client);
        EXPECT_EQ(g.band, c.expected.band);
        EXPECT_EQ(g.title, c.expected.title);
        EXPECT_EQ(g.makerName, c.expected.makerName);
        EXPECT_EQ(g.advertisingLine, c.expected.advertisingLine);
        EXPECT_EQ(g.hintLine, c.expected.hintLine);
        EXPECT_EQ(g.picture, c.expected.picture);
    }
}

TEST(MainDialogPainting, GroundBandTextsAndPictureInTheirColours) {
    const QSize client(600, 560);
    const QImage image = Render(client);

    EXPECT_EQ(CountColour(image, image.rect(), Qt::green), 0) << "every pixel is painted";
    EXPECT_EQ(At(image, {300, 300}), QColor(240, 240, 240));
    EXPECT_EQ(At(image, {0, 0}), QColor(75, 0, 130));
    // 16% of 560 is 89.6, cut to 89, so the band covers rows 0 to 88.
    EXPECT_EQ(At(image, {599, 88}), QColor(75, 0, 130)) << "last row of the band";
    EXPECT_EQ(At(image, {599, 89}), QColor(240, 240, 240)) << "first row under the band";

    // The picture at its own size, pixel for pixel, over the band.
    const QImage picture = LoadBannerPicture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(64, 64));
    // The picture was converted to the image's own format above, so the two can be compared
    // directly.
    EXPECT_EQ(image.copy(QRect(480, 5, 64, 64)), picture);

    // Each text shows in its colour where it starts, and not far off.
    const QColor white(255, 255, 255);
    const QColor red(150, 0, 0);
    // Only pixels of the pure colour count; smoothed edges do not, which is why the minimum is
    // low.
    EXPECT_GT(CountColour(image, QRect(60, 33, 200, 40), white), 20) << "title";
    EXPECT_EQ(CountColour(image, QRect(0, 0, 55, 89), white), 0) << "nothing left of the title";
    // The picture covers rows 5 to 68; counting from 69 keeps its own pixels out.
    EXPECT_GT(CountColour(image, QRect(480, 69, 100, 20), white), 10) << "maker's name under the picture";
    EXPECT_GT(CountColour(image, QRect(12, 89, 200, 20), red), 10) << "hint line";
    EXPECT_GT(CountColour(image, QRect(216, 537, 250, 23), red), 10) << "advertising line";
    EXPECT_EQ(CountColour(image, QRect(0, 110, 600, 420), red), 0) << "no red between the two lines";
}

TEST(BusyAnimation, AreaSquaresAndTextFollowTheClientSize) {
    const QSize client(560, 600);
    // With two points both corners are inside: 28 to 187 is 160 wide and 540 to 584 is 45 high.
    EXPECT_EQ(BusyArea(client), QRect(QPoint(28, 540), QPoint(187, 584)));
    const auto squares = BusySquares(client);
    const int lefts[] = {33, 58, 83};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(squares[i].left(), lefts[i]);
        EXPECT_EQ(squares[i].right(), lefts[i] + 19) << "20 wide, right edge excluded";
        EXPECT_EQ(squares[i].top(), 550);
        EXPECT_EQ(squares[i].bottom(), 569);
    }
    EXPECT_EQ(BusyTextPosition(client), QPoint(108, 550));
}

TEST(BusyAnimation, BlackSquareStepsLeftToRightWithThePhase) {
    const QSize client(560, 600);
    const QColor black(0, 0, 0);
    const QColor magenta(255, 0, 255);
    const struct {
        int phase;
        // Phase n lights the square with index n - 1.
        int litSquare;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase);
        const QImage image = Render(client, c.phase);
        const auto squares = BusySquares(client);
        for (int i = 0; i < 3; ++i) {
            const QColor expected = i == c.litSquare ? black : magenta;
            // 20 x 20 pixels, so the whole square must be in one colour.
            EXPECT_EQ(CountColour(image, squares[i], expected), 400) << "square " << i;
        }
        // The squares cover columns 33 to 52, 58 to 77 and 83 to 102; 32 and 55 fall just outside
        // them.
        EXPECT_EQ(At(image, {32, 555}), QColor(240, 240, 240)) << "ground left of the squares";
        EXPECT_EQ(At(image, {55, 555}), QColor(240, 240, 240)) << "gap between squares";
        // Starts at 108, to the right of the last square, whose magenta would count as dark too.
        EXPECT_GT(CountDark(image, QRect(108, 550, 80, 30)), 10) << "busy text";
    }
}

TEST(BusyAnimation, NothingBeforeTheFirstStepAndClearedAtTheEnd) {
    const QSize client(560, 600);
    const QImage ground = Render(client, 0);
    // The whole area is plain ground, the place of the busy text included.
    EXPECT_EQ(CountColour(ground, BusyArea(client), QColor(240, 240, 240)), 160 * 45);

    QImage image = Render(client, 2);
    QPainter painter(&image);
    // Phase -1 over a lit phase 2 has to bring back the ground exactly, squares and text alike.
    PaintBusyAnimation(painter, client, -1);
    painter.end();
    EXPECT_EQ(image, ground);
}

} // namespace

namespace {

// At the size the window's layout really gets, the busy area keeps clear of the advertising line, so
// clearing it at the end of a batch never cuts into that line.
TEST(MainDialogPainting, BusyAreaKeepsClearOfTheAdvertisingLineAtTheWindowsSize) {
    // Dialog units are turned into pixels by the dialog font, so the client size differs between
    // machines and is computed rather than fixed.
    const DialogUnits units(DialogUnits::dialogFont());
    const QSize client(units.toPixelsX(kMainDialogTemplate.cx), units.toPixelsY(kMainDialogTemplate.cy));
    const QImage idle = Render(client);
    const QImage busy = Render(client, 2);
    const QRect area = BusyArea(client);
    EXPECT_TRUE(QRect(QPoint(0, 0), client).contains(area));

    const MainDialogGeometry g = ComputeMainDialogGeometry(client);
    // boundingRect() is relative to the baseline, while advertisingLine is the text's top; adding
    // the ascent moves the rectangle to where the text is drawn.
    const QRect advertising =
        QFontMetrics(PointFont(100))
            .boundingRect(Texts::kAdvertisingLine)
            .translated(g.advertisingLine + QPoint(0, QFontMetrics(PointFont(100)).ascent()));
    EXPECT_FALSE(area.intersects(advertising));
    EXPECT_EQ(idle.copy(area), Render(client, 0).copy(area));
    // Shows that the animation does paint inside this area; without that, keeping clear of the
    // line would prove nothing.
    EXPECT_NE(busy.copy(area), idle.copy(area));

    // Pictures are saved only when the variable names a folder, which must exist already, as
    // save() does not create it.
    if (const QByteArray dir = qgetenv("TARNWICK_SCREENSHOTS"); !dir.isEmpty()) {
        idle.save(QString::fromLocal8Bit(dir) + QStringLiteral("/main_dialog_idle.png"));
        busy.save(QString::fromLocal8Bit(dir) + QStringLiteral("/main_dialog_busy.png"));
    }
}

} // namespace
