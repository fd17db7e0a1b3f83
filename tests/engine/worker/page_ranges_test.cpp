/*
 * Checks two steps of page planning as plain function calls, with no printer involved. Each typed
 * text goes through ParsePageSelection, and what it yields goes with a page count to ResolvePages,
 * whose pages, note and refusal are compared with a table row. A separate test gives PaperForPage
 * page sizes and a list of offered papers and compares the paper picked.
 */
#include "engine/batch/print_ticket.h"
#include "engine/worker/page_planning.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// One selection as a user types it, on a document of `pageCount` pages: the pages it prints (from 1, in
// print order), and whether it refuses the document or notes what is missing.
struct TypedRange {
    const char* name;
    const char* typed;
    int pageCount;
    std::vector<int> pages; // empty: nothing prints
    // Garbage fails in the parser, whatever the page count; Refusal parses well but leaves no page
    // of this document, as "4-6" does on 3 pages.
    enum class Says { Nothing, Note, Refusal, Garbage } says = Says::Nothing;
};

using Says = TypedRange::Says;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypedRange.
void PrintTo(const TypedRange& c, std::ostream* out) {
    *out << c.name << " \"" << c.typed << '"';
}

class PageRangesTest : public testing::TestWithParam<TypedRange> {};

TEST_P(PageRangesTest, PrintsThePagesTyped) {
    const TypedRange& c = GetParam();
    QString why;
    const std::optional<PageSelection> selection = ParsePageSelection(QString::fromUtf8(c.typed), &why);
    if (c.says == Says::Garbage) {
        // The streamed message is evaluated only when the expectation fails, which is when
        // selection holds a value to dereference.
        EXPECT_FALSE(selection) << "read as " << selection->ranges.toStdString();
        EXPECT_FALSE(why.isEmpty());
        // The same text typed straight into a ticket refuses the document when it opens.
        PageSelection typed;
        // Setting the field directly bypasses the parser, so ResolvePages has to refuse the text
        // by itself.
        typed.ranges = QString::fromUtf8(c.typed);
        EXPECT_FALSE(ResolvePages(typed, c.pageCount).refusal.isEmpty());
        return;
    }
    // Must be an ASSERT: the next line dereferences selection.
    ASSERT_TRUE(selection) << why.toStdString();
    const ResolvedPages resolved = ResolvePages(*selection, c.pageCount);
    std::vector<int> printed;
    // ResolvePages counts pages from 0, the table from 1.
    for (const int index : resolved.pages)
        printed.push_back(index + 1);
    EXPECT_EQ(printed, c.pages);
    // Compared both ways, so a row marked Note must not refuse and an unmarked row must give
    // neither text.
    EXPECT_EQ(!resolved.refusal.isEmpty(), c.says == Says::Refusal) << resolved.refusal.toStdString();
    EXPECT_EQ(!resolved.note.isEmpty(), c.says == Says::Note) << resolved.note.toStdString();
    if (c.says == Says::Refusal) {
        EXPECT_TRUE(resolved.pages.empty());
    }
}

// Order matters in the expected pages: "5,1-2,2" gives 5, 1, 2, the second 2 being dropped. Odd
// and even filter the ranges beside them, so "2-7,奇数页" leaves 3, 5, 7.
const TypedRange kTyped[] = {
    {"Blank", "", 3, {1, 2, 3}},
    {"Single", "2", 3, {2}},
    {"SpansAndOpenEnd", "1-3,8,10-", 12, {1, 2, 3, 8, 10, 11, 12}},
    {"SpacesAndFullWidthCommas", " 1 - 2 ， 4、 6 ", 8, {1, 2, 4, 6}},
    {"FullWidthDigitsAndDash", "２－３", 4, {2, 3}},
    {"ListedOrderKeptRepeatsOnce", "5,1-2,2", 6, {5, 1, 2}},
    {"OpenStart", "-2", 5, {1, 2}},
    {"Odd", "odd", 5, {1, 3, 5}},
    {"EvenInChinese", "偶数页", 5, {2, 4}},
    {"OddOfARange", "2-7,奇数页", 9, {3, 5, 7}},
    {"Reverse", "逆序", 3, {3, 2, 1}},
    {"EvenReversed", "even,reverse", 6, {6, 4, 2}},
    {"PartlyPastTheEnd", "2-5", 3, {2, 3}, Says::Note},
    {"OnePagePastTheEnd", "1,4", 3, {1}, Says::Note},
    {"AllPastTheEnd", "4-6", 3, {}, Says::Refusal},
    {"OpenEndPastTheEnd", "13-", 12, {}, Says::Refusal},
    {"NoEvenPageInOnePage", "even", 1, {}, Says::Refusal},
    {"Letters", "abc", 3, {}, Says::Garbage},
    {"Backwards", "3-1", 3, {}, Says::Garbage},
    {"PageZero", "0", 3, {}, Says::Garbage},
    {"LoneDash", "-", 3, {}, Says::Garbage},
    {"TwoDashes", "1--3", 3, {}, Says::Garbage},
};

INSTANTIATE_TEST_SUITE_P(Typed, PageRangesTest, testing::ValuesIn(kTyped),
                         [](const testing::TestParamInfo<TypedRange>& row) {
                             // GoogleTest needs these names unique and made of letters, digits or
                             // underscores.
                             return std::string(row.param.name);
                         });

// Each page on the queue's paper of its own size, else the smallest that holds it, else A4.
TEST(PaperForPageTest, SameSizeElseNearestLargerElseA4) {
    // Sizes are in hundredths of a millimetre; only A4 is given margins, so the bottom margin
    // checked below shows which entry was returned.
    const QList<MediaSize> offered{{"iso_a5_148x210mm", 14800, 21000},
                                   {"iso_a4_210x297mm", 21000, 29700, 340, 1168, 340, 102},
                                   {"na_letter_8.5x11in", 21590, 27940},
                                   {"iso_a3_297x420mm", 29700, 42000}};
    const struct {
        const char* name;
        // 595.28 points x 2540 / 72 is about 21000.2, so matching A4's 21000 needs some tolerance.
        QSizeF page; // points
        QByteArray paper;
    } cases[] = {
        {"A4", {595.28, 841.89}, "iso_a4_210x297mm"},
        {"A4 turned", {841.89, 595.28}, "iso_a4_210x297mm"},
        {"Letter", {612, 792}, "na_letter_8.5x11in"},
        {"A3", {841.89, 1190.55}, "iso_a3_297x420mm"},
        {"B5 goes on the smallest that holds it, Letter", {498.9, 708.66}, "na_letter_8.5x11in"},
        {"Folio is longer than A4 and Letter: A3", {612, 936}, "iso_a3_297x420mm"},
        {"Tabloid is longer than A3 too: A4", {792, 1224}, "iso_a4_210x297mm"},
        {"a poster larger than any goes on A4", {2000, 3000}, "iso_a4_210x297mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaperForPage(c.page, offered).name, c.paper);
    }
    // The queue's A4 keeps its margins; a queue without A4 still gets bare A4.
    EXPECT_EQ(PaperForPage({2000, 3000}, offered).bottom, 1168);
    EXPECT_EQ(PaperForPage({2000, 3000}, {}).width, 21000);
}

} // namespace
