#include "measure/clipboardtext.h"

#include <gtest/gtest.h>

namespace {

// Cell (c, r) reads as a letter per column and the row number: "a0", "b0", ...
QString cell(int c, int r) { return QChar(char('a' + c)) + QString::number(r); }

TEST(ClipboardText, WholeTableEndsEveryLineWithCrLf)
{
    EXPECT_EQ(measure::copyAllText(cell, 3, 3).toStdString(),
              "a0\tb0\tc0\r\n"
              "a1\tb1\tc1\r\n"
              "a2\tb2\tc2\r\n");
}

TEST(ClipboardText, SelectionCopiesOnlyTheBlock)
{
    const QRect block(QPoint(2, 1), QPoint(4, 2)); // columns 2..4, rows 1..2
    EXPECT_EQ(measure::copySelectText(cell, block).toStdString(),
              "c1\td1\te1\r\n"
              "c2\td2\te2\r\n");
    EXPECT_EQ(measure::copySelectText(cell, QRect(3, 4, 1, 1)).toStdString(), "d4\r\n");
}

TEST(ClipboardText, SelectionWithDateAndTimeLeadsEachLine)
{
    const QRect block(QPoint(2, 3), QPoint(4, 4));
    EXPECT_EQ(measure::copySelectExText(cell, block).toStdString(),
              "a3\tb3\tc3\td3\te3\r\n"
              "a4\tb4\tc4\td4\te4\r\n");
    // A selection of the date column itself repeats it, as the cells are taken as they are.
    EXPECT_EQ(measure::copySelectExText(cell, QRect(0, 2, 1, 1)).toStdString(), "a2\tb2\ta2\r\n");
}

TEST(ClipboardText, NothingSelectedGivesNoText)
{
    EXPECT_TRUE(measure::copySelectText(cell, QRect()).isEmpty());
    EXPECT_TRUE(measure::copySelectExText(cell, QRect()).isEmpty());
}

} // namespace
