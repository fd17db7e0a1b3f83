/*
 * Turns one page into a PNG file: the renderer fills the pixel buffer, the fitter passes sheet
 * rows straight to the encoder, and the finished PNG is written in one go. Failures travel as a
 * PageResult, with an empty one for success, and std::bad_alloc is turned into one as well. The
 * page's pixels lie in the buffer, so the buffer is released only after the sheet step.
 */
#include "engine/render/page_production.h"

#include "engine/common/png_writer.h"
#include "engine/render/page_renderer.h"
#include "engine/render/sheet_fitter.h"
#include "platform/file_names.h"
#include "platform/system_message.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <span>

namespace {

// A sheet that could not be written, with why: the system's words, or that memory ran out.
PageResult sheetNotWritten(const QString& path, const QString& why, const char* logWhy) {
    return {QStringLiteral("无法写入页面图像 %1：%2").arg(path, why),
            QStringLiteral("cannot write page image %1: %2").arg(path, QLatin1String(logWhy)),
            RenderFailure::PageFailed};
}

// Writes data to path, replacing any file of that name.
PageResult writeFile(const QString& path, std::span<const unsigned char> data) {
    UniqueFd file(::open(NativeFromPath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Closing is part of the test because some file systems report a failed write only then.
    if (file.valid() && WriteAll(file.get(), reinterpret_cast<const char*>(data.data()), data.size()) &&
        file.close())
        return {};
    // errno is taken before the messages are built, since later calls may change it.
    const QByteArray why = SystemMessageBytes(errno);
    return sheetNotWritten(path, QString::fromLocal8Bit(why), why.constData());
}

PageResult RenderAndWrite(PageRenderer& renderer, PixelBuffer& buffer, SheetWriter& sheets,
                          const SheetShape& shape, int index, const RenderLimits& limits) {
    try {
        RgbPixels pixels;
        QString reason = renderer.renderPage(index, buffer, pixels, limits);
        // Success is read from failure(), not from an empty reason.
        if (renderer.failure() != RenderFailure::None)
            return {std::move(reason), renderer.logLine(), renderer.failure(), renderer.mupdfError()};
        return sheets.write(shape, pixels, index);
    } catch (const std::bad_alloc&) {
        return {QStringLiteral("内存不足"), QStringLiteral("cannot render page: out of memory"),
                RenderFailure::PageFailed};
    }
}

} // namespace

SheetWriter::SheetWriter()
    : m_fitter(std::make_unique<SheetFitter>()), m_png(std::make_unique<PngWriter>()) {}

// Defined here, where SheetFitter and PngWriter are complete: the header only declares them, and
// unique_ptr needs the full types to delete them.
SheetWriter::~SheetWriter() = default;

PageResult SheetWriter::write(const SheetShape& shape, const RgbPixels& page, int index) {
    const QString path = shape.pagePath(index);
    const auto outOfMemory = [&] {
        return sheetNotWritten(path, QStringLiteral("内存不足"), "out of memory");
    };
    try {
        // A page of gray pixels makes a gray sheet: a third of the bytes, the same print.
        if (!m_png->begin(shape.width, shape.height, SheetFitter::isGray(page)) ||
            !m_fitter->fit(page, shape.width, shape.height,
                           [this](const unsigned char* row) { return m_png->addRow(row); }))
            return outOfMemory();
        const std::span<const unsigned char> png = m_png->finish();
        // The encoder and fitter give no reason of their own, so a failure in either is reported
        // as memory running out.
        if (png.empty())
            return outOfMemory();
        return writeFile(path, png);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

PageResult ProducePage(PageRenderer& renderer, PixelBuffer& buffer, SheetWriter& sheets,
                       const SheetShape& shape, int index, const RenderLimits& limits) {
    PageResult result = RenderAndWrite(renderer, buffer, sheets, shape, index, limits);
    // Reached after a failed page too, because RenderAndWrite turns std::bad_alloc into a result.
    // It must follow the write: it frees a buffer above the kept size, which the pixels point
    // into, and gives back the page's memory share.
    buffer.endPage();
    return result;
}
