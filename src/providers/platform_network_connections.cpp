/*
 * Turns what QNetworkInformation reports, or a scan of the network interfaces, into the cached
 * list of connection kinds that connections() returns. The constructor and the backend's two
 * change signals lead to update(), which works the list out anew and emits connectionsChanged()
 * only when it differs from the cached one. askAgain() takes the same path on demand, so a changed
 * answer reaches the signal's listeners as well as the awaiting caller.
 */
#include "providers/platform_network_connections.h"

#include <QNetworkInterface>

namespace tarlo {

PlatformNetworkConnections::PlatformNetworkConnections(QObject* parent)
    : NetworkConnectionReader(parent)
{
    if (QNetworkInformation::loadDefaultBackend()) {
        information_ = QNetworkInformation::instance();
    }
    if (information_) {
        connect(information_, &QNetworkInformation::reachabilityChanged, this, &PlatformNetworkConnections::update);
        connect(information_, &QNetworkInformation::transportMediumChanged, this,
                &PlatformNetworkConnections::update);
    }
    // Fills the cache with or without a backend. Nobody can be connected to the signal yet, so the
    // first list has to be read through connections().
    update();
}

QList<ConnectionKind> PlatformNetworkConnections::connectionsFor(QNetworkInformation::Reachability reachability,
                                                                 QNetworkInformation::TransportMedium medium,
                                                                 bool reportsMedium)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    if (reachability == R::Disconnected) {
        return {ConnectionKind::none};
    }
    if (!reportsMedium) {
        // A reachability-only backend (glib): online says nothing of the kind.
        return reachability == R::Unknown ? QList<ConnectionKind>{} : QList<ConnectionKind>{ConnectionKind::other};
    }
    switch (medium) {
    case M::Ethernet:
        return {ConnectionKind::ethernet};
    case M::WiFi:
        return {ConnectionKind::wifi};
    case M::Cellular:
        return {ConnectionKind::mobile};
    case M::Bluetooth:
        return {ConnectionKind::bluetooth};
    case M::Unknown:
        break;
    }
    // Reached for M::Unknown: the backend did not say Disconnected, so the link counts as some
    // other kind and not as none.
    return {ConnectionKind::other};
}

QList<ConnectionKind> PlatformNetworkConnections::connectionsFromInterfaces()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        // The first match decides and its kind is not looked at, so a Wi-Fi interface found here
        // is also given as Ethernet.
        if (!interface.addressEntries().isEmpty()) {
            return {ConnectionKind::ethernet};
        }
    }
    return {ConnectionKind::none};
}

void PlatformNetworkConnections::update()
{
    ConnectionList next;
    if (information_) {
        const bool reportsMedium = information_->supports(QNetworkInformation::Feature::TransportMedium);
        auto kinds = connectionsFor(information_->reachability(), information_->transportMedium(), reportsMedium);
        // Empty stands for undecided, as with Unknown from a backend without a medium; only then
        // do the interfaces have the say.
        if (kinds.isEmpty()) {
            kinds = connectionsFromInterfaces();
        }
        next = kinds;
    } else {
        next = connectionsFromInterfaces();
    }
    if (next != connections_) {
        connections_ = next;
        emit connectionsChanged();
    }
}

QCoro::Task<ConnectionList> PlatformNetworkConnections::askAgain()
{
    // The backend's state is read synchronously; reading it again is the
    // platform's fresh answer.
    update();
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    const ConnectionList answer = connections_;
    co_return answer;
}

} // namespace tarlo
