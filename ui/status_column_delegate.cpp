/*
 * Paints a status cell as a progress bar when its row supplies a page count, and leaves the cell
 * to the standard delegate otherwise. For a bar, the item background is drawn first, then the bar
 * inset over it.
 */
#include "status_column_delegate.h"

#include "ui/document_list_model.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace {

constexpr int kBarMargin = 2;

} // namespace

QRect StatusColumnDelegate::BarRect(const QRect& cell) {
    // A cell 100 wide and 20 high gets a bar of 96 by 16.
    return cell.adjusted(kBarMargin, kBarMargin, -kBarMargin, -kBarMargin);
}

QString StatusColumnDelegate::BarText(int pagesDone, int pageCount) {
    return QStringLiteral("%1/%2").arg(pagesDone).arg(pageCount);
}

void StatusColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QVariant pageCount = index.data(DocumentListModel::PageCountRole);
    if (!pageCount.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's ground (selection included) first, then the bar over it.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // initStyleOption has just filled in the status text, which would otherwise be drawn beneath
    // the bar.
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QStyleOptionProgressBar bar;
    bar.initFrom(widget);
    // Replaces the whole view's state from initFrom with this cell's own.
    bar.state = option.state | QStyle::State_Horizontal;
    bar.rect = BarRect(option.rect);
    bar.fontMetrics = option.fontMetrics;
    bar.minimum = 0;
    bar.maximum = pageCount.toInt();
    // Keeps the count within the bar's range: 12 pages done of 10 shows as 10/10.
    bar.progress = std::clamp(index.data(DocumentListModel::PagesDoneRole).toInt(), 0, bar.maximum);
    bar.text = BarText(bar.progress, bar.maximum);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    painter->save();
    painter->setFont(option.font);
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    painter->restore();
}
