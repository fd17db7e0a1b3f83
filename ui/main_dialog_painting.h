#pragma once
// The main window's own drawing: its ground, the banner with title, maker's name and picture, the hint and
// advertising lines, and the busy animation of a running batch. Every position is a fixed share of the client
// size, so the drawing follows whatever size the window's layout gets.

#include "ui/window_texts.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

class QPainter;

namespace PaintColors {
inline const QColor kGround{240, 240, 240};
inline const QColor kBand{75, 0, 130};
inline const QColor kBannerText{255, 255, 255};
inline const QColor kRedLine{150, 0, 0}; // advertising and hint lines
inline const QColor kLitSquare{0, 0, 0};
inline const QColor kUnlitSquare{255, 0, 255};
} // namespace PaintColors

// Where everything of the main window's background goes, in client pixels. Text positions are the top-left
// corners of the texts' cells.
struct MainDialogGeometry {
    QRect band;
    QPoint title;
    QPoint makerName;
    QPoint advertisingLine;
    QPoint hintLine;
    QPoint picture; // top-left of the 64 x 64 picture
};

MainDialogGeometry ComputeMainDialogGeometry(QSize client);

// A font of face g_uiFontFace (the system's choice when empty) at a size in tenths of a point, with every
// other attribute plain.
QFont PointFont(int tenthsOfPoint);

// Draws a text with the top-left corner of its cell at a point, as the layouts of the window and the about
// box place their texts.
void DrawTextCell(QPainter& painter, QPoint topLeft, const QString& text);

// Ground, band, texts and picture.
void PaintMainDialog(QPainter& painter, QSize client);

// The 160 x 45 area near the bottom left where a running batch shows that it is busy.
QRect BusyArea(QSize client);
// The three 20 x 20 squares of the animation, left to right.
std::array<QRect, 3> BusySquares(QSize client);
// Top-left corner of the busy text.
QPoint BusyTextPosition(QSize client);

// The busy animation at a phase: 1, 2 or 3 light the left, middle or right square (the value m_busyPhase
// holds right after a timer step); 0 draws nothing (no step yet); -1 fills the busy area with the ground,
// as at the end of a batch. `text` beside the squares: what the batch is doing (WindowTexts::kBusy, or
// kStopping once it was asked to stop).
void PaintBusyAnimation(QPainter& painter, QSize client, int phase, const QString& text = WindowTexts::kBusy);
