#pragma once

#include "features/mixes/data/instant_mix_notifier.h"
#include "features/mixes/data/mix_mode_reconciliation_controller.h"
#include "features/mixes/data/personal_radio_notifier.h"
#include "features/mixes/data/same_vibes_notifier.h"
#include "features/mixes/data/recommendation_session_coordinator.h"
#include "features/player/domain/playback_types.h"
#include "common/state_cell.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include <memory>

namespace tarlo {

class AppGraph;
class LibraryDao;
class PlaybackClock;
class SubsonicApiClient;

// The mixes' cells: recommendationSessionProvider (the coordinator) and
// instantMixProvider, personalRadioProvider and sameVibesProvider. Made on first use; they live as long as the graph and
// follow the playback snapshot, the queue replacement epoch and the
// server client.
class MixCells {
public:
    // Whether an outside song id has a server id (none: it has not).
    using SeedLookup = std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<SubsonicApiClient>, QString)>;

    // Without `seedLookup`, RecommendationService::resolveServerSeedId.
    explicit MixCells(AppGraph& graph, SeedLookup seedLookup = {});
    ~MixCells();

    RecommendationSessionCoordinator& recommendationSession() { return *coordinator_; }
    InstantMixNotifier& instantMix() { return *instantMix_; }
    // personalRadioProvider.
    PersonalRadioNotifier& personalRadio() { return *personalRadio_; }
    // sameVibesProvider.
    SameVibesNotifier& sameVibes() { return *sameVibes_; }
    // mixModeReconciliationProvider: made on first ask, then it follows the
    // preferred mix mode.
    MixModeReconciliationController& mixModeReconciliation();

    // serverMixSeedAvailableProvider: whether the song can seed a server mix;
    // none while that is being found out (the first ask starts it) and after
    // a failed look-up. Answers are kept for the playing song only (the one
    // the views ask about) and found afresh when the server client changes;
    // a look-up that may pass (a time-out, say) is tried again after 200,
    // 400 and 800 ms. The cell changes as answers come in.
    std::optional<bool> serverMixSeedAvailable(const QString& songId);
    StateCell& serverMixSeedAvailability() { return *seedAvailability_; }
    // The answer, or while it is unknown whether the id is a server item id.
    bool watchServerMixSeedAvailable(const QString& songId);

private:
    class QueuePort;

    AppGraph& graph_;
    std::unique_ptr<PlaybackClock> clock_;
    std::unique_ptr<QueuePort> queuePort_;
    std::unique_ptr<RecommendationSessionCoordinator> coordinator_;
    std::unique_ptr<InstantMixNotifier> instantMix_;
    std::unique_ptr<PersonalRadioNotifier> personalRadio_;
    LibraryDao* libraryDao_ = nullptr;
    std::unique_ptr<SameVibesNotifier> sameVibes_;
    std::unique_ptr<MixModeReconciliationController> reconciliation_;
    PlaybackSnapshot lastSnapshot_;
    // The last snapshot the mixes reacted to: they follow the queue, not
    // the position ticks.
    PlaybackSnapshot lastMixSnapshot_;
    // One song's look-up: its answer, or none while it runs or after it failed.
    struct SeedAnswer {
        std::optional<bool> value;
        // Which look-up owns the entry: a dropped entry's late answer is
        // not taken.
        quint64 lookup = 0;
        int retries = 0;
    };
    void lookUpSeed(QString songId, quint64 lookup);
    QCoro::Task<void> answerSeed(std::shared_ptr<SubsonicApiClient> client, QString songId, quint64 lookup);

    std::unique_ptr<StateCell> seedAvailability_;
    SeedLookup seedLookup_;
    QHash<QString, SeedAnswer> seedAnswers_;
    quint64 seedLookups_ = 0;
};

} // namespace tarlo
