#include "remembered_choices.h"

#include "settings_file.h"

#include <QSettings>

namespace {

const QString kPrinterKey = QStringLiteral("Settings/Printer");
const QString kPdfDestinationKey = QStringLiteral("Settings/PrintToPdf");
const QString kQualityKey = QStringLiteral("Settings/Quality");
const QString kSidesKey = QStringLiteral("Settings/Sides");
const QString kColorKey = QStringLiteral("Settings/Color");

const QString kFine = QStringLiteral("fine");
const QString kStandard = QStringLiteral("standard");

QSettings openSettings() {
    return QSettings(SettingsFilePath(), QSettings::IniFormat);
}

} // namespace

RememberedChoices LoadRememberedChoices() {
    const QSettings settings = openSettings();
    RememberedChoices choices;
    // A damaged file reads as whatever of it parses; a value we do not know reads as nothing remembered.
    if (settings.value(kPdfDestinationKey).toBool())
        choices.destination = PrintDestination::PdfFolder();
    else if (const QString printer = settings.value(kPrinterKey).toString(); !printer.isEmpty())
        choices.destination = PrintDestination::Queue(printer);
    choices.quality =
        settings.value(kQualityKey).toString() == kFine ? PrintQuality::Fine : PrintQuality::Standard;
    choices.sides =
        SidesFromKeyword(settings.value(kSidesKey).toString().toUtf8()).value_or(Sides::QueueDefault);
    choices.color =
        ColorModeFromKeyword(settings.value(kColorKey).toString().toUtf8()).value_or(ColorMode::QueueDefault);
    return choices;
}

bool SaveRememberedChoices(const RememberedChoices& choices) {
    QSettings settings = openSettings();
    if (choices.destination) {
        settings.setValue(kPdfDestinationKey, choices.destination->isPdfFolder());
        settings.setValue(kPrinterKey, choices.destination->queue);
    }
    settings.setValue(kQualityKey, choices.quality == PrintQuality::Fine ? kFine : kStandard);
    if (choices.sides != Sides::QueueDefault)
        settings.setValue(kSidesKey, QString::fromUtf8(SidesKeyword(choices.sides)));
    if (choices.color != ColorMode::QueueDefault)
        settings.setValue(kColorKey, QString::fromUtf8(ColorModeKeyword(choices.color)));
    settings.sync();
    return settings.status() == QSettings::NoError;
}
