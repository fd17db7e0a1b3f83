/*
 * Answers one parent's requests over a packet socket, each finished before the next is read. An
 * open request sets up the document and renderer that page and fine job requests then work with;
 * without one they are answered with a failure. While a page is being drawn, the memory gate may
 * put a question to the parent on the same socket and wait there for the answer. The pixel buffer
 * and sheet writer stay from one request to the next.
 */
#include "engine/render/render_child.h"

#include "engine/common/document_file.h"
#include "engine/common/render_protocol.h"
#include "engine/render/page_production.h"
#include "engine/render/page_renderer.h"
#include "engine/render/vector_job.h"
#include "platform/packet_socket.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The largest sheet side in pixels: A0 at the sheet's density is under 12,000.
constexpr int kMaxSheetSide = 20'000;

// Both limits are inclusive: a side of 1 or 20,000 passes, a side of 0 or 20,001 does not.
bool sheetSizeAllowed(QSize sheet) {
    return sheet.width() > 0 && sheet.height() > 0 && sheet.width() <= kMaxSheetSide &&
           sheet.height() <= kMaxSheetSide;
}

// How long the child waits for its next request before it looks whether its parent is still there.
constexpr std::chrono::minutes kIdleCheck{1};

// One open document and what its pages are made with.
struct OpenDocument {
    DocumentFile file; // outlives the document the renderer reads through it
    QByteArray nativePath;
    Orientation orientation = Orientation::Portrait;
    // Filled by open; page dereferences it without a check and relies on that.
    std::optional<SheetShape> shape;
    RenderLimits limits;
};

// The handlers return true once their answer is sent, even when the answer reports a failed page.
// False means that the request could not be used or the socket failed, and it ends the process.
class RenderChild {
public:
    explicit RenderChild(int socket) : m_socket(socket) {}

    // Returns 0 when the socket closes or the parent is gone, and 2 when a handler gives up or the
    // message is of a kind not served here.
    int run() {
        for (;;) {
            QByteArray packet;
            UniqueFd passed;
            const PacketWait wait = ReceivePacket(m_socket, packet, kIdleCheck, &passed);
            if (wait == PacketWait::Closed)
                return 0;
            if (wait == PacketWait::TimedOut) {
                // A process whose parent has died is normally adopted by process 1. Otherwise the
                // parent is merely idle and the wait starts again.
                if (::getppid() == 1)
                    return 0;
                continue;
            }
            const std::optional<RenderMessage> kind = MessageKind(packet);
            bool answered = false;
            if (kind == RenderMessage::Open)
                answered = open(packet, std::move(passed));
            else if (kind == RenderMessage::Page)
                answered = page(packet);
            else if (kind == RenderMessage::FineJob)
                answered = fineJob(packet);
            if (!answered)
                return 2; // the parent no longer listens, or it spoke nonsense
        }
    }

private:
    bool open(const QByteArray& packet, UniqueFd fd) {
        const std::optional<OpenRequest> request = DecodeOpen(packet);
        if (!request)
            return false;
        // The previous document goes first: the renderer reads through its file.
        m_renderer.reset();
        m_document.reset();
        m_document = std::make_unique<OpenDocument>();
        m_document->file = AdoptDocumentFile(std::move(fd));
        m_document->nativePath = request->nativePath;
        // Any number other than landscape's counts as portrait, so an unknown value does not fail
        // the request.
        m_document->orientation = request->orientation == int(Orientation::Landscape) ? Orientation::Landscape
                                                                                      : Orientation::Portrait;
        m_document->shape.emplace(request->scratchFolder, m_document->orientation);
        m_document->limits.pageTimeout = std::chrono::milliseconds(request->pageTimeoutMs);
        m_document->limits.passwords = request->passwords;
        m_renderer = std::make_unique<PageRenderer>();
        // Set before the document is opened, so the gate is in place for whatever the renderer
        // does next. The callbacks hold this, which is valid because the renderer is a member and
        // goes before the rest of the object does.
        if (request->memoryGate)
            m_renderer->setMemoryGate(
                [this](int, std::size_t width, std::size_t height, std::size_t atLeast) {
                    return askForMemory(width, height, atLeast);
                },
                [this](std::size_t share) { return askForMore(share); });
        OpenReply reply;
        if (!m_document->file.fd.valid()) {
            reply.result = {m_document->file.reason, m_document->file.logLine, m_document->file.failure};
        } else {
            reply.result.reason = m_renderer->open(m_document->file, request->nativePath, request->passwords);
            reply.result.logLine = m_renderer->logLine();
            reply.result.failure = m_renderer->failure();
            reply.result.mupdfError = m_renderer->mupdfError();
            reply.pageCount = m_renderer->pageCount();
            reply.noPages = m_renderer->hasNoPages();
            reply.damaged = m_renderer->damagedWithoutPages();
            // Sizes are collected on request and after a successful open, as it means asking the
            // renderer about each page in turn.
            if (request->pageSizes && reply.result.reason.isEmpty()) {
                for (int i = 0; i < reply.pageCount; ++i)
                    reply.pageSizes << m_renderer->pageSize(i);
            }
        }
        return SendPacket(m_socket, EncodeOpened(reply));
    }

    bool page(const QByteArray& packet) {
        const std::optional<PageRequest> request = DecodePage(packet);
        if (!request)
            return false;
        PageResult result;
        if (!m_document || !m_renderer)
            result = {QStringLiteral("文档未打开"), QStringLiteral("cannot render page: no document is open"),
                      RenderFailure::PageFailed};
        else if (!request->sheet.isEmpty() && !sheetSizeAllowed(request->sheet))
            result = {QStringLiteral("纸张尺寸无效"),
                      QStringLiteral("cannot render page: the sheet size is not allowed"),
                      RenderFailure::PageFailed};
        else {
            // A sheet size in the request replaces the document's own for this page alone; the
            // scratch folder stays the same.
            const SheetShape shape = request->sheet.isEmpty()
                                         ? *m_document->shape
                                         : SheetShape(m_document->shape->folder, request->sheet);
            result = ProducePage(*m_renderer, m_buffer, m_sheets, shape, request->index, m_document->limits);
        }
        return SendPacket(m_socket, EncodeDone(result));
    }

    // The open document's pages as vector content into one job file, each checked against the page drawn
    // here as the standard mode draws it; a page that does not match goes as a raster.
    bool fineJob(const QByteArray& packet) {
        const std::optional<FineJobRequest> request = DecodeFineJob(packet);
        if (!request)
            return false;
        FineDoneReply reply;
        if (!m_document || !m_renderer) {
            reply.result = {QStringLiteral("文档未打开"),
                            QStringLiteral("cannot write page: no document is open"),
                            RenderFailure::PageFailed};
            return SendPacket(m_socket, EncodeFineDone(reply));
        }
        OpenDocument& document = *m_document;
        QList<PrintableArea> areas;
        // The two lists are paired up to the end of the shorter one, and all areas share the
        // request's dpi.
        for (qsizetype i = 0; i < std::min(request->papers.size(), request->printables.size()); ++i)
            areas << PrintableArea{request->papers[i], request->printables[i], request->dpi};
        // A page list needs one area per page: three pages with two areas end the process like an
        // undecodable request. An empty page list is passed on with however many areas there are.
        if (areas.isEmpty() || (!request->pages.isEmpty() && request->pages.size() != areas.size()))
            return false;
        VectorImposition imposition;
        imposition.border = request->border;
        // sidePapers sets the number of sides. QList::value gives a default value past the end, so
        // a shorter companion list yields an empty rectangle or false instead of a read out of
        // range.
        for (qsizetype i = 0; i < request->sidePapers.size(); ++i)
            imposition.sides << VectorSide{
                PrintableArea{request->sidePapers[i], request->sidePrintables.value(i), request->dpi},
                request->sideCells.value(i), request->sideRects.value(i), request->sidesUpsideDown.value(i)};
        VectorJobLimits limits;
        limits.pageTimeout = document.limits.pageTimeout;
        limits.passwords = document.limits.passwords;
        bool listening = true;
        const VectorJobResult job = WriteVectorJob(
            document.file, document.nativePath, request->pages, areas, request->outputPath,
            [&](int index, float dpi) -> DirectPage {
                // Ends the previous page's use of the shared buffer before the next is drawn into
                // it; the call after the job does the same for the last page.
                m_buffer.endPage();
                DirectPage drawn;
                const QString reason =
                    m_renderer->renderPageAt(dpi, index, m_buffer, drawn.pixels, document.limits);
                drawn.scale = m_renderer->drawnScale();
                // drawn.failure keeps its default unless the renderer reports a failure, so the
                // job can tell a drawn page from a failed one.
                if (m_renderer->failure() != RenderFailure::None)
                    drawn.failure = {
                        {}, reason, m_renderer->logLine(), m_renderer->failure(), m_renderer->mupdfError()};
                return drawn;
            },
            [&](int done, int count) {
                // Once a send has failed listening stays false: no more progress is sent, and
                // fineJob returns false after the job instead of sending a reply.
                listening = listening && SendPacket(m_socket, EncodeFinePage({done, count}));
            },
            limits, imposition);
        m_buffer.endPage();
        if (!listening)
            return false;
        reply.pagesWritten = job.rendered.pagesRendered;
        reply.sidesWritten = job.sidesWritten;
        reply.result = {job.rendered.reason, {}, job.rendered.failure, job.rendered.mupdfError};
        reply.rasterPages = QList<qint32>(job.rasterPages.begin(), job.rasterPages.end());
        reply.rasterReason = job.rasterReason;
        reply.rasterDpi = job.rasterDpi;
        reply.fileError = job.fileError;
        return SendPacket(m_socket, EncodeFineDone(reply));
    }

    // The parent holds the batch's page memory: it answers Go once the page's share is its own. It ends us
    // when the wait fails, so a wait past twice the page's bound means the parent is gone.
    BudgetWait askForMemory(std::size_t width, std::size_t height, std::size_t atLeast) {
        if (!SendPacket(m_socket, EncodeNeed({width, height, atLeast})))
            return BudgetWait::Stopped;
        // Any other answer, a closed socket and a wait that runs out all count as Stopped.
        return awaitAnswer() == RenderMessage::Go ? BudgetWait::Granted : BudgetWait::Stopped;
    }

    // The same for a larger share while the page is drawn: true when it is the page's.
    bool askForMore(std::size_t share) {
        return SendPacket(m_socket, EncodeMore(share)) && awaitAnswer() == RenderMessage::Go;
    }

    // Called from the gate in the middle of a request, so the next packet is taken as the answer
    // to the question just sent. No value is returned when none arrives, and that never equals Go.
    // m_document is set by then, since open creates it before it installs the gate.
    std::optional<RenderMessage> awaitAnswer() {
        QByteArray packet;
        // With a page timeout of 30 seconds this waits 3 * 30 + 5 = 95 seconds.
        const auto patience = 3 * m_document->limits.pageTimeout + std::chrono::seconds(5);
        if (ReceivePacket(m_socket, packet, patience) != PacketWait::Received)
            return std::nullopt;
        return MessageKind(packet);
    }

    const int m_socket;
    // Declared before the renderer because members are destroyed in reverse order: the renderer
    // has to go while the file it reads through is still there.
    std::unique_ptr<OpenDocument> m_document;
    std::unique_ptr<PageRenderer> m_renderer; // dropped before the document's file
    PixelBuffer m_buffer;
    SheetWriter m_sheets;
};

} // namespace

int RunRenderChild(int socket) {
    return RenderChild(socket).run();
}
