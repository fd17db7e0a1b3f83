#include "tests/support/scoped_env.h"
#include "ui/remembered_choices.h"
#include "ui/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kEarlierFolder = QStringLiteral("应用程序向导生成的本地应用程序");

void Write(const QString& path, const QByteArray& contents) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

} // namespace

// The choices an earlier version remembered under the organisation's name are read once, from the file moved
// to the program's own folder; the emptied old folder goes, and a newer file at the new place wins.
TEST(SettingsFile, EarlierFileIsMovedUnderTheProgramsOwnName) {
    QTemporaryDir configuration;
    ASSERT_TRUE(configuration.isValid());
    const ScopedEnv home("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
    const QDir root(configuration.path());
    const QString earlier = root.filePath(kEarlierFolder + QStringLiteral("/Tarnwick.conf"));
    const QString moved = root.filePath(QStringLiteral("tarnwick/tarnwick.conf"));
    Write(earlier, "[Settings]\nPrinter=Office\nPrintToPdf=false\nQuality=fine\nSides=two-sided-long-edge\n");

    EXPECT_EQ(SettingsFilePath(), moved);
    const RememberedChoices choices = LoadRememberedChoices();
    ASSERT_TRUE(choices.destination);
    EXPECT_EQ(choices.destination->queue, QStringLiteral("Office"));
    EXPECT_EQ(choices.quality, PrintQuality::Fine);
    EXPECT_EQ(choices.sides, Sides::TwoSidedLongEdge);
    EXPECT_TRUE(QFileInfo(moved).isFile());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(kEarlierFolder)));

    // Saved later, the choices land in the new file; an earlier file that turns up again is left alone.
    RememberedChoices standard;
    standard.destination = PrintDestination::Queue(QStringLiteral("Hall"));
    ASSERT_TRUE(SaveRememberedChoices(standard));
    Write(earlier, "[Settings]\nPrinter=Office\n");
    EXPECT_EQ(LoadRememberedChoices().destination->queue, QStringLiteral("Hall"));
    EXPECT_EQ(LoadRememberedChoices().quality, PrintQuality::Standard);
    EXPECT_TRUE(QFileInfo(earlier).isFile());
}

// An earlier file that cannot be moved (the new folder's place is taken) stays in use where it is.
TEST(SettingsFile, EarlierFileThatCannotBeMovedIsStillRead) {
    QTemporaryDir configuration;
    ASSERT_TRUE(configuration.isValid());
    const ScopedEnv home("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
    const QDir root(configuration.path());
    const QString earlier = root.filePath(kEarlierFolder + QStringLiteral("/Tarnwick.conf"));
    Write(earlier, "[Settings]\nPrinter=Office\n");
    Write(root.filePath(QStringLiteral("tarnwick")), "a file where the folder would be");

    EXPECT_EQ(SettingsFilePath(), earlier);
    ASSERT_TRUE(LoadRememberedChoices().destination);
    EXPECT_EQ(LoadRememberedChoices().destination->queue, QStringLiteral("Office"));
}
