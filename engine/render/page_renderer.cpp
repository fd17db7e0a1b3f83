#include "engine/render/page_renderer.h"

#include "engine/render/descriptor_stream.h"
#include "engine/render/document_unlock.h"
#include "engine/render/mupdf_reports.h"
#include "engine/render/page_memory.h"
#include "engine/render/page_repairs.h"
#include "engine/render/print_usage.h"

#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <new>
#include <optional>

namespace {

// Whether the list marks nothing on the page. A list is rarely empty even then: PDF pages record their
// colour spaces first.
bool drawsNothing(fz_context* ctx, fz_display_list* list) {
    fz_rect marked = fz_empty_rect;
    fz_device* device = fz_new_bbox_device(ctx, &marked);
    fz_try(ctx) {
        fz_run_display_list(ctx, list, device, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return fz_is_empty_rect(marked);
}

// Whether a content stream holds nothing but white space (read up to a few kilobytes: more is content).
bool emptyStream(fz_context* ctx, pdf_obj* stream) {
    if (!pdf_is_stream(ctx, stream))
        return false;
    bool empty = true;
    fz_stream* data = nullptr;
    fz_var(empty);
    fz_var(data);
    fz_try(ctx) {
        data = pdf_open_stream(ctx, stream);
        unsigned char chunk[4096];
        const std::size_t got = fz_read(ctx, data, chunk, sizeof chunk);
        for (std::size_t i = 0; i < got && empty; ++i)
            empty = std::strchr(" \t\r\n\f", chunk[i]) != nullptr && chunk[i] != 0;
        empty = empty && got < sizeof chunk;
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, data);
    }
    fz_catch(ctx) {
        empty = false;
    }
    return empty;
}

// Whether a PDF page is blank as its document wrote it: no content stream, or only empty ones. Such a page
// draws nothing in a repaired document too, and nothing of it was lost. Content that refers to an object
// the file no longer holds is lost content, not none.
bool blankByConstruction(fz_context* ctx, fz_page* page) {
    pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
    if (!pdfPage)
        return false;
    pdf_obj* contents = pdf_dict_get(ctx, pdfPage->obj, PDF_NAME(Contents));
    if (!contents)
        return true;
    if (pdf_is_indirect(ctx, contents) && !pdf_resolve_indirect(ctx, contents))
        return false;
    if (pdf_is_null(ctx, contents))
        return true;
    if (!pdf_is_array(ctx, contents))
        return emptyStream(ctx, contents);
    for (int i = 0, n = pdf_array_len(ctx, contents); i < n; ++i)
        if (!emptyStream(ctx, pdf_array_get(ctx, contents, i)))
            return false;
    return true;
}

} // namespace

PixelBuffer::~PixelBuffer() {
    PageMemoryFree(m_data);
}

void PixelBuffer::endPage() noexcept {
    if (m_capacity > kKeptPixelBytes) {
        PageMemoryFree(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }
    m_share.release();
}

unsigned char* PixelBuffer::reserve(std::size_t size) {
    if (m_capacity < size) {
        PageMemoryFree(m_data);
        m_data = static_cast<unsigned char*>(PageMemoryAllocate(size));
        m_capacity = m_data ? size : 0;
    }
    return m_data;
}

void PageRenderer::ContextDeleter::operator()(fz_context* context) const {
    fz_drop_context(context);
}

PageRenderer::PageRenderer() : m_context(NewReportingContext(kStoreBytes, m_reports)) {
    fz_context* ctx = m_context.get();
    if (!ctx) {
        m_contextReason = QStringLiteral("无法创建 MuPDF 上下文");
        m_contextLogLine = QStringLiteral("cannot create mupdf context");
        return;
    }
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
    }
    fz_catch(ctx) {
        m_contextReason = failCaught(RenderFailure::CannotOpen, "cannot register document handlers",
                                     QStringLiteral("无法注册文档格式"));
        m_contextLogLine = m_logLine;
        m_contextMupdfError = m_mupdfError;
        m_context.reset();
    }
}

void PageRenderer::DocumentDeleter::operator()(fz_document* document) const {
    fz_drop_document(context, document);
}

PageRenderer::~PageRenderer() = default;

QString PageRenderer::open(const QByteArray& nativePath) {
    m_document.reset();
    m_ownFile = OpenDocumentFile(nativePath);
    if (!m_ownFile.fd.valid()) {
        m_pageCount = 0;
        m_noPages = false;
        return fail(m_ownFile.failure, m_ownFile.reason, m_ownFile.logLine);
    }
    return open(m_ownFile, nativePath);
}

QString PageRenderer::open(const DocumentFile& file, const QByteArray& nativePath,
                           const QList<QByteArray>& passwords) {
    if (!m_context)
        return fail(RenderFailure::CannotOpen, m_contextReason, m_contextLogLine, m_contextMupdfError);
    fz_context* ctx = m_context.get();
    m_document.reset();
    m_file = &file;
    m_pageCount = 0;
    m_noPages = false;
    m_damagedWithoutPages = false;

    m_openErrors = 0;
    m_openWarnings = 0;
    const int errorsBefore = m_reports.errors;
    fz_flush_warnings(ctx);
    const int warningsBefore = m_reports.warnings;
    fz_document* document = nullptr;
    fz_stream* stream = nullptr;
    fz_var(document);
    fz_var(stream);
    fz_try(ctx) {
        stream = OpenDescriptorStream(ctx, file.fd.get());
        // The name's extension picks the handler, as when MuPDF opens the file by name.
        document = fz_open_document_with_stream(ctx, nativePath.constData(), stream);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream); // the document keeps its own reference
    }
    fz_catch(ctx) {
        return failCaught(RenderFailure::CannotOpen, "cannot open document");
    }
    m_document = {document, {ctx}};

    // An encrypted document opens, but its pages would come out blank without the key. The log line never
    // holds a password, only whether one was given.
    Unlocked unlocked = Unlocked::Yes;
    fz_var(unlocked);
    fz_try(ctx) {
        unlocked = UnlockDocument(ctx, document, passwords);
    }
    fz_catch(ctx) {
        return failCaught(RenderFailure::CannotOpen, "cannot open document");
    }
    if (unlocked == Unlocked::NoPasswordGiven)
        return fail(RenderFailure::PasswordMissing, QStringLiteral("未提供密码"),
                    QStringLiteral("cannot open document: the document needs a password"));
    if (unlocked == Unlocked::WrongPassword)
        return fail(RenderFailure::PasswordWrong, QStringLiteral("密码不正确"),
                    QStringLiteral("cannot open document: no password given opens it"));

    int count = 0;
    fz_var(count);
    fz_try(ctx) {
        count = fz_count_pages(ctx, document);
    }
    fz_catch(ctx) {
        return failCaught(RenderFailure::CannotOpen, "cannot count number of pages",
                          QStringLiteral("无法计算页数"));
    }
    if (count > kMaxPageCount)
        return fail(RenderFailure::CannotOpen,
                    QStringLiteral("文档声称有 %1 页，超过 %2 页").arg(count).arg(kMaxPageCount),
                    QStringLiteral("cannot open document: it claims %1 pages, more than %2")
                        .arg(count)
                        .arg(kMaxPageCount));
    if (count <= 0) {
        m_noPages = true;
        // What MuPDF reported while opening it says whether the pages were lost to damage it repaired.
        fz_flush_warnings(ctx);
        m_damagedWithoutPages =
            m_reports.errors - errorsBefore > 0 || m_reports.warnings - warningsBefore > 0;
        return fail(RenderFailure::NoPages, QStringLiteral("文档没有页面"),
                    QStringLiteral("page number out of range: %1 (page count %2)").arg(1).arg(count));
    }
    m_pageCount = count;
    m_openErrors = m_reports.errors - errorsBefore;
    fz_flush_warnings(ctx);
    m_openWarnings = m_reports.warnings - warningsBefore;
    return fail(RenderFailure::None, {}, {});
}

float PageRenderer::scaleForPage(float pageWidth, float pageHeight, float wanted) {
    const auto pixelsAt = [&](float scale) {
        const fz_irect box = fz_round_rect(fz_make_rect(0, 0, pageWidth * scale, pageHeight * scale));
        return static_cast<long long>(box.x1 - box.x0) * static_cast<long long>(box.y1 - box.y0);
    };
    float scale = wanted;
    const long long pixels = pixelsAt(scale);
    if (pixels <= kMaxPagePixels)
        return scale;
    scale = static_cast<float>(wanted * std::sqrt(static_cast<double>(kMaxPagePixels) / pixels));
    while (scale > 0 && pixelsAt(scale) > kMaxPagePixels)
        scale *= 0.999f;
    return scale;
}

QString PageRenderer::renderPage(int index, PixelBuffer& buffer, RgbPixels& page) {
    return renderPage(index, buffer, page, RenderLimits{});
}

QString PageRenderer::renderPage(int index, PixelBuffer& buffer, RgbPixels& page,
                                 const RenderLimits& limits) {
    // Each try starts with the share the one before could not grow into, so a few are enough.
    constexpr int kTries = 4;
    std::size_t atLeast = 0;
    for (int attempt = 1;; ++attempt) {
        std::size_t refusedShare = 0;
        QString reason = renderPageOnce(index, buffer, page, limits, atLeast, &refusedShare);
        // A page that got by after its growth was refused (MuPDF emptied its store) stands.
        if (refusedShare == 0 || m_failure == RenderFailure::None)
            return reason;
        page = {};
        if (attempt == kTries)
            return fail(
                RenderFailure::PageFailed,
                QStringLiteral("页面内存不足：需要 %1 MiB").arg(refusedShare >> 20),
                QStringLiteral("cannot render page: it was refused the %1 MiB of page memory it takes")
                    .arg(refusedShare >> 20));
        atLeast = refusedShare;
    }
}

QString PageRenderer::renderPageOnce(int index, PixelBuffer& buffer, RgbPixels& page,
                                     const RenderLimits& limits, std::size_t atLeast,
                                     std::size_t* refusedShare) {
    page = {};
    if (StopRequested(limits.stop))
        return cutShort(PageWatchdog::Verdict::Stopped, limits);
    if (!m_document || index < 0 || index >= m_pageCount)
        return fail(
            RenderFailure::PageFailed,
            QStringLiteral("页码超出范围：%1（共 %2 页）").arg(index + 1).arg(m_pageCount),
            QStringLiteral("page number out of range: %1 (page count %2)").arg(index + 1).arg(m_pageCount));
    fz_context* ctx = m_context.get();
    fz_page* loaded = nullptr;
    fz_display_list* list = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(loaded);
    fz_var(list);
    fz_var(pixmap);
    fz_var(device);
    fz_cookie cookie{};
    // Our own checks inside the guarded block fail the page in our words, not MuPDF's.
    QString ownReason, ownLogLine;
    fz_var(ownReason);
    fz_var(ownLogLine);
    const int errorsBefore = m_reports.errors;
    // Warnings still held back belong to what came before this page.
    fz_flush_warnings(ctx);
    const int warningsBefore = m_reports.warnings;
    const auto started = std::chrono::steady_clock::now();
    m_watchdog.arm(&cookie.abort, limits.stop, limits.pageTimeout);
    const auto caughtOrCutShort = [&] {
        page = {};
        const PageWatchdog::Verdict verdict = m_watchdog.disarm();
        if (verdict != PageWatchdog::Verdict::None)
            return cutShort(verdict, limits);
        if (!ownReason.isEmpty())
            return fail(RenderFailure::PageFailed, ownReason,
                        QStringLiteral("cannot render page: ") + ownLogLine);
        return failCaught(RenderFailure::PageFailed, "cannot render page");
    };
    float scale = 0;
    fz_rect bounds{};
    fz_irect box{};
    fz_var(scale);
    fz_var(bounds);
    fz_var(box);
    fz_try(ctx) {
        loaded = fz_load_page(ctx, m_document.get(), index);
        // What MuPDF would report and pass over, losing nothing of the page, is no damage of the page.
        const int errorsBeforeRepair = m_reports.errors;
        if (DropUnloadableGroupColourSpace(ctx, loaded))
            m_reports.errors = errorsBeforeRepair;
        bounds = fz_bound_page(ctx, loaded);
        const float pageWidth = bounds.x1 - bounds.x0;
        const float pageHeight = bounds.y1 - bounds.y0;
        // Written so that NaN fails too.
        if (!(pageWidth >= kMinPageSide && pageWidth <= kMaxPageSide && pageHeight >= kMinPageSide &&
              pageHeight <= kMaxPageSide)) {
            ownReason =
                QStringLiteral("页面大小 %1 x %2 点不是有效的页面大小").arg(pageWidth).arg(pageHeight);
            ownLogLine =
                QStringLiteral("page size %1 x %2 points is not a page size").arg(pageWidth).arg(pageHeight);
            fz_throw(ctx, FZ_ERROR_GENERIC, "not a page size");
        }
        scale = scaleForPage(pageWidth, pageHeight, m_wantedScale);
        m_drawnScale = scale;
        box = fz_round_rect(fz_transform_rect(bounds, fz_scale(scale, scale)));
    }
    fz_catch(ctx) {
        QString failure = caughtOrCutShort(); // before anything else can replace MuPDF's message
        fz_drop_page(ctx, loaded);
        return failure;
    }
    const std::size_t width = static_cast<std::size_t>(box.x1 - box.x0);
    const std::size_t height = static_cast<std::size_t>(box.y1 - box.y0);
    // What the page takes is counted against its share from here, and the share grows with it.
    std::optional<PageMemoryGuard> guard;
    if (limits.memory || m_memoryGate) {
        std::size_t share = 0;
        const QString waitFailure =
            reserveMemory(index, width, height, atLeast, buffer, &cookie.abort, started, limits, &share);
        if (!waitFailure.isEmpty()) {
            fz_drop_page(ctx, loaded);
            return waitFailure;
        }
        guard.emplace(share, buffer.capacity(), [this, &buffer, &limits](std::size_t more) {
            return growMemory(more, buffer, limits);
        });
    }
    const auto endGuard = qScopeGuard([&] {
        if (guard)
            *refusedShare = guard->refusedShare();
        guard.reset();
    });
    fz_try(ctx) {
        const fz_matrix transform = fz_scale(scale, scale);

        // The page is read into a display list first and drawn from it: the list leaves out what falls
        // outside the page before drawing, which spares MuPDF's slowest paths for hostile transforms, and
        // both steps watch the cookie.
        list = fz_new_display_list(ctx, bounds);
        device = fz_new_list_device(ctx, list);
        RunPageForPrint(ctx, loaded, device, fz_identity, &cookie);
        fz_close_device(ctx, device);
        fz_drop_device(ctx, device);
        device = nullptr;
        // MuPDF repairs what it can of a damaged file while opening it or loading a page; a page that then
        // draws nothing at all is what was lost, not a blank page of the document, unless the document
        // made it blank. A blank page of a sound document draws nothing without a word.
        fz_flush_warnings(ctx);
        const bool repaired = m_openErrors > 0 || m_openWarnings > 0 || m_reports.warnings > warningsBefore;
        if (repaired && drawsNothing(ctx, list) && !blankByConstruction(ctx, loaded)) {
            ownReason = QStringLiteral("文档已损坏：第 %1 页无法显示").arg(index + 1);
            ownLogLine = QStringLiteral("page %1 draws nothing in a damaged document").arg(index + 1);
            fz_throw(ctx, FZ_ERROR_GENERIC, "damaged document");
        }

        unsigned char* samples = buffer.reserve(width * height * 3);
        if (!samples) {
            ownReason = QStringLiteral("内存不足，无法容纳 %1 x %2 像素").arg(width).arg(height);
            ownLogLine = QStringLiteral("out of memory for %1 x %2 pixels").arg(width).arg(height);
            fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
        }
        pixmap = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), box, nullptr, 0, samples);
        // Opaque white first: the page draws only what it has onto it, like paper.
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_display_list(ctx, list, device, transform, fz_rect_from_irect(box), &cookie);
        fz_close_device(ctx, device);
        page = RgbPixels{samples, static_cast<int>(width), static_cast<int>(height),
                         static_cast<std::ptrdiff_t>(width * 3)};
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap); // the samples stay in buffer
        fz_drop_display_list(ctx, list);
        fz_drop_page(ctx, loaded);
    }
    fz_catch(ctx) {
        return caughtOrCutShort();
    }
    const PageWatchdog::Verdict verdict = m_watchdog.disarm();
    if (verdict != PageWatchdog::Verdict::None) {
        page = {};
        return cutShort(verdict, limits);
    }
    // MuPDF carries on past many errors in a page, leaving out what it could not read: the page is not
    // what the document holds.
    if (cookie.errors > 0 || m_reports.errors != errorsBefore) {
        page = {};
        const int errors = std::max(cookie.errors, m_reports.errors - errorsBefore);
        const bool reported = m_reports.errors != errorsBefore;
        const QString what =
            reported ? QString::fromUtf8(m_reports.lastError) : QStringLiteral("damaged page");
        return fail(RenderFailure::PageFailed,
                    reported ? QStringLiteral("绘制页面时出现 %1 个错误：%2").arg(errors).arg(what)
                             : QStringLiteral("页面已损坏（绘制时出现 %1 个错误）").arg(errors),
                    QStringLiteral("cannot render page: %1 (%2 %3 while drawing the page)")
                        .arg(what)
                        .arg(errors)
                        .arg(errors == 1 ? QStringLiteral("error") : QStringLiteral("errors")));
    }
    // MuPDF reads what it needs as it draws: a file cut or rewritten in place meanwhile gives a page that is
    // part one version, part another, or part nothing, often without any error.
    if (!DocumentFileUnchanged(*m_file)) {
        page = {};
        return fail(RenderFailure::PageFailed, QStringLiteral("读取期间文件被改动"),
                    QStringLiteral("cannot render page: the file changed while it was read"));
    }
    return fail(RenderFailure::None, {}, {});
}

QString PageRenderer::renderPageAt(float dpi, int index, PixelBuffer& buffer, RgbPixels& page,
                                   const RenderLimits& limits) {
    m_wantedScale = dpi / 72.0f;
    QString failure = renderPage(index, buffer, page, limits);
    m_wantedScale = kPageScale;
    return failure;
}

QString PageRenderer::reserveMemory(int index, std::size_t width, std::size_t height, std::size_t atLeast,
                                    PixelBuffer& buffer, int* abortFlag,
                                    std::chrono::steady_clock::time_point started, const RenderLimits& limits,
                                    std::size_t* share) {
    // Waiting for its turn is not the page's own time: the wait has a bound of its own, and the page then
    // has what is left of its time bound after loading.
    const PageWatchdog::Verdict loading = m_watchdog.disarm();
    if (loading != PageWatchdog::Verdict::None)
        return cutShort(loading, limits);
    const auto loadingTime =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The pages that hold memory take up to one time bound to draw, and then write their sheets.
    const std::chrono::milliseconds patience = 2 * limits.pageTimeout;
    *share = std::max(PageMemoryNeed(width, height), atLeast);
    const BudgetWait granted = m_memoryGate ? m_memoryGate(index, width, height, atLeast)
                                            : limits.memory->reserve(*share, {limits.queueIndex, index},
                                                                     buffer.share(), limits.stop, patience);
    switch (granted) {
    case BudgetWait::Granted:
        break;
    case BudgetWait::Stopped:
        return cutShort(PageWatchdog::Verdict::Stopped, limits);
    case BudgetWait::Refused: // only a growth is refused
    case BudgetWait::TimedOut:
        return fail(RenderFailure::PageTimedOut,
                    QStringLiteral("等待页面内存超过 %1 毫秒").arg(patience.count()),
                    QStringLiteral("cannot render page: no memory for it was given back within %1 ms")
                        .arg(patience.count()));
    }
    m_watchdog.arm(abortFlag, limits.stop,
                   std::max(std::chrono::milliseconds(1), limits.pageTimeout - loadingTime));
    return {};
}

bool PageRenderer::growMemory(std::size_t share, PixelBuffer& buffer, const RenderLimits& limits) {
    m_watchdog.pause();
    const bool granted = m_memoryGrowth ? m_memoryGrowth(share)
                                        : limits.memory->grow(buffer.share(), share, limits.stop,
                                                              2 * limits.pageTimeout) == BudgetWait::Granted;
    m_watchdog.resume();
    return granted;
}

QString PageRenderer::cutShort(PageWatchdog::Verdict verdict, const RenderLimits& limits) {
    if (verdict == PageWatchdog::Verdict::Stopped)
        return fail(RenderFailure::Stopped, QStringLiteral("已停止"),
                    QStringLiteral("cannot render page: stopped"));
    return fail(
        RenderFailure::PageTimedOut, QStringLiteral("渲染超过 %1 毫秒").arg(limits.pageTimeout.count()),
        QStringLiteral("cannot render page: it took longer than %1 ms").arg(limits.pageTimeout.count()));
}

QString PageRenderer::fail(RenderFailure kind, const QString& reason, const QString& logLine,
                           int mupdfError) {
    m_failure = kind;
    m_logLine = logLine;
    m_mupdfError = mupdfError;
    return reason;
}

QString PageRenderer::failCaught(RenderFailure kind, const char* what, const QString& phrase) {
    fz_context* ctx = m_context.get();
    const QString message = QString::fromUtf8(fz_caught_message(ctx));
    return fail(kind, phrase.isEmpty() ? message : phrase + QStringLiteral("：") + message,
                QStringLiteral("%1: %2").arg(QLatin1String(what), message), fz_caught(ctx));
}

QSizeF PageRenderer::pageSize(int index) {
    if (!m_document || index < 0 || index >= m_pageCount)
        return {};
    fz_context* ctx = m_context.get();
    fz_page* loaded = nullptr;
    fz_rect bounds{};
    fz_var(loaded);
    fz_try(ctx) {
        loaded = fz_load_page(ctx, m_document.get(), index);
        bounds = fz_bound_page(ctx, loaded);
    }
    fz_always(ctx) {
        fz_drop_page(ctx, loaded);
    }
    fz_catch(ctx) {
        return {};
    }
    const float width = bounds.x1 - bounds.x0, height = bounds.y1 - bounds.y0;
    if (!(width >= kMinPageSide && width <= kMaxPageSide && height >= kMinPageSide && height <= kMaxPageSide))
        return {};
    return {width, height};
}
