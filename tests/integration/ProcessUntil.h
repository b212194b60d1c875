#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

// Turns the event loop until the predicate holds or a generous limit has passed; whether it
// holds in the end.
template <class Pred>
bool processUntil(Pred pred)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}
