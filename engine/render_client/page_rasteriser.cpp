#include "engine/render_client/page_rasteriser.h"

#include "engine/common/document_file.h"
#include "engine/common/page_memory_budget.h"
#include "engine/common/render_cores.h"
#include "engine/common/sheet_geometry.h"
#include "engine/render_client/render_process.h"
#include "platform/file_names.h"
#include "platform/usable_cores.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The pages of one open document, shared out to as many threads as the batch has cores for it: each thread
// takes the next page no one has taken and has its render process make the sheet file; the caller's thread
// lists finished pages in page order. Pages cost very different amounts in rendering and in encoding, so
// whole pages balance the cores better than a split by stage. Each thread has its own render process with
// its own copy of the document, all read from the one open file. The page count comes from the document:
// nothing here is sized by it before pages are taken.
class PageShare {
public:
    // pages: the page index of each place in print order; sheets: each place's sheet size (empty: the
    // orientation's A4-shaped sheet).
    PageShare(QList<int> pages, QList<QSize> sheets, const RenderLimits& limits)
        : m_pages(std::move(pages)), m_sheets(std::move(sheets)), m_pageCount(int(m_pages.size())),
          m_limits(limits) {}

    // Makes pages until none is left or a page has failed, calling afterPage after each.
    void work(RenderProcess& process, const std::function<void()>& afterPage = {}) {
        for (;;) {
            int index = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_failed || StopRequested(m_limits.stop) || m_next >= m_pageCount)
                    return;
                index = m_next++;
                m_results.emplace_back();
            }
            PageMemoryReservation share;
            // A blank page (-1) has no sheet to make: the job document leaves its page empty.
            PageResult result = m_pages[index] < 0
                                    ? PageResult{}
                                    : process.renderPage(m_pages[index], m_sheets[index], m_limits, share);
            {
                std::lock_guard lock(m_mutex);
                // No page after a failed one is started; those already under way are dropped by the caller.
                if (result.failed())
                    m_failed = true;
                m_results[static_cast<std::size_t>(index)] = std::move(result);
            }
            m_finished.notify_all();
            if (afterPage)
                afterPage();
        }
    }

    // Whether a page is still to be taken.
    bool pagesLeft() {
        std::lock_guard lock(m_mutex);
        return !m_failed && !StopRequested(m_limits.stop) && m_next < m_pageCount;
    }

    // A helper thread's share: once it has a core, and only while pages are left, a render process of its
    // own.
    void help(RenderCores& cores, const DocumentFile& file, const QByteArray& nativePath,
              const QString& scratchFolder, Orientation orientation) {
        const CoreLease core(cores, m_limits.queueIndex, m_limits.stop, [this] { return !pagesLeft(); });
        if (!core || !pagesLeft())
            return;
        RenderProcessLease process(RenderProcessAddressSpace(m_limits));
        if (!process || process->open(file, nativePath, scratchFolder, orientation, m_limits).result.failed())
            return; // the caller's thread makes every page
        work(*process.get());
    }

    bool finished(int index) {
        std::lock_guard lock(m_mutex);
        return hasResult(index);
    }

    // Waits for page index to be finished and returns how it ended.
    PageResult waitFor(int index) {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return hasResult(index) || m_next <= index; });
        if (!hasResult(index))
            return {QStringLiteral("第 %1 页未开始渲染").arg(index + 1),
                    QStringLiteral("cannot render page: page %1 was never started").arg(index + 1),
                    RenderFailure::PageFailed};
        return *m_results[static_cast<std::size_t>(index)];
    }

    void stop() {
        std::lock_guard lock(m_mutex);
        m_failed = true;
    }

    // Places at or after first whose sheets were written: they follow a failed page and are not listed.
    QList<int> writtenFrom(int first) {
        std::lock_guard lock(m_mutex);
        QList<int> written;
        for (std::size_t i = static_cast<std::size_t>(first); i < m_results.size(); ++i)
            if (m_results[i] && !m_results[i]->failed())
                written << static_cast<int>(i);
        return written;
    }

private:
    bool hasResult(int index) const {
        return static_cast<std::size_t>(index) < m_results.size() &&
               m_results[static_cast<std::size_t>(index)].has_value();
    }

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::vector<std::optional<PageResult>> m_results; // per place taken, once finished
    const QList<int> m_pages;
    const QList<QSize> m_sheets;
    const int m_pageCount;
    int m_next = 0;
    bool m_failed = false;
    const RenderLimits& m_limits;
};

} // namespace

RenderOutcome RenderDocumentPages(const QString& documentPath, const QString& scratchFolder,
                                  QStringList& pageImages, Orientation orientation,
                                  const PageProgress& onPage, const RenderLimits& limits,
                                  const PagePlanner& planner) {
    return RenderDocumentPagesWith(documentPath, scratchFolder, pageImages, orientation, onPage,
                                   RenderMode::AllCores, limits, planner);
}

RenderOutcome RenderDocumentPagesWith(const QString& documentPath, const QString& scratchFolder,
                                      QStringList& pageImages, Orientation orientation,
                                      const PageProgress& onPage, RenderMode mode, const RenderLimits& limits,
                                      const PagePlanner& planner) {
    RenderOutcome outcome;
    const QByteArray nativePath = NativeFromPath(documentPath);
    // Opened once: both threads read this descriptor, so the file cannot change under one of them only.
    const DocumentFile file = OpenDocumentFile(nativePath);
    if (!file.fd.valid()) {
        ReportRenderFailure(file.logLine);
        outcome.failure = file.failure;
        outcome.reason = file.reason;
        return outcome;
    }
    // Without the batch's cores, the document has this process's own.
    std::optional<RenderCores> ownCores;
    RenderCores& cores =
        limits.cores ? *limits.cores : ownCores.emplace(mode == RenderMode::AllCores ? UsableCores() : 1);
    std::optional<CoreLease> ownCore;
    CoreLease& core =
        limits.heldCore ? *limits.heldCore : ownCore.emplace(cores, limits.queueIndex, limits.stop);
    if (!core) {
        outcome.failure = RenderFailure::Stopped;
        return outcome;
    }
    RenderProcessLease process(RenderProcessAddressSpace(limits));
    QList<QSizeF> pageSizes;
    if (!OpenInRenderProcess(process, file, nativePath, scratchFolder, orientation, limits, outcome,
                             planner.wantsPageSizes ? &pageSizes : nullptr))
        return outcome;

    QList<int> pages;
    QList<QSize> sheets;
    if (planner) {
        const PagePlan plan = planner.plan(outcome.pageCount, pageSizes);
        if (plan.refused()) {
            outcome.failure = RenderFailure::PagesNotInDocument;
            outcome.reason = plan.refusal;
            return outcome;
        }
        outcome.note = plan.note;
        pages = plan.pages;
        for (const PrintableArea& area : plan.areas)
            sheets << SheetPixelsForPaper(area.paper);
        // An imposed page is drawn in its cell's shape, at the sheet's density; one on no side printed is
        // not drawn.
        if (plan.imposed()) {
            QList<bool> printed(pages.size(), false);
            for (int side = 0; side < plan.sides.size(); ++side)
                for (const PlacedCell& cell : PlacedCells(plan, side)) {
                    if (cell.position < 0 || cell.position >= sheets.size())
                        continue;
                    printed[cell.position] = true;
                    if (!cell.rect.isNull())
                        sheets[cell.position] = SheetPixelsForPaper(cell.rect.size());
                }
            for (qsizetype position = 0; position < pages.size(); ++position)
                if (!printed[position])
                    pages[position] = -1;
        }
    } else {
        for (int i = 0; i < outcome.pageCount; ++i)
            pages << i;
        sheets = QList<QSize>(pages.size());
    }
    const int placeCount = int(std::min(pages.size(), sheets.size()));
    if (onPage)
        onPage(0, placeCount); // the count is known: the document is under way
    const SheetShape shape(scratchFolder, orientation);
    PageShare share(pages, sheets, limits);
    // One render process a core, and no more than there are pages: a short document starts no process it
    // cannot use. The helpers are joined on every way out, before share goes; their waits are all bounded.
    std::vector<std::jthread> helpers;
    const int threads = mode == RenderMode::AllCores ? std::min(placeCount, cores.count()) : 1;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back([&] { share.help(cores, file, nativePath, scratchFolder, orientation); });

    int listed = 0;
    int failedAt = -1;
    const auto listFinished = [&](bool wait) {
        while (failedAt < 0 && listed < placeCount) {
            if (!wait && !share.finished(listed))
                return;
            const PageResult result = share.waitFor(listed);
            if (StopRequested(limits.stop) && (result.failed() || !share.finished(listed))) {
                // Pages cut short by the stop are not failures of the document.
                outcome.failure = RenderFailure::Stopped;
                failedAt = listed;
                share.stop();
                return;
            }
            if (result.failed()) {
                ReportRenderFailure(result.logLine);
                outcome.failure = result.failure;
                outcome.reason = result.reason;
                outcome.mupdfError = result.mupdfError;
                failedAt = listed;
                share.stop();
                return;
            }
            pageImages.append(pages[listed] < 0 ? QString() : shape.pagePath(pages[listed]));
            outcome.pagesRendered = ++listed;
            if (onPage)
                onPage(outcome.pagesRendered, placeCount);
        }
    };
    share.work(*process.get(), [&] { listFinished(false); });
    core.release(); // no page is left for this thread: a later document may start on its core
    listFinished(true);
    helpers.clear();
    if (failedAt >= 0)
        for (const int place : share.writtenFrom(failedAt + 1))
            if (pages[place] >= 0)
                QFile::remove(shape.pagePath(pages[place]));
    return outcome;
}
