/*
 * Turns a list of page images into one PDF job document and submits it to a print destination once
 * per copy. The printable area is asked for first, so an unusable destination ends the work before
 * any document is made. The document lives in a temporary file that must outlast the copy loop,
 * which submits the same path each time. Trouble at any step is folded into one outcome that also
 * carries the accepted copies and the sheets left out.
 */
#include "page_printer.h"

#include "job_document.h"
#include "platform/file_names.h"
#include "platform/spooler.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const QString kJobTitle = QStringLiteral("Print Window");

// A job document file beside the sheets, removed when the document has been sent.
class JobFile {
public:
    explicit JobFile(const QString& folder) {
        // mkstemps replaces the six X characters in this buffer with a unique name and creates the
        // file. The 4 is the length of the ".pdf" suffix it must leave alone.
        QByteArray pattern = NativeFromPath(folder) + "/job-XXXXXX.pdf";
        const int fd = ::mkstemps(pattern.data(), 4);
        if (fd < 0) {
            m_error = errno;
            return;
        }
        ::close(fd);
        // Set only once the file exists, so after a failed creation the destructor has nothing to
        // unlink and path() stays empty, which is how the caller detects the failure.
        m_native = pattern;
        m_path = PathFromNative(pattern);
    }
    ~JobFile() {
        if (!m_native.isEmpty())
            ::unlink(m_native.constData());
    }
    // A copy would unlink the same file a second time, possibly while the other object still needs
    // it.
    JobFile(const JobFile&) = delete;
    JobFile& operator=(const JobFile&) = delete;

    const QString& path() const { return m_path; }
    int error() const { return m_error; }

private:
    QByteArray m_native;
    QString m_path;
    int m_error = 0;
};

// Positions count from 0 but people count pages from 1: positions 0 and 3 give "1、4".
QString pageList(const QList<int>& positions) {
    QStringList numbers;
    for (int position : positions)
        numbers << QString::number(position + 1);
    return numbers.join(QStringLiteral("、"));
}

OutcomeKind kindOf(SpoolFailure failure) {
    switch (failure) {
    case SpoolFailure::None:
        return OutcomeKind::Printed;
    case SpoolFailure::Refused:
        return OutcomeKind::PrinterRefused;
    case SpoolFailure::Unreachable:
        return OutcomeKind::PrinterUnreachable;
    case SpoolFailure::OutputNotWritable:
        return OutcomeKind::OutputNotWritable;
    case SpoolFailure::Stopped:
        return OutcomeKind::Stopped;
    case SpoolFailure::UnreadableDocument:
        break; // our own job document in the scratch folder
    }
    return OutcomeKind::PageFailed;
}

} // namespace

PagePrintOutcome PrintPageImages(const QStringList& pageImages, const PrintDestination& destination,
                                 int copies, Orientation orientation, const QString& documentName,
                                 const StopRequest* stop) {
    PagePrintOutcome outcome;
    if (pageImages.isEmpty() || copies < 1)
        return outcome;
    const bool landscape = orientation == Orientation::Landscape;
    // Changes only the failure fields, so missing pages already recorded stay in the returned
    // outcome.
    const auto fail = [&](OutcomeKind kind, QString detail, int copy = 0) {
        outcome.failure = kind;
        outcome.detail = std::move(detail);
        outcome.failedCopy = copy;
        return outcome;
    };

    Spooler spooler;
    SpoolResult unknown;
    const PrintableArea area = spooler.a4PrintableArea(destination, landscape, &unknown);
    if (unknown.failure != SpoolFailure::None)
        return fail(kindOf(unknown.failure), unknown.message, 1);

    JobFile jobFile(QFileInfo(pageImages.first()).path());
    if (jobFile.path().isEmpty())
        return fail(OutcomeKind::PageFailed,
                    QStringLiteral("无法创建打印文档：%1")
                        .arg(QString::fromLocal8Bit(std::strerror(jobFile.error()))));
    const JobDocumentResult document = WriteJobDocument(pageImages, area, jobFile.path());
    outcome.missingPages = document.unreadableSheets;
    if (!document.error.isEmpty())
        return fail(OutcomeKind::PageFailed, document.error);
    // A job with no page would only waste a sheet of paper on some printers.
    if (document.pagesWritten == 0)
        return fail(OutcomeKind::NoPrintablePage, QStringLiteral("没有可读取的页面图像"));
    // No return here: the readable sheets still print, and the failure tells of the gap.
    if (!outcome.missingPages.isEmpty()) {
        outcome.failure = OutcomeKind::PageFailed;
        outcome.detail = QStringLiteral("第 %1 张页面图像无法读取").arg(pageList(outcome.missingPages));
    }

    const KeepSending keepSending = [stop] { return !StopRequested(stop); };
    const PagePrintOutcome sent = SendCopies(copies, stop, [&](int) {
        return spooler.submitPdf(destination, kJobTitle, jobFile.path(), landscape, documentName,
                                 keepSending);
    });
    outcome.copiesAccepted = sent.copiesAccepted;
    // A failed copy replaces the missing-page report, while full success leaves it standing: with
    // one sheet unreadable and 3 of 3 copies accepted, the failure stays PageFailed and failedCopy
    // stays 0.
    if (sent.failure != OutcomeKind::Printed) {
        outcome.failure = sent.failure;
        outcome.detail = sent.detail;
        outcome.failedCopy = sent.failedCopy;
    }
    return outcome;
}

PagePrintOutcome SendCopies(int copies, const StopRequest* stop,
                            const std::function<SpoolResult(int copy)>& sendCopy) {
    PagePrintOutcome outcome;
    // If the second of 3 copies is refused, copiesAccepted is 1, failedCopy is 2 and the third is
    // never submitted.
    for (int copy = 1; copy <= copies; ++copy) {
        if (StopRequested(stop)) {
            outcome.failure = OutcomeKind::Stopped;
            outcome.failedCopy = copy;
            break;
        }
        const SpoolResult sent = sendCopy(copy);
        if (!sent.accepted) {
            outcome.failure = kindOf(sent.failure);
            outcome.detail = sent.message;
            outcome.failedCopy = copy;
            break;
        }
        ++outcome.copiesAccepted;
    }
    return outcome;
}
