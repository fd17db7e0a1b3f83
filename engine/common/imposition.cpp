#include "engine/common/imposition.h"

#include <algorithm>

namespace {

// Clear space round each page inside its cell, so a border or the neighbour never touches it.
constexpr double kCellGap = 4.0;

// The scale at which a page fits a cell.
double fitScale(QSizeF page, QSizeF cell) {
    if (page.width() <= 0 || page.height() <= 0)
        return 0;
    return std::min(cell.width() / page.width(), cell.height() / page.height());
}

// The position of each cell's page, counted in the layout's order, for a grid cell (column, row).
int orderedIndex(const SheetLayout& layout, int column, int row) {
    return layout.order == CellOrder::AcrossThenDown ? row * layout.columns + column
                                                     : column * layout.rows + row;
}

} // namespace

bool IsNumberUpChoice(int numberUp) {
    return std::find(std::begin(kNumberUpChoices), std::end(kNumberUpChoices), numberUp) !=
           std::end(kNumberUpChoices);
}

bool PrintedSide::blank() const {
    return std::all_of(cells.begin(), cells.end(), [](int cell) { return cell < 0; });
}

SheetLayout ChooseLayout(int numberUp, const QList<QSizeF>& pageShapes, QSizeF paper) {
    SheetLayout best;
    if (numberUp <= 1)
        return best;
    const QList<QSizeF> shapes = pageShapes.isEmpty() ? QList<QSizeF>{paper} : pageShapes;
    double bestScore = -1;
    for (const bool turned : {false, true}) {
        const QSizeF sheet = turned ? paper.transposed() : paper;
        // More columns first, so a tie goes to the wider grid.
        for (int rows = 1; rows <= numberUp; ++rows) {
            if (numberUp % rows != 0)
                continue;
            const int columns = numberUp / rows;
            const QSizeF cell(sheet.width() / columns, sheet.height() / rows);
            double score = 0;
            for (const QSizeF& shape : shapes)
                score += fitScale(shape, cell);
            // Scales within a thousandth are a tie: an upright paper and equal grids stay as they are.
            if (score > bestScore * 1.001) {
                bestScore = score;
                best = {columns, rows, CellOrder::AcrossThenDown, false, turned};
            }
        }
    }
    return best;
}

Imposition Impose(const Imposing& imposing, int pageCount, const QList<QSizeF>& pageShapes, QSizeF paper) {
    Imposition imposition;
    if (imposing.booklet) {
        // Side by side, the fold between them across the paper's long side: the sides turn on its short edge.
        imposition.layout = {2, 1, CellOrder::AcrossThenDown, imposing.border,
                             paper.height() > paper.width()};
        const int padded = (pageCount + 3) / 4 * 4;
        const auto page = [pageCount](int position) { return position < pageCount ? position : -1; };
        for (int sheet = 0; sheet < padded / 4; ++sheet) {
            const int low = 2 * sheet, high = padded - 1 - 2 * sheet;
            imposition.sides << PrintedSide{{page(high), page(low)}}
                             << PrintedSide{{page(low + 1), page(high - 1)}};
        }
        return imposition;
    }
    imposition.layout = ChooseLayout(imposing.numberUp, pageShapes, paper);
    imposition.layout.order = imposing.order;
    imposition.layout.border = imposing.border && !imposing.none();
    const int cells = imposition.layout.cellCount();
    for (int first = 0; first < pageCount; first += cells) {
        PrintedSide side;
        for (int cell = 0; cell < cells; ++cell)
            side.cells << (first + cell < pageCount ? first + cell : -1);
        imposition.sides << side;
    }
    return imposition;
}

QList<QRectF> CellRects(const SheetLayout& layout, const QRectF& printable) {
    QList<QRectF> rects(layout.cellCount());
    const double width = printable.width() / layout.columns, height = printable.height() / layout.rows;
    for (int row = 0; row < layout.rows; ++row)
        for (int column = 0; column < layout.columns; ++column)
            rects[orderedIndex(layout, column, row)] =
                QRectF(printable.left() + column * width, printable.top() + row * height, width, height)
                    .adjusted(kCellGap, kCellGap, -kCellGap, -kCellGap);
    return rects;
}

QRectF FitInCell(QSizeF page, const QRectF& cell) {
    const double scale = fitScale(page, cell.size());
    const QSizeF fitted = page * scale;
    return {cell.left() + (cell.width() - fitted.width()) / 2,
            cell.top() + (cell.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

QList<PrintedSide> SidesNumbered(const QList<PrintedSide>& sides, const QList<int>& numbers, int cellCount) {
    QList<PrintedSide> chosen;
    for (const int number : numbers)
        chosen << (number >= 0 && number < sides.size()
                       ? sides[number]
                       : PrintedSide{QList<int>(std::max(cellCount, 1), -1)});
    return chosen;
}
