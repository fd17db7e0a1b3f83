#pragma once
// What one document prints as: which pages and in what order, how many copies, on what paper from which
// tray, one- or two-sided, in colour or not, in which quality. A batch has one; a document may carry its own.

#include "engine/common/imposition.h"
#include "platform/job_options.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Standard sends each page as the rendered sheet; Fine sends the page's own vector content, placed where the
// sheet would put it.
enum class PrintQuality { Standard, Fine };

enum class PageSubset { All, Odd, Even };

// Two-sided by hand, for a queue without a duplex unit: the fronts, then a pause while the user turns the
// printed stack over into the tray, then the backs; each document in two passes of its own, or the fronts
// of the whole batch before all of its backs.
enum class ManualDuplex { Off, EachDocument, WholeBatch };
// Its words in settings and reports: "each-document", "whole-batch"; empty for Off, which any other word
// reads as.
QString ManualDuplexKeyword(ManualDuplex manual);
ManualDuplex ManualDuplexFromKeyword(const QString& keyword);

// Pages as the user typed them: "1-3,8,10-" (1 is the first page; "10-" runs to the end), blank for every
// page; then odd or even pages among those, and the whole in reverse.
struct PageSelection {
    QString ranges;
    PageSubset subset = PageSubset::All;
    bool reverse = false;

    bool everyPage() const { return ranges.trimmed().isEmpty() && subset == PageSubset::All && !reverse; }
    bool operator==(const PageSelection&) const = default;
};

// One span of typed pages, from 1; last 0 runs to the document's end.
struct PageSpan {
    int first = 1;
    int last = 0;
    bool operator==(const PageSpan&) const = default;
};

// The spans of a typed range list: numbers and spans separated by commas (full-width commas, "、" and
// full-width digits too), spaces anywhere. Blank gives no span (every page). Nothing, with why, for text
// that is not a range list ("abc", "3-1", "0").
std::optional<QList<PageSpan>> ParsePageRanges(const QString& typed, QString* why = nullptr);

// A selection read from one line of text: the ranges, and among them the words odd/even (奇数页/偶数页) and
// reverse (逆序). Nothing, with why, for text that is not one.
std::optional<PageSelection> ParsePageSelection(const QString& typed, QString* why = nullptr);

// The pages of a document of pageCount pages that a selection prints, in print order (indices from 0), and
// what of it lies past the end.
struct ResolvedPages {
    QList<int> pages;
    QList<PageSpan> pastTheEnd; // spans asked for that the document does not have (clipped to what it lacks)
    QString refusal;            // nothing prints: why, for the user
    QString note;               // some pages asked for are missing: what printed, for the user
};
ResolvedPages ResolvePages(const PageSelection& selection, int pageCount);

// The pages (indices from 0) as spans of page numbers (from 1): one span for each run of pages that
// follow one another upwards in the order given ({0, 1, 2, 5} gives 1-3 and 6).
QList<PageSpan> SpansOfPages(const QList<int>& pages);

// Spans as a range list is typed: "2-3,5".
QString TypedRanges(const QList<PageSpan>& spans);

// The selection that prints exactly these pages (indices from 0, in print order) again, in that order:
// their ranges, and reversed when the selection that chose them was, so the list reads upwards.
PageSelection SelectionOfPages(const QList<int>& pages, bool reversed);

// The paper: the default (A4), a size of the queue by its IPP name, or each page on paper of its own size.
struct PaperChoice {
    enum class Kind { Default, Named, ByPageSize };
    Kind kind = Kind::Default;
    QByteArray media; // Named: the IPP media name ("iso_a3_297x420mm")

    static PaperChoice named(QByteArray name) { return {Kind::Named, std::move(name)}; }
    static PaperChoice byPageSize() { return {Kind::ByPageSize, {}}; }
    bool operator==(const PaperChoice&) const = default;
};

// The paper name with which "each page on paper of its own size" is asked for on the command line and in
// batch files.
inline constexpr const char* kPaperByPageSizeName = "by-page-size";
// A4, which the default stands for.
inline constexpr const char* kDefaultMediaName = "iso_a4_210x297mm";

struct PrintTicket {
    PageSelection pages;
    int copies = 1;
    PaperChoice paper;
    QByteArray tray;    // the queue's media-source keyword; empty: the queue chooses
    JobOptions options; // duplex and colour
    PrintQuality quality = PrintQuality::Standard;
    ManualDuplex manualDuplex = ManualDuplex::Off; // one-sided jobs only: the queue's duplex is not asked
    Imposing imposing; // pages a side, booklet, cell order and border: imposed by us, on any printer

    // The sides the job goes with: a booklet turns on the short edge whatever else was asked.
    JobOptions jobOptions() const;
    bool operator==(const PrintTicket&) const = default;
};

// The first thing of a ticket a queue cannot honour, as values: which choice, the value asked for (an IPP
// keyword or name) and what the queue offers instead; for pages typed wrong, why. A booklet needs a queue
// that prints both sides turning on the short edge.
struct TicketProblem {
    enum class Choice { Pages, Sides, Color, Media, Tray, NumberUp, Booklet };
    Choice choice = Choice::Pages;
    QByteArray value;
    QList<QByteArray> offered;
    QString pagesWhy;
};
std::optional<TicketProblem> FindTicketProblem(const PrintTicket& ticket, const PrinterOptions& offered);

// The problem in the command line's words, naming the option and what the queue offers
// ("\"Office\" does not support --tray tray-9; it supports: main, photo"); empty when there is none.
// Asked before anything prints.
QString TicketRefusal(const PrintTicket& ticket, const PrinterOptions& offered, const QString& printer);
