#pragma once
// MuPDF behind a narrow interface: one document opened in a context of its own, pages rendered at 144 dpi
// onto opaque white RGB pixels. A renderer belongs to one thread at a time (MuPDF contexts are not
// thread-safe); the rasteriser gives each of its threads a renderer and a copy of the document of its own.

#include "sheet_fitter.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

struct RenderLimits;
struct fz_context;
struct fz_document;

// Pixel memory handed to MuPDF, kept between pages so large pages do not cost fresh memory every time.
class PixelBuffer {
public:
    unsigned char* reserve(std::size_t size); // null when the memory cannot be had

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_capacity = 0;
};

// A page whose 144 dpi raster would pass this many pixels is rendered at a smaller scale that fits.
inline constexpr long long kMaxPagePixels = 64'000'000;
inline constexpr float kPageScale = 2.0f; // 144 dpi: MuPDF renders 72 dpi at scale 1

// MuPDF keeps decoded fonts and images in its store for reuse by later pages. Without a limit a scanned
// document keeps every page's decoded picture until it is closed, about 10 MB a page; with one, what many
// pages share stays cached and the rest makes room. Each thread has a store of its own; 16 MB holds one
// full-page picture, and a larger store only grows the peak.
inline constexpr std::size_t kStoreBytes = 16u << 20;

class PageRenderer {
public:
    PageRenderer();
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    // Opens the document (a file system path in its native bytes) and counts its pages. Returns the failure
    // as the line written for it, without the line feed, or an empty string. A document without pages
    // fails with "page number out of range: 1 (page count 0)".
    QString open(const QByteArray& nativePath);
    int pageCount() const { return m_pageCount; }
    // The document opened but has no page: a fact about the document, not a MuPDF failure.
    bool hasNoPages() const { return m_noPages; }

    // Renders page index onto white into buffer. Returns the failure line, or an empty string. A stop
    // request made before the page starts fails it.
    QString renderPage(int index, PixelBuffer& buffer, RgbPixels& page);
    QString renderPage(int index, PixelBuffer& buffer, RgbPixels& page, const RenderLimits& limits);

    // The scale at which a page of these bounds (in points) is rendered.
    static float scaleForPage(float pageWidth, float pageHeight);

private:
    struct ContextDeleter {
        void operator()(fz_context* context) const;
    };
    struct DocumentDeleter {
        fz_context* context;
        void operator()(fz_document* document) const;
    };
    std::unique_ptr<fz_context, ContextDeleter> m_context;
    std::unique_ptr<fz_document, DocumentDeleter> m_document{nullptr,
                                                             {nullptr}}; // dropped before the context
    int m_pageCount = 0;
    bool m_noPages = false;
    QString m_contextError;
};
