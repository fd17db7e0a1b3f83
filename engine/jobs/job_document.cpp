#include "engine/jobs/job_document.h"

#include "engine/common/png_writer.h"
#include "platform/file_names.h"
#include "platform/system_message.h"
#include "platform/unique_fd.h"

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// One image ready for the PDF: zlib data of 8-bit RGB or gray rows, with the PNG row filters still in it
// when pngPredictor is set.
struct SheetImage {
    int width = 0;
    int height = 0;
    int channels = 3; // 3 for RGB, 1 for gray
    bool pngPredictor = false;
    QByteArray data;
};

std::optional<QByteArray> readWholeFile(const QString& path) {
    UniqueFd fd(::open(NativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += got;
    }
    return bytes;
}

// A non-interlaced 8-bit RGB or gray PNG without transparency is exactly what a PDF Flate image with the
// PNG predictor holds: its IDAT data is taken over without decoding. Anything else returns nothing.
std::optional<SheetImage> plainPng(const QByteArray& file) {
    constexpr int kLargestSide = 1000000;
    PngImageData png;
    // A damaged sheet must not reach the printer as garbage: the reader checks every chunk's CRC.
    if (!ReadPngIdat(file, png) || png.width > kLargestSide || png.height > kLargestSide)
        return std::nullopt;
    return SheetImage{png.width, png.height, png.channels, true, std::move(png.idat)};
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Any other image Qt can read: composited over white (the sheet's ground) and Flate-compressed as plain
// RGB rows, or gray rows when the page is to be grey.
std::optional<SheetImage> decodedImage(const QByteArray& file, bool grey) {
    QImage decoded;
    if (!decoded.loadFromData(file))
        return std::nullopt;
    const QImage source = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    SheetImage image;
    image.width = source.width();
    image.height = source.height();
    image.channels = grey ? 1 : 3;
    QByteArray rows;
    rows.resize(qsizetype(image.width) * image.height * image.channels);
    auto* out = reinterpret_cast<unsigned char*>(rows.data());
    for (int y = 0; y < image.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < image.width; ++x) {
            const QRgb p = line[x];
            const int background = 255 - qAlpha(p);
            const int red = qRed(p) + background;
            const int green = qGreen(p) + background;
            const int blue = qBlue(p) + background;
            if (grey) {
                *out++ = static_cast<unsigned char>(qGray(red, green, blue));
                continue;
            }
            *out++ = static_cast<unsigned char>(red);
            *out++ = static_cast<unsigned char>(green);
            *out++ = static_cast<unsigned char>(blue);
        }
    }
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(6));
    if (!compressor)
        return std::nullopt;
    image.data.resize(qsizetype(libdeflate_zlib_compress_bound(compressor.get(), size_t(rows.size()))));
    const size_t packed = libdeflate_zlib_compress(compressor.get(), rows.constData(), size_t(rows.size()),
                                                   image.data.data(), size_t(image.data.size()));
    if (packed == 0)
        return std::nullopt;
    image.data.resize(qsizetype(packed));
    return image;
}

std::optional<SheetImage> loadSheet(const QString& path, bool grey) {
    const std::optional<QByteArray> file = readWholeFile(path);
    if (!file)
        return std::nullopt;
    if (std::optional<SheetImage> plain = plainPng(*file); plain && (!grey || plain->channels == 1))
        return plain;
    return decodedImage(*file, grey);
}

QByteArray number(double value) {
    QByteArray text = QByteArray::number(value, 'f', 3);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

// Writes PDF objects to a file in order, remembering where each one starts for the cross-reference table.
class PdfFile {
public:
    explicit PdfFile(const QString& path)
        : m_fd(::open(NativeFromPath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        if (!m_fd.valid())
            m_error = errno;
        m_offsets.resize(3); // 0 is the free entry; 1 the catalog and 2 the page tree are known up front
    }

    bool opened() const { return m_fd.valid(); }
    int newObject() {
        m_offsets.push_back(0);
        return int(m_offsets.size()) - 1;
    }
    void beginObject(int number) {
        m_offsets[size_t(number)] = m_written;
        write(QByteArray::number(number) + " 0 obj\n");
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void write(const char* data, qsizetype size) {
        if (m_error != 0)
            return;
        m_written += size;
        if (m_buffer.size() + size > kBufferSize)
            flush();
        if (size >= kBufferSize) {
            if (!WriteAll(m_fd.get(), data, size_t(size)))
                m_error = errno;
            return;
        }
        m_buffer.append(data, size);
    }

    // The page tree, catalog, cross-reference table and trailer; then the file is closed.
    bool finish(const QList<int>& pages) {
        QByteArray kids;
        for (int page : pages)
            kids += QByteArray::number(page) + " 0 R ";
        beginObject(2);
        write("<< /Type /Pages /Kids [ " + kids + "] /Count " + QByteArray::number(pages.size()) +
              " >>\nendobj\n");
        beginObject(1);
        write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        const qint64 xref = m_written;
        QByteArray table =
            "xref\n0 " + QByteArray::number(qsizetype(m_offsets.size())) + "\n0000000000 65535 f \n";
        for (size_t i = 1; i < m_offsets.size(); ++i)
            table += QByteArray::number(m_offsets[i]).rightJustified(10, '0') + " 00000 n \n";
        table += "trailer\n<< /Size " + QByteArray::number(qsizetype(m_offsets.size())) +
                 " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        write(table);
        flush();
        if (m_error == 0 && !m_fd.close())
            m_error = errno;
        return m_error == 0;
    }
    int error() const { return m_error; }

private:
    static constexpr qsizetype kBufferSize = 1 << 20;
    void flush() {
        if (m_error == 0 && !m_buffer.isEmpty() &&
            !WriteAll(m_fd.get(), m_buffer.constData(), size_t(m_buffer.size())))
            m_error = errno;
        m_buffer.clear();
    }

    UniqueFd m_fd;
    QByteArray m_buffer;
    qint64 m_written = 0;
    int m_error = 0;
    std::vector<qint64> m_offsets;
};

} // namespace

JobDocumentResult WriteJobDocument(const QStringList& sheets, const PrintableArea& area,
                                   const QString& pdfPath, bool grey) {
    return WriteJobDocument(sheets, QList<PrintableArea>(sheets.size(), area), pdfPath, grey);
}

namespace {

// Writes one sheet's image object; its number, or nothing when the sheet cannot be read.
std::optional<int> writeSheetImage(PdfFile& pdf, const QString& path, bool grey) {
    const std::optional<SheetImage> image = loadSheet(path, grey);
    if (!image)
        return std::nullopt;
    const int imageObject = pdf.newObject();
    const QByteArray width = QByteArray::number(image->width);
    pdf.beginObject(imageObject);
    QByteArray header = "<< /Type /XObject /Subtype /Image /Width " + width + " /Height " +
                        QByteArray::number(image->height) +
                        (image->channels == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
                        " /BitsPerComponent 8 /Filter /FlateDecode ";
    if (image->pngPredictor)
        header += "/DecodeParms << /Predictor 15 /Colors " + QByteArray::number(image->channels) +
                  " /BitsPerComponent 8 /Columns " + width + " >> ";
    header += "/Length " + QByteArray::number(image->data.size()) + " >>\nstream\n";
    pdf.write(header);
    pdf.write(image->data);
    pdf.write("\nendstream\nendobj\n");
    return imageObject;
}

// A page of the paper with this content, drawing these images by name; its object number.
int writePage(PdfFile& pdf, const PrintableArea& area, const QByteArray& content,
              const QByteArray& xobjects) {
    const int contentObject = pdf.newObject();
    const int pageObject = pdf.newObject();
    pdf.beginObject(contentObject);
    pdf.write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
              "endstream\nendobj\n");
    const QByteArray mediaBox =
        "[0 0 " + number(area.paper.width()) + ' ' + number(area.paper.height()) + ']';
    pdf.beginObject(pageObject);
    pdf.write("<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Resources << /XObject << " +
              xobjects + ">> >> /Contents " + QByteArray::number(contentObject) + " 0 R >>\nendobj\n");
    return pageObject;
}

// The rectangle in PDF's terms (y from the bottom): "x y width height".
QByteArray pdfRect(const QRectF& r, const PrintableArea& area) {
    return number(r.left()) + ' ' + number(area.paper.height() - r.bottom()) + ' ' + number(r.width()) + ' ' +
           number(r.height());
}

} // namespace

JobDocumentResult WriteJobDocument(const QStringList& sheets, const QList<PrintableArea>& areas,
                                   const QString& pdfPath, bool grey) {
    QList<SheetSide> sides;
    for (qsizetype i = 0; i < std::min(sheets.size(), areas.size()); ++i)
        sides << SheetSide{{int(i)}, {QRectF()}};
    return WriteJobDocument(sheets, sides, areas, false, pdfPath, grey);
}

JobDocumentResult WriteJobDocument(const QStringList& sheets, const QList<SheetSide>& sides,
                                   const QList<PrintableArea>& areas, bool border, const QString& pdfPath,
                                   bool grey) {
    JobDocumentResult result;
    PdfFile pdf(pdfPath);
    if (!pdf.opened()) {
        result.error = QStringLiteral("“%1”：%2").arg(pdfPath, SystemMessage(pdf.error()));
        return result;
    }
    pdf.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    QList<int> pages;
    for (qsizetype s = 0; s < std::min(sides.size(), areas.size()); ++s) {
        const PrintableArea& area = areas[s];
        const SheetSide& side = sides[s];
        QByteArray content, xobjects;
        bool unreadable = false;
        for (qsizetype c = 0; c < std::min(side.sheets.size(), side.cells.size()); ++c) {
            const int sheet = side.sheets[c];
            if (sheet < 0 || sheet >= sheets.size() || sheets[sheet].isEmpty())
                continue; // a blank cell
            const std::optional<int> image = writeSheetImage(pdf, sheets[sheet], grey);
            if (!image) {
                result.unreadableSheets << sheet;
                unreadable = true;
                continue;
            }
            // The sheet covers its cell, or the printable rectangle; PDF measures y from the bottom.
            const QRectF r = side.cells[c].isNull() ? area.printable : side.cells[c];
            const QByteArray name = "/Sheet" + (c == 0 ? QByteArray() : QByteArray::number(c));
            content += "q " + number(r.width()) + " 0 0 " + number(r.height()) + ' ' + number(r.left()) +
                       ' ' + number(area.paper.height() - r.bottom()) + " cm " + name + " Do Q\n";
            if (border)
                content += "q 0 G 0.5 w " + pdfRect(r, area) + " re S Q\n";
            xobjects += name + ' ' + QByteArray::number(*image) + " 0 R ";
        }
        // A side of one unreadable sheet gets no page, as it always has.
        if (unreadable && content.isEmpty())
            continue;
        pages << writePage(pdf, area, content, xobjects);
    }
    if (!pdf.finish(pages)) {
        result.error = QStringLiteral("“%1”：%2").arg(pdfPath, SystemMessage(pdf.error()));
        return result;
    }
    result.pagesWritten = int(pages.size());
    return result;
}
