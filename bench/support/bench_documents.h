#pragma once
// Documents and arithmetic the benchmarks share: the generated PDFs they measure on, and medians.

#include <QByteArray>
#include <QString>
#include <vector>

// A text-heavy document with some colour: many glyphs, a few fills and strokes a page, in mixed sizes.
QByteArray MakeDocument(int pageCount);

// A scanned-looking document: every page one picture of its own.
QByteArray MakeScannedDocument(int pageCount);

bool WriteFile(const QString& path, const QByteArray& bytes);

double Median(std::vector<double> values);
