#pragma once
// Reads back the PDFs the tests make or the printer received, through MuPDF.

#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

struct InspectedPage {
    QSizeF mediaBox; // as written, before /Rotate
    int rotate = 0;  // the page's /Rotate
    QSizeF shown;    // the page as a viewer shows it (rotation applied), points
    QImage rendered; // the shown page at the requested resolution
};

// Every page of the PDF; empty when it cannot be opened. dpi 0 renders nothing.
std::vector<InspectedPage> InspectPdf(const QString& path, int dpi);

// The first image of the page's resources, decoded; null when there is none.
QImage FirstPageImage(const QString& path, int pageIndex);

// The bounding box of the pixels that are not (near) white.
QRect InkBox(const QImage& image);

// Which page of the original (from 1) each page of the documents shows, in their order: every page drawn
// whole, cut to its ink and brought to one small grey size, so that pages compare whatever paper and margins
// they were printed on; the nearest original page wins.
std::vector<int> PagesShown(const QStringList& documents, const QString& original);

// The text MuPDF finds on the page (from 0) as text, not as pictures; empty when there is none.
QString PageText(const QString& path, int pageIndex);

// Whether the PDF's catalog holds the key (OCProperties, AcroForm, ...); false when it cannot be read.
bool CatalogHas(const QString& path, const char* key);

// The page (from 0) of a PDF or XPS document as it prints: a PDF's optional content in its print state and
// only the annotations flagged to print. Null when it cannot be drawn.
QImage DrawForPrint(const QString& path, int pageIndex, int dpi);
QImage DrawForPrint(const QString& path, int pageIndex, double dpiAcross, double dpiDown);

// The share of a printed page that differs visibly from the original: both cut to their ink, the original
// scaled onto the printed ink's box, a pixel differing when a channel is off by more than 64 of 255.
double DifferingShare(const QImage& original, const QImage& printed);

// The longest name (in bytes, as written) in the PDF's content streams and forms, read as bytes rather than
// through a PDF reader; -1 when the file cannot be read.
int LongestContentName(const QString& path);

// The same for a page of a job against the page of the original it printed, the original drawn where the
// job put it (scale in each direction and offset to a fraction of a pixel, from both ink boxes found at
// four times dpi), so that neither is resampled and both are drawn on the same pixel grid.
double DifferingShareOfPage(const QString& original, int pageIndex, const QString& printed, int dpi);
