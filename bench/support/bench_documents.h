#pragma once
// Documents and arithmetic the benchmarks share: the generated PDFs they measure on, and medians.

#include <QByteArray>
#include <QString>
#include <vector>

// A text-heavy document with some colour: many glyphs, a few fills and strokes a page, in mixed sizes.
QByteArray MakeDocument(int pageCount);

// A scanned-looking document: every page one picture of its own.
QByteArray MakeScannedDocument(int pageCount);

// A poster: pages of 14400 x 14400 points (200 inches a side, the largest PDF knows), each a transparency
// group of large overlapping fills, some of them see-through, and a line of big text.
QByteArray MakePosterDocument(int pageCount);

bool WriteFile(const QString& path, const QByteArray& bytes);

double Median(std::vector<double> values);
