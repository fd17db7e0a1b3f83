// How close each quality's job comes to the document: every page of the job the program writes (to its PDF
// destination) drawn at 100 dpi against the document's page drawn as it prints, and the share of the page
// that differs visibly (a channel off by more than 64 of 255), the original drawn where the job put the
// page. Prints each document's worst page in both qualities, whether the fine job's share is at most the
// standard one's on every page, the fine job's size against the document's, and the worst fine page.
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

// Each page's differing share, in page order; empty when the job could not be made or read.
QList<double> pageShares(const QString& document, const QString& job) {
    QList<double> shares;
    if (job.isEmpty())
        return shares;
    const int pages = int(InspectPdf(job, 0).size());
    for (int i = 0; i < pages; ++i)
        shares << DifferingShareOfPage(document, i, job, kDpi);
    return shares;
}

Worst worstOf(const QList<double>& shares) {
    if (shares.isEmpty())
        return {};
    Worst worst{1, shares[0]};
    for (int i = 1; i < shares.size(); ++i)
        if (shares[i] > worst.share)
            worst = {i + 1, shares[i]};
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
        for (const char* fixture :
             {"fine-pages.pdf", "fine-pages.xps", "brushes.xps", "translucent-gradient.xps", "two-pages.xps",
              "group-gradient.pdf", "optional-content.pdf", "annotations.pdf", "forms.pdf", "long-name.pdf"})
            documents << QStringLiteral(TARNWICK_FIXTURES "/") + QLatin1String(fixture);
    }
    std::printf("%-40s %14s %14s %8s %9s\n", "document", "standard worst", "fine worst",
                "fine<=", "fine job");
    bool allWithin = true;
    QString worstDocument;
    Worst worstFine{0, -1};
    for (const QString& document : documents) {
        QTemporaryDir folder;
        const QList<double> standardShares =
            pageShares(document, writeJob(document, "standard", folder.filePath(QStringLiteral("standard"))));
        const QString fineJob = writeJob(document, "fine", folder.filePath(QStringLiteral("fine")));
        const QList<double> fineShares = pageShares(document, fineJob);
        // At most the standard job's share on every page, not only on the worst.
        bool within = !fineShares.isEmpty() && fineShares.size() == standardShares.size();
        for (int i = 0; within && i < fineShares.size(); ++i)
            within = fineShares[i] <= standardShares[i];
        allWithin = allWithin && within;
        const Worst standard = worstOf(standardShares), fine = worstOf(fineShares);
        if (fine.page > 0 && fine.share > worstFine.share) {
            worstFine = fine;
            worstDocument = QFileInfo(document).fileName();
        }
        const double size =
            fineJob.isEmpty() ? 0 : double(QFileInfo(fineJob).size()) / QFileInfo(document).size();
        std::printf("%-40s p%-3d %7.3f %% p%-3d %7.3f %% %8s %8.2fx\n",
                    qPrintable(QFileInfo(document).fileName().left(40)), standard.page, standard.share * 100,
                    fine.page, fine.share * 100, within ? "yes" : "NO", size);
    }
    if (worstFine.page > 0)
        std::printf("worst fine page: %s p%d, %.3f %%\n", qPrintable(worstDocument), worstFine.page,
                    worstFine.share * 100);
    std::printf("fine at most standard on every page: %s\n", allWithin ? "yes" : "NO");
    return allWithin ? 0 : 1;
}
