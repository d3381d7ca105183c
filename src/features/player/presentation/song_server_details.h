#pragma once

#include "common/network_type.h"
#include "common/required_hook.h"
#include "providers/async_value.h"
#include "common/cell_family.h"
#include "common/value_cell.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

class NetworkReconcilingController;
class ServerConfigNotifier;
class SubsonicApiClient;

// The server cannot be reached now; the member runs again by itself once
// the network is back or the address is reconciled.
class MediaInfoDeferred : public std::runtime_error {
public:
    MediaInfoDeferred()
        : std::runtime_error("Server details deferred until the server can be reached")
    {
    }
};

// songServerDetailsProvider: the server's song object per song id, fetched
// while someone holds the member (cancelled when the last lets go), with no
// automatic retry. Song not found on the server: none.
class SongServerDetailsCells {
public:
    using Cell = AsyncCell<std::optional<QJsonObject>>;

    // What a member reads and follows; every reference outlives the family.
    struct Deps {
        // The active server's client; none without a server.
        RequiredHook<std::shared_ptr<SubsonicApiClient>()> api;
        // Changes with the server or the user.
        StateCell& apiCell;
        ServerConfigNotifier& serverConfig;
        ValueCell<NetworkType>& networkType;
        NetworkReconcilingController& reconciling;
    };

    explicit SongServerDetailsCells(Deps deps);
    ~SongServerDetailsCells();

    std::shared_ptr<Cell> get(const QString& songId) { return family_.get(songId); }
    bool isLive(const QString& songId) const { return family_.isLive(songId); }
    // Opening Track Info: a failed member that is not loading runs again.
    void retryFailed(const QString& songId);

private:
    std::unique_ptr<Cell> make(const QString& songId);
    Deps deps_;
    CellFamily<QString, Cell> family_;
};

} // namespace tarlo
