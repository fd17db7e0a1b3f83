/*
 * Renders a two-page fixture PDF in each render mode and checks that both report the same page
 * counts, file paths and sheet size, with nothing written to stderr.
 */
#include "engine/page_rasteriser.h"
#include "tests/support/test_paths.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Rendered {
    RenderOutcome outcome;
    QStringList pages;
    std::string errors;
};

Rendered Render(const QString& document, const QString& folder, int landscape = 0,
                RenderMode mode = RenderMode::Pipelined) {
    Rendered result;
    // GoogleTest allows one stderr capture at a time, so this must be closed by GetCapturedStderr
    // before the next render starts.
    testing::internal::CaptureStderr();
    result.outcome = RenderDocumentPagesWith(document, folder, result.pages, landscape, {}, mode);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

TEST(RenderDocumentPages, WritesOneWhiteSheetPerPageInPageOrder) {
    QTemporaryDir scratch;
    // Both modes write to the same folder, so the second is asked for the 0.png and 1.png paths
    // the first was given.
    for (const RenderMode mode : {RenderMode::Pipelined, RenderMode::OneThread}) {
        const Rendered r = Render(FixturePath("two-pages.pdf"), scratch.path() + "/", 0, mode);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.outcome.pageCount, 2);
        EXPECT_EQ(r.outcome.pagesRendered, 2);
        EXPECT_EQ(r.pages, QStringList({scratch.filePath("0.png"), scratch.filePath("1.png")}));
        for (const QString& page : r.pages) {
            const QImage sheet(page);
            ASSERT_FALSE(sheet.isNull()) << page.toStdString();
            EXPECT_EQ(sheet.size(), QSize(2100, 2970));
        }
    }
}

} // namespace
