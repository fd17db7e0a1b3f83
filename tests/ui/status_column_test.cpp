/*
 * Checks the status column at two levels: the values the model returns for its roles, and the
 * pixels the delegate paints from them. A model and a view are wired together off to the side, one
 * cell is cut out of a grabbed image, and the share of its pixels near a given colour is compared
 * with loose bounds, so fonts and styles may vary a little. A last test measures message boxes
 * against the width of their title.
 */
#include "ui/dialog_prompts.h"
#include "ui/document_list_model.h"
#include "ui/interface_texts.h"
#include "ui/status_column_delegate.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMessageBox>
#include <QPalette>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// A list like the window's, drawn into an image.
struct ListPicture {
    ListPicture() {
        view.setModel(&model);
        // The view does not take ownership of a column delegate, so the delegate is given the view
        // as its parent and goes with it.
        view.setItemDelegateForColumn(DocumentListModel::StatusColumn, new StatusColumnDelegate(&view));
        view.verticalHeader()->hide();
        view.resize(400, 200);
        view.setColumnWidth(DocumentListModel::PathColumn, 200);
        view.setColumnWidth(DocumentListModel::StatusColumn, 160);
    }
    QImage cell(int row) {
        const QImage whole = view.grab().toImage();
        QRect rect = view.visualRect(model.index(row, DocumentListModel::StatusColumn));
        // visualRect() counts from the viewport, but the grabbed image covers the whole view with
        // its header, so the rectangle is shifted by the viewport's position before the cut.
        rect.translate(view.viewport()->pos());
        return whole.copy(rect);
    }
    // Declared before the view so that it is destroyed after it; the view never outlives its
    // model.
    DocumentListModel model;
    QTableView view;
};

// Share of a cell's pixels close to a colour.
double ShareOf(const QImage& image, QColor colour, QRect area) {
    int near = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Near means that the three channel differences add up to less than 60: 10 off in each
            // channel gives 30 and counts, 20 off in each gives 60 and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                60)
                ++near;
        }
    return static_cast<double>(near) / (area.width() * area.height());
}

} // namespace

TEST(StatusColumn, ProgressIsABarWithPagesInsideAndEndsWithTheStatus) {
    ListPicture list;
    list.model.addOnTop({"/docs/a.pdf"});
    list.model.setProgress(0, 1, 4);
    EXPECT_EQ(list.model.status(0), WindowTexts::Working(1, 4));
    EXPECT_EQ(list.model.data(list.model.index(0, 1), DocumentListModel::PagesDoneRole), 1);
    EXPECT_EQ(list.model.data(list.model.index(0, 1), DocumentListModel::PageCountRole), 4);

    // A quarter of the bar filled with the highlight colour, the rest not; "1/4" in it, no text elided.
    const QImage cell = list.cell(0);
    const QColor fill = list.view.palette().color(QPalette::Highlight);
    // The cut-out cell has its own origin, so the bar is computed for a cell at (0, 0) rather than
    // at its place in the view.
    const QRect bar = StatusColumnDelegate::BarRect(QRect(QPoint(0, 0), cell.size()));
    // Both samples keep clear of the edges. For a bar 150 wide, quarter is 37; the filled sample
    // covers offsets 2 to 32, inside the quarter, and the empty one offsets 95 to 145, well right
    // of the middle.
    const int quarter = bar.width() / 4;
    const QRect filled(bar.left() + 2, bar.top() + 2, quarter - 6, bar.height() - 4);
    const QRect empty(bar.left() + bar.width() / 2 + 20, bar.top() + 2, bar.width() / 2 - 24,
                      bar.height() - 4);
    EXPECT_GT(ShareOf(cell, fill, filled), 0.5);
    EXPECT_LT(ShareOf(cell, fill, empty), 0.05);
    EXPECT_EQ(StatusColumnDelegate::BarText(1, 4), QStringLiteral("1/4"));

    for (const RowState state : {RowState::Done, RowState::Failed}) {
        const QString status = RowStateText(state);
        list.model.setState(0, state, state == RowState::Failed ? QStringLiteral("坏了") : QString());
        EXPECT_FALSE(list.model.data(list.model.index(0, 1), DocumentListModel::PageCountRole).isValid());
        EXPECT_LT(ShareOf(list.cell(0), fill, filled), 0.05) << status.toStdString();
    }
    // Progress is set again because the loop has cleared it; otherwise the reset of all rows would
    // have nothing to remove.
    list.model.setProgress(0, 2, 4);
    list.model.setAllStates(RowState::Pending);
    EXPECT_FALSE(list.model.data(list.model.index(0, 1), DocumentListModel::PageCountRole).isValid());
}

TEST(StatusColumn, FailuresStandOutAndKeepTheirReasonAsTooltip) {
    ListPicture list;
    list.model.addOnTop({"/docs/a.pdf", "/docs/b.pdf"});
    list.model.setState(0, RowState::Failed, QStringLiteral("无法打开文档"));
    list.model.setState(1, RowState::Done);
    const QVariant failed = list.model.data(list.model.index(0, 1), Qt::ForegroundRole);
    ASSERT_TRUE(failed.isValid());
    const QColor red = failed.value<QBrush>().color();
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green() + red.blue(), 100);
    // A finished row returns no colour of its own, which leaves the view to use its palette.
    EXPECT_FALSE(list.model.data(list.model.index(1, 1), Qt::ForegroundRole).isValid());
    EXPECT_EQ(list.model.data(list.model.index(0, 1), Qt::ToolTipRole).toString(),
              QStringLiteral("无法打开文档"));
    // The red is what the failed cell shows.
    EXPECT_GT(ShareOf(list.cell(0), red, QRect(QPoint(0, 0), list.cell(0).size())), 0.001);
    // Exact comparison is sound here: with no matching pixel the share is 0 divided by the area,
    // which is exactly 0.0.
    EXPECT_EQ(ShareOf(list.cell(1), red, QRect(QPoint(0, 0), list.cell(1).size())), 0.0);
}

TEST(MessageBoxes, WideEnoughForTheirWholeTitle) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(Texts::kApplicationName);
    for (const QString& text : {WindowTexts::kRemoved, WindowTexts::kSelectOne, WindowTexts::kExitQuestion}) {
        for (auto buttons : {DialogPrompts::Buttons::Ok, DialogPrompts::Buttons::YesNo}) {
            const auto box = MakeMessageBox(nullptr, text, buttons);
            // The width is read only after show(), since a message box settles its layout and size
            // when it is shown.
            box->show();
            EXPECT_GE(box->width(), title + kTitleBarExtraWidth) << text.toStdString();
            EXPECT_EQ(box->windowTitle(), Texts::kApplicationName);
            box->hide();
        }
    }
}
