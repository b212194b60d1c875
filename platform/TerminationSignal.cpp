/*
 * Turns termination signals into an ordinary call of quit from the event loop. The handler writes
 * one byte into a socket pair, and a notifier on the other end drains it and calls quit. install()
 * first undoes an earlier installation through stop(), so one callback is active at a time.
 */
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace TerminationSignal {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to a descriptor; the event loop reads the other end.
int wakeDescriptors[2] = {-1, -1};

struct Listener {
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> quit;
};

Listener& listener()
{
    static Listener shared;
    return shared;
}

extern "C" void onSignal(int)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakeDescriptors[1], &byte, 1);
    errno = saved;
}

} // namespace

void install(std::function<void()> quit)
{
    stop();
    // Non-blocking on both ends: a full buffer cannot hang the handler, and the draining read loop
    // ends once nothing is left.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeDescriptors) != 0)
        return;
    Listener& l = listener();
    l.quit = std::move(quit);
    l.notifier = std::make_unique<QSocketNotifier>(wakeDescriptors[0], QSocketNotifier::Read);
    QObject::connect(l.notifier.get(), &QSocketNotifier::activated, l.notifier.get(), [] {
        char bytes[16];
        while (::read(wakeDescriptors[0], bytes, sizeof bytes) > 0) {
        }
        if (listener().quit)
            listener().quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Handlers go in last, when the descriptors and the callback are ready.
    for (int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
}

void stop()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    if (wakeDescriptors[0] < 0)
        return;
    // Default actions return before the descriptors close, so a later signal does not write to a
    // closed or reused one.
    for (int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
    Listener& l = listener();
    l.notifier.reset();
    l.quit = {};
    ::close(wakeDescriptors[0]);
    ::close(wakeDescriptors[1]);
    wakeDescriptors[0] = wakeDescriptors[1] = -1;
}

} // namespace TerminationSignal
