#include "cli/ticket_fields.h"

#include "engine/batch/batch.h"

#include <QRegularExpression>

namespace {

const QByteArray kFields[] = {"copies", "pages",   "media",     "tray",   "sides",
                              "color",  "quality", "number-up", "booklet"};

} // namespace

bool KnownBatchColumn(const QByteArray& name) {
    return name == "path" || std::find(std::begin(kFields), std::end(kFields), name) != std::end(kFields);
}

QString SetTicketField(PrintTicket& ticket, const QByteArray& name, const QString& value) {
    const QByteArray text = value.trimmed().toUtf8();
    const auto takes = [&](const QString& what) {
        return QStringLiteral("%1 takes %2, not \"%3\"").arg(QString::fromUtf8(name), what, value);
    };
    if (name == "copies") {
        bool ok = false;
        const int copies = text.toInt(&ok);
        if (!ok || copies < kMinCopies || copies > kMaxCopies)
            return QStringLiteral("copies must be a number from %1 to %2, not \"%3\"")
                .arg(kMinCopies)
                .arg(kMaxCopies)
                .arg(value);
        ticket.copies = copies;
    } else if (name == "pages") {
        QString why;
        const std::optional<PageSelection> pages = ParsePageSelection(value, &why);
        if (!pages)
            return QStringLiteral("pages: %1").arg(why);
        // --reverse given on its own stays.
        const bool reverse = ticket.pages.reverse;
        ticket.pages = *pages;
        ticket.pages.reverse = ticket.pages.reverse || reverse;
    } else if (name == "media") {
        static const QRegularExpression kMediaName(QStringLiteral("^[a-z0-9][a-z0-9_.-]*$"));
        if (text == kPaperByPageSizeName)
            ticket.paper = PaperChoice::byPageSize();
        else if (kMediaName.match(QString::fromUtf8(text)).hasMatch())
            ticket.paper = PaperChoice::named(text);
        else
            return takes(QStringLiteral("an IPP media name (iso_a4_210x297mm, na_letter_8.5x11in, ...) or %1")
                             .arg(QString::fromLatin1(kPaperByPageSizeName)));
    } else if (name == "tray") {
        static const QRegularExpression kTrayName(QStringLiteral("^[a-z0-9][a-z0-9_.-]*$"));
        if (!kTrayName.match(QString::fromUtf8(text)).hasMatch())
            return takes(QStringLiteral("a tray's IPP name (tray-1, main, ...)"));
        ticket.tray = text;
    } else if (name == "sides") {
        const std::optional<Sides> sides = SidesFromKeyword(text);
        if (!sides)
            return takes(QStringLiteral("one-sided, two-sided-long-edge or two-sided-short-edge"));
        ticket.options.sides = *sides;
    } else if (name == "color") {
        const std::optional<ColorMode> color = ColorModeFromKeyword(text);
        if (!color)
            return takes(QStringLiteral("color or monochrome"));
        ticket.options.color = *color;
    } else if (name == "quality") {
        if (text != "standard" && text != "fine")
            return takes(QStringLiteral("standard or fine"));
        ticket.quality = text == "fine" ? PrintQuality::Fine : PrintQuality::Standard;
    } else if (name == "number-up") {
        bool ok = false;
        const int numberUp = text.toInt(&ok);
        if (!ok || !IsNumberUpChoice(numberUp))
            return takes(QStringLiteral("1, 2, 4, 6, 9 or 16 pages a side"));
        ticket.imposing.numberUp = numberUp;
    } else if (name == "booklet") {
        if (text != "yes" && text != "no")
            return takes(QStringLiteral("yes or no"));
        ticket.imposing.booklet = text == "yes";
    } else {
        return QStringLiteral("unknown field %1").arg(QString::fromUtf8(name));
    }
    return {};
}
