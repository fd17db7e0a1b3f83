// How close each quality's job comes to the document: every page of the job the program writes (to its PDF
// destination) drawn at 100 dpi against the document's page drawn as it prints, and the share of the page
// that differs visibly (a channel off by more than 64 of 255). Prints each document's worst page in both
// qualities and whether the fine job is at most the standard one there, and the fine job's size against
// the document's.
//
//   fine_check_bench [DOCUMENT...]   (default: the corpus and the fixtures of the fine mode)

#include "tests/print_support/pdf_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kDpi = 100;

struct Worst {
    int page = 0; // from 1; 0 when the job could not be made
    double share = 1;
};

// The job `tarnwick-print` writes for the document in this quality, in the folder.
QString writeJob(const QString& document, const char* quality, const QString& folder) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), folder);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                  {QStringLiteral("-P"), QStringLiteral("打印到PDF文件"), QStringLiteral("--quality"),
                   QString::fromLatin1(quality), QStringLiteral("--no-wait"), document});
    if (!program.waitForFinished(300'000) || program.exitCode() != 0)
        return {};
    return QDir(folder).filePath(QFileInfo(document).completeBaseName() + QStringLiteral(".pdf"));
}

Worst worstPage(const QString& document, const QString& job) {
    Worst worst;
    worst.share = 0;
    const int pages = int(InspectPdf(job, 0).size());
    if (pages == 0)
        return {0, 1};
    for (int i = 0; i < pages; ++i) {
        const double share = DifferingShareOfPage(document, i, job, kDpi);
        if (share >= worst.share)
            worst = {i + 1, share};
    }
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList documents = app.arguments().mid(1);
    if (documents.isEmpty()) {
        for (const QFileInfo& pdf :
             QDir(QStringLiteral(TARNWICK_CORPUS)).entryInfoList({QStringLiteral("*.pdf")}))
            documents << pdf.filePath();
        for (const char* fixture : {"fine-pages.pdf", "fine-pages.xps", "brushes.xps", "two-pages.xps",
                                    "optional-content.pdf", "annotations.pdf", "forms.pdf", "long-name.pdf"})
            documents << QStringLiteral(TARNWICK_FIXTURES "/") + QLatin1String(fixture);
    }
    std::printf("%-40s %14s %14s %8s %9s\n", "document", "standard worst", "fine worst",
                "fine<=", "fine job");
    bool allWithin = true;
    for (const QString& document : documents) {
        QTemporaryDir folder;
        const QString standardJob =
            writeJob(document, "standard", folder.filePath(QStringLiteral("standard")));
        const QString fineJob = writeJob(document, "fine", folder.filePath(QStringLiteral("fine")));
        const Worst standard = standardJob.isEmpty() ? Worst{} : worstPage(document, standardJob);
        const Worst fine = fineJob.isEmpty() ? Worst{} : worstPage(document, fineJob);
        const bool within = fine.page > 0 && fine.share <= standard.share;
        allWithin = allWithin && within;
        const double size =
            fineJob.isEmpty() ? 0 : double(QFileInfo(fineJob).size()) / QFileInfo(document).size();
        std::printf("%-40s p%-3d %7.3f %% p%-3d %7.3f %% %8s %8.2fx\n",
                    qPrintable(QFileInfo(document).fileName().left(40)), standard.page, standard.share * 100,
                    fine.page, fine.share * 100, within ? "yes" : "NO", size);
    }
    return allWithin ? 0 : 1;
}
