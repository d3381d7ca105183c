#pragma once

#include "common/error_description.h"
#include "database/tables/server_config_table.h"
#include "features/server/domain/server_config_model.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace tarlo {

class ServerCredentialStore;
class TarloDatabase;

// The stored server belongs to another account or address.
class RetainedServerMismatchException : public std::runtime_error, public NamedError {
public:
    RetainedServerMismatchException()
        : std::runtime_error("The stored server belongs to a different account.")
    {
    }
    const char* typeName() const override { return "RetainedServerMismatchException"; }
};

class ServerProfileMissingException : public std::logic_error, public NamedError {
public:
    ServerProfileMissingException()
        : std::logic_error("No server profile to update.")
    {
    }
    const char* typeName() const override { return "ServerProfileMissingException"; }
};

// The one server_config row and its two secrets as a model. The row never
// holds the password, the user info of an address or a credential query.
class ServerConfigRepository {
public:
    ServerConfigRepository(TarloDatabase& database, ServerCredentialStore& credentials);

    // The signed-in server with its password; none (and every row signed
    // out) when no password is stored.
    QCoro::Task<std::optional<ServerConfigModel>> getServerConfig();
    // The stored row, signed in or not, with an empty password.
    QCoro::Task<std::optional<ServerConfigModel>> getRetainedServer();
    // The first stored row, its address cleaned first; a worker without a
    // session reads its id from it.
    QCoro::Task<std::optional<ServerConfigModel>> readFirstServer();
    // False for a model without id or with lastSynced; else whether the
    // server's catalogue is still unusable.
    QCoro::Task<bool> readInitialSyncRequired(ServerConfigModel model);
    QCoro::Task<RetainedServerMatch> matchRetainedServer(ServerConfigModel model);
    QCoro::Task<void> save(ServerConfigModel model);
    QCoro::Task<void> updateSecondAddress(std::optional<QString> alternateUrl, bool isInternal);
    QCoro::Task<void> saveServerFingerprint(ServerFingerprint fingerprint);
    QCoro::Task<void> saveCapabilities(ServerCapabilities capabilities);
    QCoro::Task<void> clearCredentials();
    QCoro::Task<void> setLastSynced(QDateTime time);
    QCoro::Task<void> updateLastSynced(QDateTime lastFullSynced, QDateTime lastSynced);

    static QString cleanUrl(const QString& url);

private:
    QCoro::Task<std::optional<ServerConfigModel>> mapRowToModel(std::optional<ServerConfigTableData> row);
    QCoro::Task<ServerConfigTableData> scrubStoredUrl(ServerConfigTableData row);
    QCoro::Task<void> storeConfiguration(const ServerConfigModel& model, const std::optional<ServerConfigTableData>& row,
                                         const std::optional<AddressCandidate>& match);

    TarloDatabase& database_;
    ServerCredentialStore& credentials_;
};

} // namespace tarlo
