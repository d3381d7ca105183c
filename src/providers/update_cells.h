#pragma once

#include "common/required_hook.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/update_endpoints.h"
#include "features/settings/domain/update_info.h"
#include "providers/async_value.h"
#include "common/value_cell.h"

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class AppGraph;
class IntegrationSettingsPort;
class ExternalHttpClient;
class UpdateCheckStore;
class UpdateInstaller;
class UpdateService;
class LocalRadioStationDao;
class MatchFlowDao;
class RadioStationActions;
class SubsonicApiClient;

// Holds one request for a check that ignores the interval between checks.
class UpdateForceCheckNotifier {
public:
    void request() { pending_ = true; }
    bool consume() { return std::exchange(pending_, false); }
    bool isPending() const { return pending_; }

private:
    bool pending_ = false;
};

// The self-update cells and the small services over the database or the
// server client.
class UpdateCells {
public:
    using UpdateCell = AsyncCell<std::optional<UpdateInfo>>;
    using DismissedCell = AsyncCell<std::optional<QString>>;

    struct Inputs {
        // The build's channel; none is "stable".
        std::optional<QString> channel;
        // The update repository's check (forced or not); none while no
        // repository is built into the program, and then no offer exists.
        std::optional<RequiredHook<QCoro::Task<std::optional<UpdateInfo>>(bool forced)>> check;
        // The check store's state ("dismissedUpdate" among it); none
        // without a store.
        std::optional<RequiredHook<QCoro::Task<QVariantMap>()>> readCheckState;
        // With the update addresses and no check of its own, the cells check
        // through the update repository on the "updates" client, with the
        // check store in the application support directory.
        std::optional<UpdateEndpoints> endpoints;
        std::optional<QString> checkStateFile;
    };

    UpdateCells(AppGraph& graph, Inputs inputs = {});
    ~UpdateCells();

    ValueCell<UpdateSource>& updateSource() { return *source_; }
    // The user's choice of source: the check store takes the new source
    // identity first (a check and manifest of the other source are dropped),
    // then the settings save the choice; the source cell follows the
    // settings. Without a check store only the choice is saved.
    QCoro::Task<void> selectUpdateSource(UpdateSource source, IntegrationSettingsPort& settings);
    ValueCell<UpdateSource>& effectiveUpdateSource() { return *effective_; }
    AsyncCell<UpdateSourceAvailability>& updateSourceAvailability() { return *availability_; }
    ValueCell<QString>& updateHost() { return *host_; }
    bool devChannelBuild() const { return false; }
    // Whether a check is built in: without one no check ever runs, and no
    // screen may call the program up to date.
    bool hasCheck() const { return inputs_.check.has_value(); }
    UpdateForceCheckNotifier& updateForceCheck() { return forceCheck_; }
    // The check store and the "updates" client; none without the addresses.
    UpdateCheckStore* checkStore() { return store_.get(); }
    ExternalHttpClient* updateClient() { return client_.get(); }
    // A check the user asked for: sets the force flag, runs the update cell
    // again and gives its next settled value (its error is thrown). None
    // when no check ran (settings loading, update checks off, none built in).
    struct ForcedCheckResult {
        bool checked = false;
        std::optional<UpdateInfo> update;
    };
    QCoro::Task<ForcedCheckResult> forcedCheck();
    // The same in two steps: starting it (the force flag set and the cell
    // running again; throws when that fails) and waiting for its settled
    // value, whose error is thrown.
    struct ForcedCheckStart {
        std::shared_ptr<UpdateCell> cell;
        quint64 generation = 0;
        bool checked = false;
    };
    ForcedCheckStart startForcedCheck();
    static QCoro::Task<ForcedCheckResult> settledCheck(ForcedCheckStart started);
    // The download service of the effective source (made again when it
    // changes) and the installer; none without the addresses.
    UpdateService* updateService();
    UpdateInstaller& updateInstaller();
    // Disposed when nothing holds them.
    std::shared_ptr<UpdateCell> update();
    std::shared_ptr<DismissedCell> dismissedUpdate();
    // Checks again when the update cell is held; otherwise its next read
    // checks anyway.
    void invalidateUpdate();

    MatchFlowDao& matchFlowDao() { return *matchFlowDao_; }
    // Made again for each new client: read per use.
    RadioStationActions& radioStationActions() { return *radioActions_; }

    void disposeFamilies();

private:
    QCoro::Task<std::optional<UpdateInfo>> runCheck();
    void wireRepository();
    void rebuildRadioActions();

    AppGraph& graph_;
    Inputs inputs_;
    QString channel_;
    ValueCell<UpdateSource>* source_ = nullptr;
    ValueCell<UpdateSource>* effective_ = nullptr;
    AsyncCell<UpdateSourceAvailability>* availability_ = nullptr;
    ValueCell<QString>* host_ = nullptr;
    UpdateForceCheckNotifier forceCheck_;
    std::weak_ptr<UpdateCell> update_;
    std::weak_ptr<DismissedCell> dismissed_;
    MatchFlowDao* matchFlowDao_ = nullptr;
    LocalRadioStationDao* stations_ = nullptr;
    StateCell* radioCell_ = nullptr;
    std::unique_ptr<RadioStationActions> radioActions_;
    const SubsonicApiClient* radioClient_ = nullptr;
    std::unique_ptr<UpdateCheckStore> store_;
    std::unique_ptr<ExternalHttpClient> client_;
    std::unique_ptr<UpdateService> service_;
    std::unique_ptr<UpdateInstaller> installer_;
};

} // namespace tarlo
