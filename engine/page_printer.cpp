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
        QByteArray pattern = NativeFromPath(folder) + "/job-XXXXXX.pdf";
        const int fd = ::mkstemps(pattern.data(), 4);
        if (fd < 0) {
            m_error = errno;
            return;
        }
        ::close(fd);
        m_native = pattern;
        m_path = PathFromNative(pattern);
    }
    ~JobFile() {
        if (!m_native.isEmpty())
            ::unlink(m_native.constData());
    }
    JobFile(const JobFile&) = delete;
    JobFile& operator=(const JobFile&) = delete;

    const QString& path() const { return m_path; }
    int error() const { return m_error; }

private:
    QByteArray m_native;
    QString m_path;
    int m_error = 0;
};

QString pageList(const QList<int>& positions) {
    QStringList numbers;
    for (int position : positions)
        numbers << QString::number(position + 1);
    return numbers.join(QStringLiteral("、"));
}

} // namespace

PagePrintOutcome PrintPageImages(const QStringList& pageImages, const QString& printerName, int copies,
                                 int landscape, const QString& documentName) {
    PagePrintOutcome outcome;
    if (pageImages.isEmpty() || copies < 1)
        return outcome;

    Spooler spooler;
    QString areaError;
    const PrintableArea area = spooler.a4PrintableArea(printerName, landscape != 0, &areaError);
    if (!areaError.isEmpty()) {
        outcome.error = areaError;
        return outcome;
    }

    JobFile jobFile(QFileInfo(pageImages.first()).path());
    if (jobFile.path().isEmpty()) {
        outcome.error = QStringLiteral("无法创建打印文档：%1")
                            .arg(QString::fromLocal8Bit(std::strerror(jobFile.error())));
        return outcome;
    }
    const JobDocumentResult document = WriteJobDocument(pageImages, area, jobFile.path());
    outcome.missingPages = document.unreadableSheets;
    if (!document.error.isEmpty()) {
        outcome.error = document.error;
        return outcome;
    }
    if (document.pagesWritten == 0) {
        // A job with no page would only waste a sheet of paper on some printers.
        outcome.error = QStringLiteral("没有可读取的页面图像");
        return outcome;
    }

    QStringList problems;
    if (!outcome.missingPages.isEmpty())
        problems << QStringLiteral("第 %1 张页面图像无法读取").arg(pageList(outcome.missingPages));
    for (int copy = 1; copy <= copies; ++copy) {
        const SpoolResult sent =
            spooler.submitPdf(printerName, kJobTitle, jobFile.path(), landscape != 0, documentName);
        if (!sent.accepted) {
            problems << QStringLiteral("打印系统拒绝了第 %1 份（共 %2 份）：%3")
                            .arg(copy)
                            .arg(copies)
                            .arg(sent.message);
            break;
        }
        ++outcome.copiesAccepted;
    }
    outcome.error = problems.join(QStringLiteral("；"));
    return outcome;
}
