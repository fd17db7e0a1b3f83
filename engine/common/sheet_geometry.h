#pragma once
// The standard mode's sheet: its size in pixels, where a page's image lands on it, and where a document's
// sheet files go.

#include "platform/orientation.h"

#include <QRect>
#include <QSize>
#include <QString>

// Where an image of imageWidth x imageHeight lands on the sheet: undistorted, centred on the axis it
// leaves room on. Empty for an image or sheet without pixels.
QRect ComputeSheetTarget(int sheetWidth, int sheetHeight, int imageWidth, int imageHeight);

// The part of that target on the sheet, where the image's pixels go: its corner moved onto the sheet and
// its size cut to what remains of the sheet from there. Empty as the target is.
QRect SheetTargetOnSheet(int sheetWidth, int sheetHeight, int imageWidth, int imageHeight);

// The sheet's size in pixels for the orientation: A4-shaped, 2100 x 2970 upright.
QSize SheetSize(Orientation orientation);

// Where a document's sheets go and their size.
struct SheetShape {
    QString folder; // ends with a slash
    int width;
    int height;

    SheetShape(const QString& scratchFolder, Orientation orientation);
    SheetShape(const QString& scratchFolder, QSize pixels);
    QString pagePath(int index) const { return folder + QString::number(index) + QStringLiteral(".png"); }
};
