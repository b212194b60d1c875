#pragma once
// Moving the test pointer so the widget hears of it. Qt drops a move to where the pointer already
// is, and the pointer stays where the test before left it: a test that hovers the same spot as an
// earlier one saw nothing. The pointer first steps beside the spot, then onto it.

#include <QPoint>
#include <QTest>
#include <QWidget>

inline void movePointerTo(QWidget* widget, QPoint at)
{
    QTest::mouseMove(widget, at + QPoint(1, 1));
    QTest::mouseMove(widget, at);
}
