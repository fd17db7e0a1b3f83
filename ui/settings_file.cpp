#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kFolder = QStringLiteral("tarnwick");
const QString kFile = QStringLiteral("tarnwick.conf");
// Earlier versions kept their settings under the organisation's name and the window's title.
const QString kEarlierFolder = QStringLiteral("应用程序向导生成的本地应用程序");
const QString kEarlierFile = QStringLiteral("Tarnwick.conf");

} // namespace

QString SettingsFilePath() {
    const QDir configuration(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QString path = configuration.filePath(kFolder + u'/' + kFile);
    const QString earlier = configuration.filePath(kEarlierFolder + u'/' + kEarlierFile);
    // A file at the new place is the newer one: the earlier file is then left alone.
    if (QFileInfo::exists(path) || !QFileInfo(earlier).isFile())
        return path;
    if (!configuration.mkpath(kFolder) || !QFile::rename(earlier, path))
        return earlier;
    // The folder held nothing else of ours; anything else in it keeps it.
    configuration.rmdir(kEarlierFolder);
    return path;
}
