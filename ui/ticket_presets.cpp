/*
 * Stores print tickets under names the user picks in the INI settings file, and reads them back. A
 * preset is a subgroup of one common group, keyed by its percent-encoded name, so listing, loading
 * and saving depend on the same encoding. Loading replaces most unusable values with defaults, but
 * page text that does not parse rejects the whole preset. The key names and value words must stay
 * the same in the load and save code.
 */
#include "ui/ticket_presets.h"

#include "engine/batch/batch.h"
#include "ui/settings_file.h"

#include <QSettings>
#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("Presets");

// QSettings cannot be copied; returning the temporary directly constructs it in the caller's
// variable.
QSettings openSettings() {
    return QSettings(SettingsFilePath(), QSettings::IniFormat);
}

// A name as a settings key: '/' and '\\' would make groups of it.
QString keyOf(const QString& name) {
    // "a/b" becomes "a%2Fb", one group instead of two nested ones. The encoded text is plain
    // ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(name.toUtf8().toPercentEncoding());
}

} // namespace

QStringList TicketPresetNames() {
    QSettings settings = openSettings();
    settings.beginGroup(kGroup);
    QStringList names;
    for (const QString& key : settings.childGroups())
        names << QString::fromUtf8(QByteArray::fromPercentEncoding(key.toLatin1()));
    // Sorted by character code, not by the user's locale.
    names.sort();
    return names;
}

std::optional<PrintTicket> LoadTicketPreset(const QString& name) {
    QSettings settings = openSettings();
    settings.beginGroup(kGroup + u'/' + keyOf(name));
    // A group that was never saved has no keys; without this check it would load as a ticket made
    // of defaults.
    if (settings.childKeys().isEmpty())
        return std::nullopt;
    PrintTicket ticket;
    const std::optional<PageSelection> pages =
        ParsePageSelection(settings.value(QStringLiteral("pages")).toString());
    if (!pages)
        return std::nullopt;
    ticket.pages = *pages;
    // Text that is not a number reads as 0, and the clamp then brings it into range.
    ticket.copies = std::clamp(settings.value(QStringLiteral("copies"), 1).toInt(), kMinCopies, kMaxCopies);
    const QByteArray paper = settings.value(QStringLiteral("paper")).toString().toUtf8();
    // The by-page-size word shares this key with media names, so it is tested first. An empty
    // value keeps the new ticket's own paper.
    if (paper == kPaperByPageSizeName)
        ticket.paper = PaperChoice::byPageSize();
    else if (!paper.isEmpty())
        ticket.paper = PaperChoice::named(paper);
    ticket.tray = settings.value(QStringLiteral("tray")).toString().toUtf8();
    // A missing or unknown keyword leaves the choice to the queue.
    ticket.options.sides = SidesFromKeyword(settings.value(QStringLiteral("sides")).toString().toUtf8())
                               .value_or(Sides::QueueDefault);
    ticket.options.color = ColorModeFromKeyword(settings.value(QStringLiteral("color")).toString().toUtf8())
                               .value_or(ColorMode::QueueDefault);
    ticket.quality = settings.value(QStringLiteral("quality")).toString() == QLatin1String("fine")
                         ? PrintQuality::Fine
                         : PrintQuality::Standard;
    ticket.imposing.numberUp = settings.value(QStringLiteral("number-up"), 1).toInt();
    if (!IsNumberUpChoice(ticket.imposing.numberUp))
        ticket.imposing.numberUp = 1;
    ticket.imposing.order = settings.value(QStringLiteral("order")).toString() == QLatin1String("down")
                                ? CellOrder::DownThenAcross
                                : CellOrder::AcrossThenDown;
    ticket.imposing.border = settings.value(QStringLiteral("border")).toBool();
    ticket.imposing.booklet = settings.value(QStringLiteral("booklet")).toBool();
    return ticket;
}

bool SaveTicketPreset(const QString& name, const PrintTicket& ticket) {
    QSettings settings = openSettings();
    settings.beginGroup(kGroup + u'/' + keyOf(name));
    // An empty key removes everything in the current group, so this must come before the values
    // are written.
    settings.remove(QString());
    // Ranges "1-3,8" with odd pages in reverse become "1-3,8,odd,reverse", which
    // ParsePageSelection has to read back. A ticket with none of these saves an empty string.
    QStringList pages;
    if (!ticket.pages.ranges.isEmpty())
        pages << ticket.pages.ranges;
    if (ticket.pages.subset == PageSubset::Odd)
        pages << QStringLiteral("odd");
    if (ticket.pages.subset == PageSubset::Even)
        pages << QStringLiteral("even");
    if (ticket.pages.reverse)
        pages << QStringLiteral("reverse");
    settings.setValue(QStringLiteral("pages"), pages.join(u','));
    settings.setValue(QStringLiteral("copies"), ticket.copies);
    settings.setValue(QStringLiteral("paper"), ticket.paper.kind == PaperChoice::Kind::ByPageSize
                                                   ? QString::fromLatin1(kPaperByPageSizeName)
                                                   : QString::fromUtf8(ticket.paper.media));
    settings.setValue(QStringLiteral("tray"), QString::fromUtf8(ticket.tray));
    settings.setValue(QStringLiteral("sides"), QString::fromUtf8(SidesKeyword(ticket.options.sides)));
    settings.setValue(QStringLiteral("color"), QString::fromUtf8(ColorModeKeyword(ticket.options.color)));
    settings.setValue(QStringLiteral("quality"), ticket.quality == PrintQuality::Fine
                                                     ? QStringLiteral("fine")
                                                     : QStringLiteral("standard"));
    settings.setValue(QStringLiteral("number-up"), ticket.imposing.numberUp);
    settings.setValue(QStringLiteral("order"), ticket.imposing.order == CellOrder::DownThenAcross
                                                   ? QStringLiteral("down")
                                                   : QStringLiteral("across"));
    settings.setValue(QStringLiteral("border"), ticket.imposing.border);
    settings.setValue(QStringLiteral("booklet"), ticket.imposing.booklet);
    settings.endGroup();
    // Writes to disk now, so that the status below covers the write itself.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
