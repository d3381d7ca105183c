#pragma once

#include "features/server/domain/network_connection_reader.h"

#include <QNetworkInformation>

namespace tarlo {

// The platform's connectivity through QNetworkInformation: the transport
// medium gives the kind (Ethernet, Wi-Fi, cellular → mobile), reachability
// says whether there is a network at all. Without a backend the interfaces
// are read instead: one up with an address counts as Ethernet, so a wired
// desktop is not an unknown, metered network for ever.
class PlatformNetworkConnections : public NetworkConnectionReader {
    Q_OBJECT
public:
    explicit PlatformNetworkConnections(QObject* parent = nullptr);

    ConnectionList connections() const override { return connections_; }
    QCoro::Task<ConnectionList> askAgain() override;
    bool hasBackend() const { return information_ != nullptr; }

    // The kinds for one report of the backend (public for tests).
    static QList<ConnectionKind> connectionsFor(QNetworkInformation::Reachability reachability,
                                                QNetworkInformation::TransportMedium medium,
                                                bool reportsMedium);
    // The fallback: up, running, not loopback and with an address.
    static QList<ConnectionKind> connectionsFromInterfaces();

private:
    void update();

    QNetworkInformation* information_ = nullptr;
    ConnectionList connections_;
};

} // namespace tarlo
