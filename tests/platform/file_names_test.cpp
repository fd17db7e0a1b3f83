#include "platform/file_names.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

TEST(FileNames, PathFromFileUrlKeepsTheBytesOfTheName) {
    const struct Case {
        const char* uri; // as a file manager puts it in text/uri-list
        QByteArray path; // the bytes of the path, empty for "not a local file"
    } cases[] = {
        {"file:///tmp/odd%FF.pdf", "/tmp/odd\xff.pdf"},
        {"file:///tmp/%E6%96%87%E6%A1%A3/a%20b%23c.pdf", "/tmp/\xe6\x96\x87\xe6\xa1\xa3/a b#c.pdf"},
        {"file://localhost/tmp/100%25.xps", "/tmp/100%.xps"},
        {"file:///tmp/%C3%28half.pdf", "/tmp/\xc3(half.pdf"},
        {"https://example.com/remote.pdf", ""},
    };
    for (const Case& c : cases) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            // Dropped URLs reach the window through the drag's mime data.
            QMimeData mime;
            mime.setData(QStringLiteral("text/uri-list"), QByteArray(c.uri) + "\r\n");
            ASSERT_EQ(mime.urls().size(), 1) << c.uri;
            EXPECT_EQ(NativeFromPath(PathFromFileUrl(mime.urls().first())), c.path) << c.uri;
        }();
    }
    const QString chinese = QStringLiteral("/文档/报告 1.pdf");
    EXPECT_EQ(PathFromFileUrl(QUrl::fromLocalFile(chinese)), chinese);
}
