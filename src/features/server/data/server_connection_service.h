#pragma once

#include "api/models/browse_models.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_auth.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace tarlo {

struct ServerConnectionProbeResult {
    QString apiVersion;
    bool useLegacyAuth = false;
    ServerCapabilities capabilities;
    bool operator==(const ServerConnectionProbeResult&) const = default;
};

// Does this address answer with these credentials, and how. Touches neither
// the database nor the shared client: every test builds its own clients.
class ServerConnectionService {
public:
    virtual ~ServerConnectionService() = default;
    virtual QCoro::Task<ServerConnectionProbeResult> testConnection(QString url, QString username,
                                                                    QString password) const = 0;
};

class SubsonicServerConnectionService : public ServerConnectionService {
public:
    explicit SubsonicServerConnectionService(SubsonicApiClientOptions clientOptions = {});

    // Token authentication first; legacy authentication only when the server
    // refuses tokens (error 41, or error 10 from a server older than API 1.13)
    // and the address does not send the password readable to a remote host.
    QCoro::Task<ServerConnectionProbeResult> testConnection(QString url, QString username,
                                                            QString password) const override;
    QCoro::Task<ServerConnectionProbeResult> probeServer(SubsonicAuthType authType, QString url, QString username,
                                                         QString password) const;
    static QCoro::Task<ServerCapabilities> fetchCapabilities(SubsonicApiClient& client);

private:
    QCoro::Task<bool> isClassicServerWithoutTokens(QString url) const;

    SubsonicApiClientOptions clientOptions_;
};

// "1.10.2" < "1.13.0"; false for a text that is not a version.
bool apiVersionBelow(const QString& version, int major, int minor);

} // namespace tarlo
