#pragma once
// Where a sheet goes on a page of a printer: the paper and its printable rectangle in PDF points (origin
// top-left), already turned for the orientation. A plain value, so that the render process can place pages
// on it without reaching the print system.

#include "platform/orientation.h"

#include <QRectF>
#include <QSizeF>

struct PrintableArea {
    QSizeF paper;
    QRectF printable;
    int dpi = 0; // the printer's own resolution (printer-resolution-default); 0 when unknown
};

struct MediaSize;

// A4 upright, in hundredths of a millimetre.
inline constexpr int kA4Width = 21000;
inline constexpr int kA4Height = 29700;

// The paper of that size with its margins, turned for the orientation; margins that leave nothing are
// taken as none.
PrintableArea PrintableAreaOf(const MediaSize& media, Orientation orientation);
