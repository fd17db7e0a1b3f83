/*
 * Builds PDF files in memory as byte arrays, and supplies the median and file writing that go with
 * them. Each generator appends object bodies to a list, notes its page objects in a Kids string
 * and hands both to WritePdf, which adds the page tree, catalog, cross-reference table and
 * trailer. An object's number is its position in the list counted from 1, so references depend on
 * the order of appending. Pages name the page tree as parent before it exists, so each generator
 * works out its number in advance.
 */
#include "bench_documents.h"

#include <QFile>
#include <algorithm>

namespace {

// Numbers the objects from 1, then adds the page tree and the catalog as the last two.
QByteArray WritePdf(QByteArrayList objects, const QByteArray& kids, int pageCount) {
    // Must equal the pagesId the generator put in its /Parent entries: MakeDocument(40) passes 81
    // objects, so the page tree is 82 and the catalog 83.
    const int pagesId = static_cast<int>(objects.size()) + 1;
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    objects << "<< /Type /Catalog /Pages " + QByteArray::number(pagesId) + " 0 R >>";
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position where the object's
        // number starts, as the table requires.
        offsets.push_back(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, the space before the newline included, because readers
    // reach an entry by multiplying.
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " +
           QByteArray::number(objects.size()) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) +
           "\n%%EOF\n";
    return out;
}

} // namespace

// A text-heavy document with some colour: many glyphs, a few fills and strokes a page, in mixed sizes.
QByteArray MakeDocument(int pageCount) {
    const int sizes[][2] = {{595, 842}, {842, 595}, {842, 1191}, {612, 792}};
    QByteArrayList objects;
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The font is object 1 and each page adds a content stream and a page object, so the page tree
    // comes next.
    const int pagesId = 2 + 2 * pageCount;
    QByteArray kids;
    for (int p = 0; p < pageCount; ++p) {
        const int w = sizes[p % 4][0], h = sizes[p % 4][1];
        QByteArray content;
        content += QByteArray("0.9 0.95 1 rg 36 36 ") + QByteArray::number(w - 72) + " 80 re f ";
        content += "0.8 0.2 0.2 RG 3 w 36 " + QByteArray::number(h - 40) + " m " +
                   QByteArray::number(w - 36) + " " + QByteArray::number(h - 40) + " l S ";
        content += "0 g BT /F1 10 Tf 12 TL 40 " + QByteArray::number(h - 60) + " Td ";
        // The ' operator moves down 12 points before it shows a line. A page 842 high gets 54
        // lines (53 * 12 = 636 is still below 642), the last at 782 - 648 = 134.
        for (int line = 0; line * 12 < h - 200; ++line)
            content += "(Page " + QByteArray::number(p + 1) + " line " + QByteArray::number(line) +
                       ": the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ) ' ";
        content += "ET ";
        for (int c = 0; c < 6; ++c)
            content += QByteArray::number(c / 6.0) + " 0.5 " + QByteArray::number(1 - c / 6.0) + " rg " +
                       QByteArray::number(60 + c * 70) + " 120 " + "60 60 re f ";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
        // While this text is built the list ends with the content stream, so size() is that
        // stream's number; after the append it is the page's own, which kids needs. The first page
        // has stream 2 and page 3.
        objects << "<< /Type /Page /Parent " + QByteArray::number(pagesId) + " 0 R /MediaBox [0 0 " +
                       QByteArray::number(w) + " " + QByteArray::number(h) + "] /Contents " +
                       QByteArray::number(objects.size()) + " 0 R /Resources << /Font << /F1 1 0 R >> >> >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    return WritePdf(objects, kids, pageCount);
}

// A scanned-looking document: every page one picture of its own (1600 x 2200 RGB, Flate), so decoded
// pictures pile up unless MuPDF's store lets go of them.
QByteArray MakeScannedDocument(int pageCount) {
    constexpr int width = 1600, height = 2200;
    QByteArrayList objects;
    // Three objects a page and no shared font: 20 pages fill 1 to 60, and the page tree is 61.
    const int pagesId = 3 * pageCount + 1;
    QByteArray kids;
    for (int p = 0; p < pageCount; ++p) {
        QByteArray raw(width * 3 * height, Qt::Uninitialized);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x)
                raw[y * width * 3 + x] = static_cast<char>((x * 7 + y * 3 + p * 31) % 256);
        // FlateDecode expects a bare zlib stream, so the four bytes in front would make the
        // picture unreadable.
        const QByteArray zlib = qCompress(raw, 1).mid(4); // without Qt's length prefix
        objects << "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
                       QByteArray::number(height) +
                       " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                       QByteArray::number(zlib.size()) + " >>\nstream\n" + zlib + "\nendstream";
        // A PDF image fills the unit square; the matrix stretches it over the whole page.
        const QByteArray content = "q 595 0 0 842 0 0 cm /Im0 Do Q";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
        objects << "<< /Type /Page /Parent " + QByteArray::number(pagesId) +
                       " 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(objects.size()) +
                       " 0 R /Resources << /XObject << /Im0 " + QByteArray::number(objects.size() - 1) +
                       " 0 R >> >> >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    return WritePdf(objects, kids, pageCount);
}

QByteArray MakePosterDocument(int pageCount) {
    constexpr int side = 14400;
    QByteArrayList objects;
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";
    objects << "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>";
    const int pagesId = 3 + 2 * pageCount;
    QByteArray kids;
    for (int p = 0; p < pageCount; ++p) {
        QByteArray content = "0.97 0.94 0.88 rg 0 0 14400 14400 re f ";
        for (int i = 0; i < 8; ++i) {
            // 5 and 8 share no factor, so the eight rectangles take eight different heights: page
            // 0 uses steps 0, 5, 2, 7, 4, 1, 6, 3.
            const int x = 600 + i * 1500, y = 600 + ((i * 5 + p * 3) % 8) * 1400;
            content += QByteArray::number((i % 3) / 2.0) + " " + QByteArray::number(((i + p) % 4) / 3.0) +
                       " " + QByteArray::number(((i + 1) % 2) * 0.8) + " rg " + QByteArray::number(x) + " " +
                       QByteArray::number(y) + " 3000 4200 re f ";
        }
        // q and Q confine the half opacity to these two rectangles, which blend where they
        // overlap, x 4000 to 10000 and y 3000 to 6200. The title after them is opaque.
        content +=
            "q /Half gs 0.1 0.3 0.9 rg 1200 1200 12000 5000 re f 0.9 0.2 0.1 rg 4000 3000 6000 9000 re f Q ";
        content += "0 g BT /F1 900 Tf 1000 12600 Td (Poster page " + QByteArray::number(p + 1) + ") Tj ET ";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
        objects
            << "<< /Type /Page /Parent " + QByteArray::number(pagesId) + " 0 R /MediaBox [0 0 " +
                   QByteArray::number(side) + " " + QByteArray::number(side) + "] /Contents " +
                   QByteArray::number(objects.size()) +
                   " 0 R /Group << /Type /Group /S /Transparency /CS /DeviceRGB >> /Resources << /Font << "
                   "/F1 1 0 R >> /ExtGState << /Half 2 0 R >> >> >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    return WritePdf(objects, kids, pageCount);
}

// Sorts its own copy, so the caller's order stays. No values give 0; an even count averages the
// middle two, so 1, 2, 3, 10 gives 2.5.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Replaces an existing file; false when it cannot be opened or takes fewer bytes than given.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
