#pragma once
// MuPDF behind a narrow interface: one document opened in a context of its own, pages rendered at 144 dpi
// onto opaque white RGB pixels. A renderer belongs to one thread at a time (MuPDF contexts are not
// thread-safe); the rasteriser gives each of its threads a renderer of its own over one open file.
//
// Everything a document says about itself is treated as hostile: its page count, its page sizes and how
// long its pages take. Any error MuPDF meets while a page is drawn fails that page, so a damaged page is
// never passed on blank.

#include "engine/common/document_file.h"
#include "engine/common/page_memory_budget.h"
#include "engine/common/render_limits.h"
#include "engine/common/render_outcome.h"
#include "engine/render/mupdf_reports.h"
#include "engine/render/page_watchdog.h"
#include "engine/render/sheet_fitter.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

struct fz_context;
struct fz_document;

// Pixel memory handed to MuPDF, with the share of the batch's page memory the page drawn in it holds.
// Memory of an ordinary page is kept between pages so they do not cost fresh memory every time; a large
// page's goes back with its share once the page is done.
class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    unsigned char* reserve(std::size_t size); // null when the memory cannot be had
    PageMemoryReservation& share() { return m_share; }
    std::size_t capacity() const { return m_capacity; }
    // The page's raster is no longer read: frees it unless it is small, and gives back the page's share.
    void endPage() noexcept;

private:
    unsigned char* m_data = nullptr; // from PageMemoryAllocate
    std::size_t m_capacity = 0;
    PageMemoryReservation m_share;
};

// A raster up to this size (an A3 or Tabloid page at 144 dpi) stays with its thread between pages.
inline constexpr std::size_t kKeptPixelBytes = 16u << 20;

// No real document has more pages; a claim beyond this is refused before anything is sized by it.
inline constexpr int kMaxPageCount = 100'000;
// Page sides, in points, outside which a page is nonsense rather than large (14400 points is the largest
// page PDF knows without a user unit; the upper bound leaves far more room than that).
inline constexpr float kMinPageSide = 0.5f;
inline constexpr float kMaxPageSide = 1e6f;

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

    // Opens the document (a file system path in its native bytes) and counts its pages. Returns the failure's
    // reason, or an empty string; failure(), logLine() and mupdfError() say more. A document without pages
    // fails with the log line "page number out of range: 1 (page count 0)".
    QString open(const QByteArray& nativePath);
    // The same through a file already open (see OpenDocumentFile), which must outlive the renderer. The
    // name is only looked at to tell PDF from XPS. A page drawn after the file changed in place fails.
    // An encrypted document is tried with each of `passwords` in turn.
    QString open(const DocumentFile& file, const QByteArray& nativePath,
                 const QList<QByteArray>& passwords = {});
    int pageCount() const { return m_pageCount; }
    // The document opened but has no page: a fact about the document, not a MuPDF failure.
    bool hasNoPages() const { return m_noPages; }
    // It has no pages, and MuPDF reported damage while opening it: they were lost, not left out.
    bool damagedWithoutPages() const { return m_damagedWithoutPages; }

    // The size of page index in points as it is drawn (its rotation applied); empty when it cannot be read.
    QSizeF pageSize(int index);

    // Renders page index onto white into buffer. Returns the failure's reason, or an empty string; failure(),
    // logLine() and mupdfError() say more. A stop request or the time bound in limits cuts the page short,
    // also mid-page. With a page memory budget in limits, the page first waits for its share, which buffer
    // holds until endPage.
    QString renderPage(int index, PixelBuffer& buffer, RgbPixels& page);
    QString renderPage(int index, PixelBuffer& buffer, RgbPixels& page, const RenderLimits& limits);
    // The same at another resolution (bounded like every page by kMaxPagePixels); drawnScale() then says
    // at which scale the page was drawn: its pixels cover the page's bounds times that scale, rounded.
    QString renderPageAt(float dpi, int index, PixelBuffer& buffer, RgbPixels& page,
                         const RenderLimits& limits);
    float drawnScale() const { return m_drawnScale; }

    // The last failure of open or renderPage: its kind (None after a call that succeeded), the line for
    // standard error (English, as MuPDF's own tools word it, without the line feed), and MuPDF's error
    // code (FZ_ERROR_*) when MuPDF raised it, else 0.
    RenderFailure failure() const { return m_failure; }
    const QString& logLine() const { return m_logLine; }
    int mupdfError() const { return m_mupdfError; }

    // Where a page's memory comes from in a render process, instead of the budget in the limits: asked for
    // once the page's size is known, its share being at least `atLeast` bytes (what a page drawn again
    // asked for); and asked again, with the page's new share, when the page takes more as it is drawn.
    // Waiting for either is not the page's own time.
    using MemoryGate =
        std::function<BudgetWait(int index, std::size_t width, std::size_t height, std::size_t atLeast)>;
    using MemoryGrowth = std::function<bool(std::size_t share)>;
    void setMemoryGate(MemoryGate gate, MemoryGrowth growth) {
        m_memoryGate = std::move(gate);
        m_memoryGrowth = std::move(growth);
    }

    // The scale at which a page of these bounds (in points) is rendered, wanting `wanted`.
    static float scaleForPage(float pageWidth, float pageHeight, float wanted = kPageScale);

private:
    QString cutShort(PageWatchdog::Verdict verdict, const RenderLimits& limits);
    // Records a failure and returns its reason.
    QString fail(RenderFailure kind, const QString& reason, const QString& logLine, int mupdfError = 0);
    // The same for the error MuPDF raised: its text follows our phrase (when there is one) and `what`.
    QString failCaught(RenderFailure kind, const char* what, const QString& phrase = {});
    // One try at the page; *refusedShare is set to the share it asked for when it could not grow into it.
    QString renderPageOnce(int index, PixelBuffer& buffer, RgbPixels& page, const RenderLimits& limits,
                           std::size_t atLeast, std::size_t* refusedShare);
    // Reserves the page's share (*share: how much) and arms the page's time bound for the drawing.
    QString reserveMemory(int index, std::size_t width, std::size_t height, std::size_t atLeast,
                          PixelBuffer& buffer, int* abortFlag, std::chrono::steady_clock::time_point started,
                          const RenderLimits& limits, std::size_t* share);
    // Asks for a larger share mid-page, the page's time bound paused meanwhile.
    bool growMemory(std::size_t share, PixelBuffer& buffer, const RenderLimits& limits);

    struct ContextDeleter {
        void operator()(fz_context* context) const;
    };
    struct DocumentDeleter {
        fz_context* context;
        void operator()(fz_document* document) const;
    };
    DocumentFile m_ownFile; // when opened by name; outlives the document read through it
    const DocumentFile* m_file = nullptr;
    MupdfReports m_reports; // what MuPDF reported on the context, caught or not; made before it
    std::unique_ptr<fz_context, ContextDeleter> m_context;
    std::unique_ptr<fz_document, DocumentDeleter> m_document{nullptr,
                                                             {nullptr}}; // dropped before the context
    int m_pageCount = 0;
    bool m_noPages = false;
    bool m_damagedWithoutPages = false;
    float m_wantedScale = kPageScale;
    float m_drawnScale = 0;
    RenderFailure m_failure = RenderFailure::None;
    QString m_logLine;
    int m_mupdfError = 0;
    int m_openErrors = 0;   // errors MuPDF reported while opening the document and counting its pages
    int m_openWarnings = 0; // and warnings: what it repaired
    MemoryGate m_memoryGate;
    MemoryGrowth m_memoryGrowth;
    // Why no context could be made, told again by every open.
    QString m_contextReason;
    QString m_contextLogLine;
    int m_contextMupdfError = 0;
    PageWatchdog m_watchdog;
};
