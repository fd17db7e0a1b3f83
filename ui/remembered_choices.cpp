/*
 * Carries the window's choices to and from one INI file. Loading begins with a default
 * RememberedChoices and replaces a field only where the file holds something usable, so a missing
 * key costs that one choice and no other. Saving writes through the same key and word constants
 * that loading compares against, then asks QSettings whether the file was really written.
 */
#include "remembered_choices.h"

#include "settings_file.h"

#include <QSettings>

namespace {

// These names are the file's format: renaming one makes every value saved under the old name read
// as missing.
const QString kPrinterKey = QStringLiteral("Settings/Printer");
const QString kPdfDestinationKey = QStringLiteral("Settings/PrintToPdf");
const QString kQualityKey = QStringLiteral("Settings/Quality");
const QString kSidesKey = QStringLiteral("Settings/Sides");
const QString kColorKey = QStringLiteral("Settings/Color");
const QString kPagesKey = QStringLiteral("Settings/Pages");
const QString kPageSubsetKey = QStringLiteral("Settings/PageSubset");
const QString kReverseKey = QStringLiteral("Settings/Reverse");
const QString kPaperKey = QStringLiteral("Settings/Paper");
const QString kTrayKey = QStringLiteral("Settings/Tray");
const QString kNumberUpKey = QStringLiteral("Settings/NumberUp");
const QString kCellOrderKey = QStringLiteral("Settings/CellOrder");
const QString kBorderKey = QStringLiteral("Settings/Border");
const QString kBookletKey = QStringLiteral("Settings/Booklet");
const QString kDown = QStringLiteral("down");
const QString kOdd = QStringLiteral("odd");
const QString kEven = QStringLiteral("even");

// Loading compares with kFine alone, so "standard", a missing key and an unknown word all give
// PrintQuality::Standard.
const QString kFine = QStringLiteral("fine");
const QString kStandard = QStringLiteral("standard");

// The path is looked up on each call, and that lookup may move an earlier settings file into
// place, so even a load can change the disk. QSettings cannot be copied; the return works because
// the object is built directly in the caller.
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
    // A missing key arrives here as empty text; whatever the keyword lookup does not recognise
    // falls back to QueueDefault, as it does for colour below.
    choices.sides =
        SidesFromKeyword(settings.value(kSidesKey).toString().toUtf8()).value_or(Sides::QueueDefault);
    choices.color =
        ColorModeFromKeyword(settings.value(kColorKey).toString().toUtf8()).value_or(ColorMode::QueueDefault);
    // Pages typed wrong (the file edited by hand) are not taken.
    if (const QString pages = settings.value(kPagesKey).toString(); ParsePageRanges(pages))
        choices.pages.ranges = pages;
    const QString subset = settings.value(kPageSubsetKey).toString();
    choices.pages.subset = subset == kOdd    ? PageSubset::Odd
                           : subset == kEven ? PageSubset::Even
                                             : PageSubset::All;
    choices.pages.reverse = settings.value(kReverseKey).toBool();
    // One key holds either the by-page-size word or a paper's name, so the word is tested first;
    // otherwise it would be taken for the name of a paper.
    if (const QByteArray paper = settings.value(kPaperKey).toString().toUtf8(); paper == kPaperByPageSizeName)
        choices.paper = PaperChoice::byPageSize();
    else if (!paper.isEmpty())
        choices.paper = PaperChoice::named(paper);
    choices.tray = settings.value(kTrayKey).toString().toUtf8();
    // A missing key reads as 1 and text that is no number as 0; IsNumberUpChoice then decides
    // whether the default gives way.
    if (const int numberUp = settings.value(kNumberUpKey, 1).toInt(); IsNumberUpChoice(numberUp))
        choices.imposing.numberUp = numberUp;
    choices.imposing.order = settings.value(kCellOrderKey).toString() == kDown ? CellOrder::DownThenAcross
                                                                               : CellOrder::AcrossThenDown;
    choices.imposing.border = settings.value(kBorderKey).toBool();
    choices.imposing.booklet = settings.value(kBookletKey).toBool();
    return choices;
}

bool SaveRememberedChoices(const RememberedChoices& choices) {
    QSettings settings = openSettings();
    // Both keys are written together because loading looks at the PDF flag first. After a PDF
    // batch, choosing a queue must store false as well as the queue's name, or the next load would
    // still pick the PDF folder. With no destination, both keys keep what they held.
    if (choices.destination) {
        settings.setValue(kPdfDestinationKey, choices.destination->isPdfFolder());
        settings.setValue(kPrinterKey, choices.destination->queue);
    }
    settings.setValue(kQualityKey, choices.quality == PrintQuality::Fine ? kFine : kStandard);
    // QueueDefault is not written, so a keyword saved earlier stays in the file and is loaded
    // again; colour follows the same rule.
    if (choices.sides != Sides::QueueDefault)
        settings.setValue(kSidesKey, QString::fromUtf8(SidesKeyword(choices.sides)));
    if (choices.color != ColorMode::QueueDefault)
        settings.setValue(kColorKey, QString::fromUtf8(ColorModeKeyword(choices.color)));
    settings.setValue(kPagesKey, choices.pages.ranges);
    // All has no word of its own: what is stored for it matches neither "odd" nor "even", and
    // loading ends at All.
    settings.setValue(kPageSubsetKey, choices.pages.subset == PageSubset::Odd    ? kOdd
                                      : choices.pages.subset == PageSubset::Even ? kEven
                                                                                 : QString());
    settings.setValue(kReverseKey, choices.pages.reverse);
    settings.setValue(kPaperKey, choices.paper.kind == PaperChoice::Kind::ByPageSize
                                     ? QString::fromLatin1(kPaperByPageSizeName)
                                     : QString::fromUtf8(choices.paper.media));
    settings.setValue(kTrayKey, QString::fromUtf8(choices.tray));
    settings.setValue(kNumberUpKey, choices.imposing.numberUp);
    settings.setValue(kCellOrderKey, choices.imposing.order == CellOrder::DownThenAcross ? kDown : QString());
    settings.setValue(kBorderKey, choices.imposing.border);
    settings.setValue(kBookletKey, choices.imposing.booklet);
    // setValue only changes the values in memory. The write happens in sync, so the status is read
    // after it; read earlier, it would miss a file that cannot be written.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
