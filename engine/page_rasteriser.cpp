#include "page_rasteriser.h"

#include "page_renderer.h"
#include "platform/file_names.h"
#include "png_writer.h"
#include "sheet_fitter.h"

#include <QImage>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPortraitWidth = 2100;
constexpr int kPortraitHeight = 2970;

// Page buffers shared by the two threads: one page rendering while the other is fitted keeps both busy,
// and holds memory to two pages even when each is as large as the page bound allows.
constexpr std::size_t kPageBuffers = 2;

void reportFailure(const QString& line) {
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}

// Large page buffers are freed and taken again for every page; keeping freed memory in the process spares
// the cost of touching fresh pages each time.
void keepFreedMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    });
}

// Writes data to path, replacing any file of that name. Returns the failure line, or an empty string.
QString writeFile(const QString& path, const QByteArray& data) {
    const QByteArray native = NativeFromPath(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto failed = [&](int error) {
        return QStringLiteral("cannot write page image %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    };
    if (fd < 0)
        return failed(errno);
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            return failed(error);
        }
        at += written;
        left -= written;
    }
    if (::close(fd) != 0)
        return failed(errno);
    return {};
}

// The sheet step: fits a page onto its sheet, encodes it and writes it under the page's name.
class SheetWriter {
public:
    SheetWriter(const QString& scratchFolder, int landscape)
        : m_folder(scratchFolder.endsWith(QLatin1Char('/')) ? scratchFolder
                                                            : scratchFolder + QLatin1Char('/')),
          m_width(landscape ? kPortraitHeight : kPortraitWidth),
          m_height(landscape ? kPortraitWidth : kPortraitHeight) {}

    QString pagePath(int index) const { return m_folder + QString::number(index) + QStringLiteral(".png"); }

    QString write(const RgbPixels& page, const QString& path) {
        const auto outOfMemory = [&] {
            return QStringLiteral("cannot write page image %1: out of memory").arg(path);
        };
        try {
            const RgbPixels sheet = m_fitter.fit(page, m_width, m_height);
            if (!sheet.pixels)
                return outOfMemory();
            const QByteArray png = m_png.encodeRgb8(sheet.pixels, sheet.width, sheet.height, sheet.stride);
            if (png.isEmpty())
                return outOfMemory();
            return writeFile(path, png);
        } catch (const std::bad_alloc&) {
            return outOfMemory();
        }
    }

private:
    QString m_folder;
    int m_width;
    int m_height;
    SheetFitter m_fitter;
    PngWriter m_png;
};

// What the rendering side hands to the sheet side: a page, or the end of the document.
struct RenderedPage {
    int index = -1; // -1: no more pages
    RgbPixels pixels;
    std::unique_ptr<PixelBuffer> buffer;
};

// Renders every page in a thread of its own while the caller's thread fits, encodes and writes sheets.
class RenderPipeline {
public:
    RenderPipeline(QByteArray documentPath, RenderOutcome& outcome)
        : m_path(std::move(documentPath)), m_outcome(outcome), m_thread([this] { run(); }) {}

    ~RenderPipeline() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    RenderedPage next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_ready.empty(); });
        RenderedPage page = std::move(m_ready.front());
        m_ready.pop_front();
        return page;
    }

    void giveBack(std::unique_ptr<PixelBuffer> buffer) {
        {
            std::lock_guard lock(m_mutex);
            m_spare.push_back(std::move(buffer));
        }
        m_changed.notify_all();
    }

    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    void publish(RenderedPage page) {
        {
            std::lock_guard lock(m_mutex);
            m_ready.push_back(std::move(page));
        }
        m_changed.notify_all();
    }

    // Waits for a free buffer; none when the sheet side has stopped.
    std::unique_ptr<PixelBuffer> takeBuffer() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped || !m_spare.empty() || m_buffersMade < kPageBuffers; });
        if (m_stopped)
            return nullptr;
        if (!m_spare.empty()) {
            auto buffer = std::move(m_spare.back());
            m_spare.pop_back();
            return buffer;
        }
        ++m_buffersMade;
        return std::make_unique<PixelBuffer>();
    }

    void run() {
        try {
            renderPages();
        } catch (const std::bad_alloc&) {
            const QString error = QStringLiteral("cannot render page: out of memory");
            reportFailure(error);
            m_outcome.error = error;
        }
        publish({}); // the end marker, whatever happened
    }

    void renderPages() {
        PageRenderer renderer;
        const QString openError = renderer.open(m_path);
        // The outcome's page count and error are written here before the end marker is published, and read
        // by the caller only after it has taken that marker.
        m_outcome.pageCount = renderer.pageCount();
        if (!openError.isEmpty()) {
            reportFailure(openError);
            if (!renderer.hasNoPages())
                m_outcome.error = openError;
            return;
        }
        for (int index = 0; index < renderer.pageCount(); ++index) {
            auto buffer = takeBuffer();
            if (!buffer)
                return;
            RenderedPage page{index, {}, std::move(buffer)};
            const QString error = renderer.renderPage(index, *page.buffer, page.pixels);
            if (!error.isEmpty()) {
                reportFailure(error);
                m_outcome.error = error;
                return;
            }
            publish(std::move(page));
        }
    }

    QByteArray m_path;
    RenderOutcome& m_outcome;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RenderedPage> m_ready;
    std::vector<std::unique_ptr<PixelBuffer>> m_spare;
    std::size_t m_buffersMade = 0;
    bool m_stopped = false;
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace

QRect ComputeSheetTarget(int sheetWidth, int sheetHeight, int imageWidth, int imageHeight) {
    // Ratios are compared in single precision, as the sheet step always has: equal-looking shapes fill the
    // sheet exactly instead of leaving a one-pixel margin.
    const float sheetRatio = static_cast<float>(static_cast<double>(sheetWidth) / sheetHeight);
    const float imageRatio = static_cast<float>(static_cast<double>(imageWidth) / imageHeight);
    if (sheetRatio < imageRatio) {
        const double q = static_cast<double>(static_cast<long long>(imageHeight) * sheetWidth) / imageWidth;
        const int top = static_cast<int>(static_cast<int>(sheetHeight - q) * 0.5);
        return QRect(0, top, sheetWidth, static_cast<int>(q));
    }
    if (imageRatio < sheetRatio) {
        const double q = static_cast<double>(static_cast<long long>(imageWidth) * sheetHeight) / imageHeight;
        const int left = static_cast<int>(static_cast<int>(sheetWidth - q) * 0.5);
        return QRect(left, 0, static_cast<int>(q), sheetHeight);
    }
    return QRect(0, 0, sheetWidth, sheetHeight);
}

void FitPageImageToSheet(int sheetWidth, int sheetHeight, QString sourcePath, QString targetPath) {
    QImage image(sourcePath);
    if (!image.isNull())
        image.convertTo(QImage::Format_RGB888);
    const RgbPixels pixels = image.isNull() ? RgbPixels{}
                                            : RgbPixels{image.constBits(), image.width(), image.height(),
                                                        static_cast<std::ptrdiff_t>(image.bytesPerLine())};
    // A sheet that cannot be made or saved leaves the file as it was.
    try {
        SheetFitter fitter;
        const RgbPixels sheet = fitter.fit(pixels, sheetWidth, sheetHeight);
        if (!sheet.pixels)
            return;
        PngWriter png;
        const QByteArray encoded = png.encodeRgb8(sheet.pixels, sheet.width, sheet.height, sheet.stride);
        if (!encoded.isEmpty())
            writeFile(targetPath, encoded);
    } catch (const std::bad_alloc&) {
    }
}

RenderOutcome RenderDocumentPages(const QString& documentPath, const QString& scratchFolder,
                                  QStringList& pageImages, int landscape, const PageProgress& onPage) {
    return RenderDocumentPagesWith(documentPath, scratchFolder, pageImages, landscape, onPage,
                                   RenderMode::Pipelined);
}

RenderOutcome RenderDocumentPagesWith(const QString& documentPath, const QString& scratchFolder,
                                      QStringList& pageImages, int landscape, const PageProgress& onPage,
                                      RenderMode mode) {
    keepFreedMemory();
    RenderOutcome outcome;
    SheetWriter sheets(scratchFolder, landscape);
    const auto finishPage = [&](int index, const RgbPixels& pixels) {
        const QString path = sheets.pagePath(index);
        const QString error = sheets.write(pixels, path);
        if (!error.isEmpty()) {
            reportFailure(error);
            outcome.error = error;
            return false;
        }
        pageImages.append(path);
        ++outcome.pagesRendered;
        return true;
    };

    if (mode == RenderMode::OneThread) {
        PageRenderer renderer;
        const QString openError = renderer.open(NativeFromPath(documentPath));
        outcome.pageCount = renderer.pageCount();
        if (!openError.isEmpty()) {
            reportFailure(openError);
            if (!renderer.hasNoPages())
                outcome.error = openError;
            return outcome;
        }
        PixelBuffer buffer;
        for (int index = 0; index < renderer.pageCount(); ++index) {
            RgbPixels pixels;
            const QString error = renderer.renderPage(index, buffer, pixels);
            if (!error.isEmpty()) {
                reportFailure(error);
                outcome.error = error;
                break;
            }
            if (!finishPage(index, pixels))
                break;
            if (onPage)
                onPage(outcome.pagesRendered, outcome.pageCount);
        }
        return outcome;
    }

    RenderOutcome rendered; // written by the rendering thread, read after its end marker
    RenderPipeline pipeline(NativeFromPath(documentPath), rendered);
    std::optional<QString> sheetError;
    for (;;) {
        RenderedPage page = pipeline.next();
        if (page.index < 0)
            break;
        if (sheetError) {
            pipeline.giveBack(std::move(page.buffer));
            continue;
        }
        const bool written = finishPage(page.index, page.pixels);
        pipeline.giveBack(std::move(page.buffer));
        if (!written) {
            sheetError = outcome.error;
            pipeline.stop();
            continue;
        }
        if (onPage)
            onPage(outcome.pagesRendered, rendered.pageCount);
    }
    outcome.pageCount = rendered.pageCount;
    if (!sheetError)
        outcome.error = rendered.error;
    return outcome;
}
