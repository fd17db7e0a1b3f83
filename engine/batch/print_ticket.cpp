/*
 * Reads the page choices a user types, works out which pages of a document they select, and checks
 * a ticket against what a queue offers. Typed text is first brought to plain characters and parsed
 * into spans; ResolvePages parses the stored ranges again once the page count is known and gives
 * indices in print order. SpansOfPages and SelectionOfPages go the other way, from indices back to
 * typed ranges. Page numbers in spans start at 1 and page indices at 0, and a span whose last is 0
 * is open-ended; these conventions hold throughout.
 */
#include "engine/batch/print_ticket.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

// The open end is tested first: a span {10, 0} must read "10-", since "10-0" would be refused by
// ParsePageRanges. A single page {4, 4} reads "4".
QString spanText(const PageSpan& span) {
    if (span.last == 0)
        return QStringLiteral("%1-").arg(span.first);
    if (span.last == span.first)
        return QString::number(span.first);
    return QStringLiteral("%1-%2").arg(span.first).arg(span.last);
}

// For messages only, hence the Chinese separator; TypedRanges writes the same spans with commas.
QString spansText(const QList<PageSpan>& spans) {
    QStringList parts;
    for (const PageSpan& span : spans)
        parts << spanText(span);
    return parts.join(QStringLiteral("、"));
}

// Full-width digits, commas and dashes as their plain forms; "、" and "，" as commas; "~" and "—" as dashes.
QString plainForm(const QString& typed) {
    // Compatibility normalization already turns full-width digits and the ideographic space into
    // ASCII. "、" and the long dashes have no such equivalent, so the loop replaces them: "１、３—５"
    // becomes "1,3-5".
    QString text = typed.normalized(QString::NormalizationForm_KC);
    for (QChar& c : text) {
        if (c == u'、' || c == u'，' || c == u';' || c == u'；')
            c = u',';
        else if (c == u'~' || c == u'—' || c == u'–' || c == u'－' || c == u'〜')
            c = u'-';
    }
    return text;
}

} // namespace

// Off has no word of its own and gives an empty string.
QString ManualDuplexKeyword(ManualDuplex manual) {
    switch (manual) {
    case ManualDuplex::EachDocument:
        return QStringLiteral("each-document");
    case ManualDuplex::WholeBatch:
        return QStringLiteral("whole-batch");
    case ManualDuplex::Off:
        break;
    }
    return {};
}

// Compares with the words ManualDuplexKeyword writes, so each is spelled in one place. The match
// is exact, case included. A new mode must be added to this list as well, or its word reads back
// as Off.
ManualDuplex ManualDuplexFromKeyword(const QString& keyword) {
    for (const ManualDuplex manual : {ManualDuplex::EachDocument, ManualDuplex::WholeBatch})
        if (keyword == ManualDuplexKeyword(manual))
            return manual;
    return ManualDuplex::Off;
}

// An empty list and no value mean different things: the first is every page, the second is text
// that was refused. why may be null and is written only on refusal.
std::optional<QList<PageSpan>> ParsePageRanges(const QString& typed, QString* why) {
    // The captures are the first page, the dash and the last page. \d matches ASCII digits only
    // here, which is why plainForm runs first, and six digits at most per capture keep toInt from
    // overflowing. As all three are optional, a lone "-" matches too and is turned down by the
    // check for at least one number.
    static const QRegularExpression kSpan(QStringLiteral(R"(^\s*(\d{1,6})?\s*(-)?\s*(\d{1,6})?\s*$)"));
    QList<PageSpan> spans;
    const QString text = plainForm(typed);
    if (text.trimmed().isEmpty())
        return spans;
    const auto refuse = [&](const QString& part, const QString& reason) -> std::optional<QList<PageSpan>> {
        if (why)
            *why = QStringLiteral("页码“%1”无效：%2").arg(part.trimmed(), reason);
        return std::nullopt;
    };
    for (const QString& part : text.split(u',')) {
        if (part.trimmed().isEmpty())
            continue; // "1,,3" and a trailing comma, as people type them
        const QRegularExpressionMatch match = kSpan.match(part);
        if (!match.hasMatch() || (!match.hasCaptured(1) && !match.hasCaptured(3)))
            return refuse(part, QStringLiteral("应为页码或页码范围，如 1-3,8,10-"));
        const bool dash = match.hasCaptured(2);
        // A missing start means page 1 and a missing end after a dash means open: "-5" gives {1,
        // 5}, "10-" gives {10, 0} and "7" gives {7, 7}.
        const int first = match.hasCaptured(1) ? match.captured(1).toInt() : 1;
        const int last = match.hasCaptured(3) ? match.captured(3).toInt() : (dash ? 0 : first);
        // A last of 0 also stands for an open end, so a typed 0 is recognised by its capture:
        // "5-0" is refused here while "5-" passes.
        if (first < 1 || (match.hasCaptured(3) && last < 1))
            return refuse(part, QStringLiteral("页码从 1 开始"));
        // An open end is exempt, or "10-" would count as running backwards.
        if (last != 0 && last < first)
            return refuse(part, QStringLiteral("范围的起始页大于结束页"));
        spans << PageSpan{first, last};
    }
    return spans;
}

// The words may stand anywhere among the ranges and in any letter case. "Odd,1-9,reverse" gives
// ranges "1-9", the odd subset and reverse set. If both odd and even are typed, the later one
// wins.
std::optional<PageSelection> ParsePageSelection(const QString& typed, QString* why) {
    PageSelection selection;
    QStringList ranges;
    for (const QString& raw : plainForm(typed).split(u',')) {
        const QString word = raw.trimmed().toLower();
        if (word == u"odd" || word == u"奇数页")
            selection.subset = PageSubset::Odd;
        else if (word == u"even" || word == u"偶数页")
            selection.subset = PageSubset::Even;
        else if (word == u"reverse" || word == u"逆序")
            selection.reverse = true;
        else
            ranges << raw;
    }
    // The pieces that are not words are kept as text in plain form. They are parsed here only to
    // refuse bad input early; the spans are dropped, and ResolvePages parses the text again.
    selection.ranges = ranges.join(u',').trimmed();
    if (!ParsePageRanges(selection.ranges, why))
        return std::nullopt;
    return selection;
}

// Exactly one of two things comes back: at least one page, perhaps with a note, or no page and a
// refusal. For 5 pages and "4-8,2", the pages are indices 3, 4 and 1, pastTheEnd holds 6-8, and
// the note reports them.
ResolvedPages ResolvePages(const PageSelection& selection, int pageCount) {
    ResolvedPages resolved;
    QString why;
    const std::optional<QList<PageSpan>> spans = ParsePageRanges(selection.ranges, &why);
    if (!spans) {
        resolved.refusal = why;
        return resolved;
    }
    // No span means every page, written as one open span from page 1 so that the loop below
    // handles both cases.
    const QList<PageSpan> asked = spans->isEmpty() ? QList<PageSpan>{{1, 0}} : *spans;
    QList<bool> chosen(pageCount, false);
    QList<int> order; // pages as listed, first mention
    for (const PageSpan& span : asked) {
        // A span starting past the end is recorded whole, while one that only runs over is cut to
        // the missing part.
        const int last = span.last == 0 ? pageCount : span.last;
        if (span.first > pageCount)
            resolved.pastTheEnd << span;
        else if (last > pageCount)
            resolved.pastTheEnd << PageSpan{pageCount + 1, last};
        // The upper bound keeps chosen within its size, and the parser guarantees that first is at
        // least 1. A page named twice prints once, at its first mention: "3,1-4" gives pages 3, 1,
        // 2, 4.
        for (int page = span.first; page <= std::min(last, pageCount); ++page) {
            if (!chosen[page - 1]) {
                chosen[page - 1] = true;
                order << page - 1;
            }
        }
    }
    // Odd and even go by the page's number in the document, not its place in the list, so "2-4"
    // with odd leaves page 3 alone.
    for (const int index : order) {
        const bool odd = (index + 1) % 2 == 1;
        if (selection.subset == PageSubset::All || (selection.subset == PageSubset::Odd) == odd)
            resolved.pages << index;
    }
    // Reversal comes after the subset and acts on the whole list: "1-3,8" reversed prints 8, 3, 2,
    // 1.
    if (selection.reverse)
        std::reverse(resolved.pages.begin(), resolved.pages.end());
    // An empty order means that all the spans lie past the end. If order has pages but none remain
    // in resolved.pages, the odd or even choice removed them, which calls for a different message.
    if (order.isEmpty() && !resolved.pastTheEnd.isEmpty())
        resolved.refusal = QStringLiteral("所选页码超出文档的页数（共 %1 页）：%2")
                               .arg(pageCount)
                               .arg(spansText(resolved.pastTheEnd));
    else if (resolved.pages.isEmpty())
        resolved.refusal = QStringLiteral("没有符合所选页码的页面（共 %1 页）").arg(pageCount);
    else if (!resolved.pastTheEnd.isEmpty())
        resolved.note = QStringLiteral("第 %1 页超出文档的页数（共 %2 页），只打印了存在的页面")
                            .arg(spansText(resolved.pastTheEnd))
                            .arg(pageCount);
    return resolved;
}

// Looks only at the last span, so just a page one higher than the one before extends it. {2, 1, 0}
// gives three single spans, and a repeated page starts a new one. Callers that want long spans
// must put the pages in ascending order first.
QList<PageSpan> SpansOfPages(const QList<int>& pages) {
    QList<PageSpan> spans;
    for (const int index : pages) {
        const int page = index + 1;
        if (!spans.isEmpty() && spans.back().last + 1 == page)
            spans.back().last = page;
        else
            spans << PageSpan{page, page};
    }
    return spans;
}

// ParsePageRanges reads the result back as the same spans. No spans give blank text, which it
// takes as every page.
QString TypedRanges(const QList<PageSpan>& spans) {
    QStringList parts;
    for (const PageSpan& span : spans)
        parts << spanText(span);
    return parts.join(u',');
}

// {4, 2, 0} with reversed set becomes "1,3,5" plus reverse, which ResolvePages turns back into {4,
// 2, 0}. The subset stays All because the numbers already spell out the choice. pages must not be
// empty, as blank ranges would select the whole document.
PageSelection SelectionOfPages(const QList<int>& pages, bool reversed) {
    PageSelection selection;
    QList<int> listed = pages;
    if (reversed)
        std::reverse(listed.begin(), listed.end());
    selection.ranges = TypedRanges(SpansOfPages(listed));
    selection.reverse = reversed;
    return selection;
}

// Changes a copy, so the ticket keeps the sides the user asked for.
JobOptions PrintTicket::jobOptions() const {
    JobOptions job = options;
    if (imposing.booklet)
        job.sides = Sides::TwoSidedShortEdge;
    return job;
}

// The checks run in a fixed order and the first failure is returned, so a ticket with several
// problems reports one at a time. What does not depend on the queue, page syntax and pages a side,
// comes first.
std::optional<TicketProblem> FindTicketProblem(const PrintTicket& ticket, const PrinterOptions& offered) {
    using Choice = TicketProblem::Choice;
    // Checks only how the ranges are written. Whether the pages exist depends on the document and
    // is left to ResolvePages.
    if (QString why; !ParsePageRanges(ticket.pages.ranges, &why))
        return TicketProblem{Choice::Pages, ticket.pages.ranges.toUtf8(), {}, why};
    // The choices listed are our own, not the queue's, because we lay out the pages ourselves.
    if (!IsNumberUpChoice(ticket.imposing.numberUp)) {
        TicketProblem problem{Choice::NumberUp, QByteArray::number(ticket.imposing.numberUp), {}, {}};
        for (const int choice : kNumberUpChoices)
            problem.offered << QByteArray::number(choice);
        return problem;
    }
    // Two-sided by hand, a booklet needs no duplex unit.
    if (ticket.imposing.booklet && ticket.manualDuplex == ManualDuplex::Off &&
        !offered.sides.contains(Sides::TwoSidedShortEdge)) {
        TicketProblem problem{Choice::Booklet, SidesKeyword(Sides::TwoSidedShortEdge), {}, {}};
        for (const Sides sides : offered.sides)
            problem.offered << SidesKeyword(sides);
        return problem;
    }
    // QueueDefault asks nothing of the queue and passes whatever it offers; the colour check below
    // follows the same rule.
    if (ticket.options.sides != Sides::QueueDefault && !offered.sides.contains(ticket.options.sides)) {
        TicketProblem problem{Choice::Sides, SidesKeyword(ticket.options.sides), {}, {}};
        for (const Sides sides : offered.sides)
            problem.offered << SidesKeyword(sides);
        return problem;
    }
    if (ticket.options.color != ColorMode::QueueDefault && !offered.colors.contains(ticket.options.color)) {
        TicketProblem problem{Choice::Color, ColorModeKeyword(ticket.options.color), {}, {}};
        for (const ColorMode color : offered.colors)
            problem.offered << ColorModeKeyword(color);
        return problem;
    }
    // Only paper asked for by name is looked up; the default and by-page-size choices pass without
    // a check.
    if (ticket.paper.kind == PaperChoice::Kind::Named && !offered.mediaNamed(ticket.paper.media)) {
        TicketProblem problem{Choice::Media, ticket.paper.media, {}, {}};
        for (const MediaSize& media : offered.media)
            problem.offered << media.name;
        return problem;
    }
    if (!ticket.tray.isEmpty() && !offered.trays.contains(ticket.tray))
        return TicketProblem{Choice::Tray, ticket.tray, offered.trays, {}};
    return std::nullopt;
}

QString TicketRefusal(const PrintTicket& ticket, const PrinterOptions& offered, const QString& printer) {
    const std::optional<TicketProblem> problem = FindTicketProblem(ticket, offered);
    if (!problem)
        return {};
    if (problem->choice == TicketProblem::Choice::Pages)
        return problem->pagesWhy;
    // The numbers are written out in the message rather than taken from problem->offered, so a
    // change to kNumberUpChoices must be made here too.
    if (problem->choice == TicketProblem::Choice::NumberUp)
        return QStringLiteral("--number-up %1 is not a choice; it takes: 1, 2, 4, 6, 9, 16")
            .arg(QString::fromUtf8(problem->value));
    if (problem->choice == TicketProblem::Choice::Booklet)
        return QStringLiteral("\"%1\" cannot print --booklet: it needs two-sided-short-edge printing, and "
                              "the printer does not print both sides")
            .arg(printer);
    // Stands for the tray case, which the switch leaves as it is. Pages, NumberUp and Booklet have
    // returned by now and are listed only so that the switch names every choice.
    const char* option = "--tray";
    QList<QByteArray> supported = problem->offered;
    switch (problem->choice) {
    case TicketProblem::Choice::Sides:
        option = "--sides";
        break;
    case TicketProblem::Choice::Color:
        option = "--color";
        break;
    case TicketProblem::Choice::Media:
        option = "--media";
        // The queue does not list this name among its media, but the command line accepts it, so
        // it is added to the suggestions.
        supported << kPaperByPageSizeName;
        break;
    case TicketProblem::Choice::Tray:
    case TicketProblem::Choice::Pages:
    case TicketProblem::Choice::NumberUp:
    case TicketProblem::Choice::Booklet:
        break;
    }
    QStringList words;
    for (const QByteArray& word : supported)
        words << QString::fromUtf8(word);
    // One arg call fills all four places in a single pass, so a "%2" inside a printer's name is
    // left as it is. Chained calls would replace it.
    return QStringLiteral("\"%1\" does not support %2 %3; it supports: %4")
        .arg(printer, QString::fromLatin1(option), QString::fromUtf8(problem->value),
             words.isEmpty() ? QStringLiteral("none") : words.join(QStringLiteral(", ")));
}
