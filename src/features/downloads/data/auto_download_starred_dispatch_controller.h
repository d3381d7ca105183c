#pragma once

#include "common/network_type.h"
#include "common/required_hook.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_worker.h"
#include "features/downloads/domain/download_quality.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

// Downloads every liked album and song once per eligible period while
// "auto_download_starred_on_wifi" is on; the download service skips what is
// already there or queued. Its state is always 0: it exists for the effect.
class AutoDownloadStarredDispatchController : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        RequiredHook<bool()> serverConfigured;
        RequiredHook<bool()> autoDownloadStarred;
        RequiredHook<bool()> serverOnline;
        RequiredHook<NetworkType()> networkType;
        // The cellular streaming quality; none while the settings are not loaded.
        RequiredHook<std::optional<qint64>()> cellularMaxBitRate;
        RequiredHook<std::optional<QString>()> cellularFormat;
        // The saved download quality once the settings row has loaded; none
        // when its source went first.
        RequiredHook<QCoro::Task<std::optional<DownloadQualityPreference>>()> downloadPreference;
    };
    struct Options {
        // How long a run waits for the saved download quality before it is
        // skipped: a guess could queue songs in another quality.
        std::chrono::milliseconds preferenceWait{std::chrono::seconds(10)};
    };

    AutoDownloadStarredDispatchController(TarloDatabase& database, DownloadWorker& downloads, Inputs inputs,
                                          Options options, QObject* parent = nullptr);
    AutoDownloadStarredDispatchController(TarloDatabase& database, DownloadWorker& downloads, Inputs inputs,
                                          QObject* parent = nullptr)
        : AutoDownloadStarredDispatchController(database, downloads, std::move(inputs), Options{}, parent)
    {
    }

    int state() const { return 0; }
    bool triggered() const { return triggered_; }
    bool running() const { return running_; }

    // Called on every change of the watched conditions (and once after
    // construction).
    QCoro::Task<void> triggerIfEligible();
    void conditionsChanged();
    // After a sign-out: the next session's likes are downloaded once again.
    void resetForNextSession();

private:
    TarloDatabase& database_;
    DownloadWorker& downloads_;
    Inputs inputs_;
    Options options_;
    bool triggered_ = false;
    bool running_ = false;
};

} // namespace tarlo
