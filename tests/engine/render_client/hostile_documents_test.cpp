#include "engine/common/render_cores.h"
#include "engine/render/page_renderer.h"
#include "engine/render_client/page_rasteriser.h"
#include "platform/file_names.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

const char* KindName(RenderFailure kind) {
    switch (kind) {
    case RenderFailure::None:
        return "None";
    case RenderFailure::CannotOpen:
        return "CannotOpen";
    case RenderFailure::NotRegularFile:
        return "NotRegularFile";
    case RenderFailure::NoPages:
        return "NoPages";
    case RenderFailure::PageFailed:
        return "PageFailed";
    case RenderFailure::PageTimedOut:
        return "PageTimedOut";
    case RenderFailure::PagesNotInDocument:
        return "PagesNotInDocument";
    case RenderFailure::Stopped:
        return "Stopped";
    case RenderFailure::JobDocumentFailed:
        return "JobDocumentFailed";
    case RenderFailure::PasswordMissing:
        return "PasswordMissing";
    case RenderFailure::PasswordWrong:
        return "PasswordWrong";
    }
    return "?";
}

struct Rendered {
    RenderOutcome outcome;
    QStringList pages;
    std::string errors;
};

Rendered Render(const QString& document, const QString& folder, const RenderLimits& limits = {},
                RenderMode mode = RenderMode::AllCores) {
    Rendered r;
    testing::internal::CaptureStderr();
    r.outcome = RenderDocumentPagesWith(document, folder, r.pages, Orientation::Portrait, {}, mode, limits);
    r.errors = testing::internal::GetCapturedStderr();
    return r;
}

QString Hostile(const char* name) {
    return FixturePath(QStringLiteral("hostile/") + QLatin1String(name));
}

// Every hostile document fails alone with its kind and a reason; none takes the process down or stalls it.
TEST(HostileDocuments, EachFailsWithItsKindAndAReason) {
    QTemporaryDir scratch, odd;
    const QString fifo = odd.filePath("pipe.pdf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeros = odd.filePath("zeros.pdf");
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zeros).constData()), 0);
    ASSERT_TRUE(QDir(odd.path()).mkdir("folder.xps"));
    const QString socketPath = odd.filePath("socket.pdf");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", QFile::encodeName(socketPath).constData());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        QString document;
        RenderFailure kind;
        int pageCount; // as the outcome gives it: 0 for a count refused as past belief
        int pagesRendered;
        QRgb centre = 0; // the middle of the sheet of a page drawn in full, 0 when not looked at
    };
    const Case cases[] = {
        {Hostile("count-2147483647.pdf"), RenderFailure::CannotOpen, 0, 0},
        {Hostile("count-100000000.pdf"), RenderFailure::CannotOpen, 0, 0},
        {Hostile("count-99999.pdf"), RenderFailure::PageFailed, 99999, 1}, // believable, but no page 2
        {Hostile("negative-size.pdf"), RenderFailure::None, 1, 1},         // a box given corner to corner
        {Hostile("zero-size.pdf"), RenderFailure::None, 1, 1},             // MuPDF puts a default box in

        {Hostile("huge-size.pdf"), RenderFailure::PageFailed, 1, 0},
        {Hostile("negative-size.xps"), RenderFailure::PageFailed, 1, 0},
        {Hostile("zero-size.xps"), RenderFailure::PageFailed, 1, 0},
        {Hostile("nan-size.xps"), RenderFailure::PageFailed, 1, 0},
        {Hostile("huge-size.xps"), RenderFailure::None, 1, 1},                  // MuPDF reads no number in it
        {Hostile("huge-transform.xps"), RenderFailure::None, 1, 1, 0xff0000ff}, // the square covers the page
        {Hostile("damaged-image.pdf"), RenderFailure::PageFailed, 1, 0},        // MuPDF would draw on without
        {Hostile("huge-stroke.xps"), RenderFailure::None, 1, 1, 0xff000000},    // so does the stroke
        {fifo, RenderFailure::NotRegularFile, 0, 0},
        {zeros, RenderFailure::NotRegularFile, 0, 0},
        {odd.filePath("folder.xps"), RenderFailure::NotRegularFile, 0, 0},
        {socketPath, RenderFailure::NotRegularFile, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        const Rendered r = Render(c.document, scratch.path());
        EXPECT_STREQ(KindName(r.outcome.failure), KindName(c.kind)) << r.errors;
        EXPECT_EQ(r.outcome.pageCount, c.pageCount);
        EXPECT_EQ(r.outcome.pagesRendered, c.pagesRendered);
        EXPECT_EQ(r.pages.size(), c.pagesRendered);
        EXPECT_EQ(r.outcome.reason.isEmpty(), c.kind == RenderFailure::None)
            << r.outcome.reason.toStdString();
        // Each row reports on its own: a missing page fails this row and the table goes on.
        if (c.centre) {
            EXPECT_EQ(r.pages.size(), 1);
            if (r.pages.size() == 1) {
                EXPECT_EQ(QImage(r.pages[0]).pixel(1050, 1485), c.centre);
            }
        }
        for (const QString& page : r.pages)
            QFile::remove(page);
    }
    ::close(listening);
}

// A page that takes minutes to draw, one quick operation at a time, is cut short mid-page: by its time
// bound, or by a stop request made while it is drawn.
TEST(HostileDocuments, SlowPageIsCutShortByItsTimeBoundOrAStop) {
    QTemporaryDir scratch;
    for (const RenderMode mode : {RenderMode::OneThread, RenderMode::AllCores}) {
        SCOPED_TRACE(mode == RenderMode::OneThread ? "one thread" : "all cores");
        const Rendered timedOut =
            Render(Hostile("slow-page.pdf"), scratch.path(), {nullptr, std::chrono::milliseconds(300)}, mode);
        EXPECT_STREQ(KindName(timedOut.outcome.failure), "PageTimedOut");
        EXPECT_EQ(timedOut.outcome.pagesRendered, 0);
        EXPECT_FALSE(timedOut.outcome.reason.isEmpty());

        StopRequest stop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.request();
        });
        const auto start = std::chrono::steady_clock::now();
        const Rendered stopped =
            Render(Hostile("slow-page.pdf"), scratch.path(), {&stop, std::chrono::minutes(10)}, mode);
        const auto took = std::chrono::steady_clock::now() - start;
        stopper.join();
        EXPECT_STREQ(KindName(stopped.outcome.failure), "Stopped");
        EXPECT_TRUE(stopped.pages.isEmpty());
        // The page alone takes minutes; this bound only tells a cut page from a finished one.
        EXPECT_LT(took, std::chrono::seconds(20));
    }
    EXPECT_TRUE(QDir(scratch.path()).isEmpty());
}

QRgb Centre(const QString& sheet) {
    return QImage(sheet).pixel(1050, 1485);
}

// A file cut short in place while it renders fails: the pages MuPDF can no longer read are errors, never
// blank sheets. With one thread the cut falls exactly after page 1; with two, the other thread may have
// finished a few pages before it.
TEST(ChangingDocuments, FileTruncatedWhileItRendersFails) {
    for (const RenderMode mode : {RenderMode::OneThread, RenderMode::AllCores}) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(mode == RenderMode::OneThread ? "one thread" : "all cores");
            QTemporaryDir scratch;
            const QString document = scratch.filePath("changing.pdf");
            ASSERT_TRUE(QFile::copy(Hostile("streams-last.pdf"), document));
            // Cut inside the drawing of page 5: its page object and those of the later pages still load.
            QFile original(document);
            ASSERT_TRUE(original.open(QIODevice::ReadOnly));
            const qsizetype cut = original.readAll().indexOf("(Page 5)");
            ASSERT_GT(cut, 0);
            Rendered r;
            // Two cores: with one a page, every page would be drawn before the first is listed and the file
            // cut.
            RenderCores cores(2);
            RenderLimits limits;
            limits.cores = &cores;
            testing::internal::CaptureStderr();
            r.outcome = RenderDocumentPagesWith(
                document, scratch.path(), r.pages, Orientation::Portrait,
                [&](int done, int) {
                    if (done == 1) {
                        EXPECT_EQ(::truncate(QFile::encodeName(document).constData(), cut), 0);
                    }
                },
                mode, limits);
            r.errors = testing::internal::GetCapturedStderr();
            EXPECT_STREQ(KindName(r.outcome.failure), "PageFailed") << r.errors;
            EXPECT_GE(r.outcome.pagesRendered, 1);
            if (mode == RenderMode::OneThread) {
                EXPECT_LE(r.outcome.pagesRendered, 4) << "a page drawn from a cut stream was passed on";
            } else {
                EXPECT_LT(r.outcome.pagesRendered, 12);
            }
        }();
    }
}

// Every try renders one version or the other whole, never a mix, however the rename falls.
TEST(ChangingDocuments, FileRenamedOverWhileItRendersGivesOneVersion) {
    QTemporaryDir scratch;
    const QString document = scratch.filePath("document.pdf");
    const QString replacement = scratch.filePath("replacement.pdf");
    std::set<QRgb> versionsSeen;
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        QFile::remove(document);
        ASSERT_TRUE(QFile::copy(Hostile("black-pages.pdf"), document));
        QFile::remove(replacement);
        ASSERT_TRUE(QFile::copy(Hostile("grey-pages.pdf"), replacement));
        QStringList pages;
        std::thread renamer([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(attempt * 400));
            ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(document).constData());
        });
        const RenderOutcome outcome =
            RenderDocumentPages(document, scratch.path(), pages, Orientation::Portrait);
        renamer.join();
        ASSERT_EQ(outcome.failure, RenderFailure::None);
        ASSERT_EQ(pages.size(), 4);
        const QRgb first = Centre(pages[0]);
        for (const QString& page : pages)
            EXPECT_EQ(Centre(page), first) << page.toStdString();
        versionsSeen.insert(first);
        for (const QString& page : pages)
            QFile::remove(page);
    }
    EXPECT_FALSE(versionsSeen.empty());
}

} // namespace
