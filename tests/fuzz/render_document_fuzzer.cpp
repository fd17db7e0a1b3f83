// libFuzzer target: one document, as bytes, through the rasteriser to sheet files. Every input must end
// with an outcome (pages, or a failure with its kind and reason) in bounded time, without a memory or
// undefined-behaviour report. Built and run by scripts/fuzz.sh, apart from the normal build.

#include "engine/common/render_cores.h"
#include "engine/render_client/page_rasteriser.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Files live in memory-backed storage when there is some: the target writes one document and its sheets
// per input.
QString WorkFolder() {
    static const QString folder = [] {
        const QByteArray base = QFile::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        QByteArray pattern = base + "/tarnwick-fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return QString::fromLocal8Bit(pattern);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString folder = WorkFolder();
    // A ZIP package is tried as XPS, anything else as PDF: the name's extension picks MuPDF's handler.
    const bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const QString document = folder + (zip ? "/input.xps" : "/input.pdf");
    {
        QFile file(document);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QStringList pages;
    // A short bound keeps pathological pages from eating the run; they fail as timed out. Two cores share
    // the pages, as on the smallest machine.
    static RenderCores cores(2);
    RenderLimits limits{nullptr, std::chrono::milliseconds(1000)};
    limits.cores = &cores;
    const RenderOutcome outcome = RenderDocumentPagesWith(
        document, folder + "/", pages, Orientation::Portrait, {}, RenderMode::AllCores, limits);
    // An outcome that contradicts itself is a finding too.
    const bool consistent = (outcome.failure == RenderFailure::None) == outcome.reason.isEmpty() ||
                            outcome.failure == RenderFailure::NoPages;
    if (!consistent || pages.size() != outcome.pagesRendered || outcome.pagesRendered > outcome.pageCount) {
        std::fprintf(stderr, "inconsistent outcome: kind %d, %d of %d pages, %lld sheets, error \"%s\"\n",
                     static_cast<int>(outcome.failure), outcome.pagesRendered, outcome.pageCount,
                     static_cast<long long>(pages.size()), outcome.reason.toUtf8().constData());
        std::abort();
    }
    for (const QString& page : pages)
        QFile::remove(page);
    return 0;
}
