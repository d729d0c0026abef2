#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace brisolt::PageLayout {

// The blocks of text of a page given by inkOnWhite() (PageInk.h), in reading
// order, each to be read as one block of lines. The page is cut at the widest
// blank gaps, across or down, until what is left is a block whose lines run
// on. The engine is given no table: it takes the gaps between a row's cells
// for the width of a space, and runs the words of each cell together. So the
// columns of a table are blocks of their own, and their lines are put back
// together across, row by row, once read.
struct Block {
    QRect rect;
    // Blocks side by side whose lines line up (the columns of a table) share
    // a number, 0 or more: a line read in one of them and the lines beside
    // it in the others are one line of the page. -1 for a block on its own.
    int row = -1;
    bool operator==(const Block &) const = default;
};
struct Blocks {
    QList<Block> blocks;
    // The height of a line of the page's usual text, in pixels.
    int textHeight = 0;
};
Blocks blocks(const QImage &inkOnWhite);

// A line read in a block, where it lies on the page.
struct Line {
    QString text;
    QRect box;
};
// The lines read in blocks that share a row number, as the page's lines:
// each made of the lines beside each other across the blocks, left to
// right, from the top down.
QStringList acrossRows(QList<Line> lines);

// Below this a pixel of inkOnWhite() counts as ink.
constexpr int inkBelow = 170;

} // namespace brisolt::PageLayout
