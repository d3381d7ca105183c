#include "common/termination_signals.h"

#include "common/app_logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace tarlo {
namespace {

int signalSockets[2] = {-1, -1};
volatile std::sig_atomic_t requested = 0;
std::atomic<bool> quitting{true};
bool notifierMade = false;

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    requested = 1;
    if (signalSockets[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
    }
    errno = savedErrno;
}

// exit() ends every running loop, and a nested one (a library waiting for
// its own reply) would take that for a failure: with one running, the exit
// waits until the main loop is the innermost again. exit(), not quit():
// quit() first asks the windows to close, and the window controller refuses
// that to run its own close.
void exitMainLoop()
{
    if (!quitting.load()) {
        return;
    }
    if (QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(20, QCoreApplication::instance(), &exitMainLoop);
        return;
    }
    QCoreApplication::exit(0);
}

} // namespace

void installTerminationSignalHandlers()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0) {
        signalSockets[0] = signalSockets[1] = -1;
        AppLogger::warning(QStringLiteral("Termination signal handling unavailable: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGHUP (the terminal or session went away) ends the program as
    // SIGTERM does; left at its default it would skip the orderly shutdown.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void quitOnTerminationSignals()
{
    installTerminationSignalHandlers();
    if (notifierMade || signalSockets[0] < 0 || !QCoreApplication::instance()) {
        return;
    }
    notifierMade = true;
    // Owned by the application object.
    auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(signalSockets[0], buffer, sizeof buffer) > 0) {
        }
        if (quitting.load()) {
            exitMainLoop();
        }
    });
}

void stopQuittingOnTermination()
{
    quitting.store(false);
}

bool terminationRequested()
{
    return requested != 0;
}

} // namespace tarlo
