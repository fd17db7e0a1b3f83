#pragma once
// Several pages on one side of the paper, and booklets: which planned page goes into which cell of which
// printed side, and where the cells lie on the paper. Worked out once in the program from the pages a
// ticket resolved to (ranges, odd/even and reverse already applied), and followed by both print qualities.

#include <QList>
#include <QRectF>
#include <QSizeF>

// The numbers of pages a side may hold.
inline constexpr int kNumberUpChoices[] = {1, 2, 4, 6, 9, 16};
bool IsNumberUpChoice(int numberUp);

// The order cells are filled in: along a row left to right, rows from the top; or down a column, columns
// from the left.
enum class CellOrder { AcrossThenDown, DownThenAcross };

// How pages go onto the paper, as the ticket asks: numberUp pages a side, or a booklet (two a side, in
// the order that reads right once the printed stack is folded), with or without a thin border round each
// page.
struct Imposing {
    int numberUp = 1;
    bool booklet = false;
    CellOrder order = CellOrder::AcrossThenDown;
    bool border = false;

    // One page a side, as printed without imposing.
    bool none() const { return numberUp <= 1 && !booklet; }
    bool operator==(const Imposing&) const = default;
};

// The grid of a side: columns x rows cells, and whether the paper is turned from the batch's orientation
// (portrait pages two or six to a side go on paper turned on its side).
struct SheetLayout {
    int columns = 1;
    int rows = 1;
    CellOrder order = CellOrder::AcrossThenDown;
    bool border = false;
    bool turned = false;

    int cellCount() const { return columns * rows; }
    bool operator==(const SheetLayout&) const = default;
};

// One side of paper as it prints: a planned page's position (in the plan's page list) per cell, in the
// order of the layout; -1 a blank cell. A side whose cells are all blank prints as a blank page.
struct PrintedSide {
    QList<int> cells;

    bool blank() const;
    bool operator==(const PrintedSide&) const = default;
};

struct Imposition {
    SheetLayout layout;
    QList<PrintedSide> sides;
};

// The grid that shows pages of these shapes largest on paper of this shape (either way up): among the
// grids of numberUp cells, upright or turned, the one whose cells hold the pages at the largest scale.
// Ties keep the paper as it is and have more columns.
SheetLayout ChooseLayout(int numberUp, const QList<QSizeF>& pageShapes, QSizeF paper);

// The sides for pageCount planned pages of these shapes on this paper (upright as the batch has it). A
// booklet pads the pages with blanks to a multiple of four and puts them two to a side, side by side on
// the paper laid landscape: side 2k (the front of sheet k) holds the last unused page and the first unused,
// its back the next two the other way round, so the stack, folded, reads in order.
Imposition Impose(const Imposing& imposing, int pageCount, const QList<QSizeF>& pageShapes, QSizeF paper);

// The cells' rectangles on a side's printable rectangle (points from the paper's top left), in the
// layout's order: equal shares of it, each kept clear of its neighbours' pages by a small gap.
QList<QRectF> CellRects(const SheetLayout& layout, const QRectF& printable);

// A page of this size fitted undistorted and centred in the cell.
QRectF FitInCell(QSizeF page, const QRectF& cell);

// The sides of an imposition, listed by their numbers in it; -1 stands for a blank side. For passes that
// print only some sides (the fronts, then the backs).
QList<PrintedSide> SidesNumbered(const QList<PrintedSide>& sides, const QList<int>& numbers, int cellCount);
