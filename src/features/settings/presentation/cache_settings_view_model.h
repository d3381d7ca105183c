#pragma once

#include "common/required_hook.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

namespace cache_settings_enums {
Q_NAMESPACE
// The streaming cache's figures: still read, shown, or not readable.
enum class CacheStatsState { loading, value, error };
Q_ENUM_NS(CacheStatsState)
} // namespace cache_settings_enums
using cache_settings_enums::CacheStatsState;

class AppearanceLooksController;
class CoverArtCells;
class RollingCacheCells;
class SubsonicApiClient;
class TarloDatabase;
class TarloPlaybackHandler;
class TrackedTasks;

// "<MB / 1024 with one decimal> GB".
QString cacheBudgetText(qint64 megabytes);
// "<n> images" in the grouped decimal form, "1 image" for one.
QString coverLimitText(qint64 images);
// "No cached tracks", "1 cached track", "<n> cached tracks".
QString cachedTracksText(qint64 count);
// "Caching current track…", with " <0..100>%" when the progress is known.
QString rollingCacheActivityText(std::optional<double> progress);
// Bytes of the regular files under each folder; links are not followed and
// count nothing, a missing folder or an unreadable file counts 0.
qint64 regularFileBytesUnder(const QStringList& folders);

// The "Storage & Cache" page: the streaming cache and its budget, the
// cover-art cache and its limit, the pre-cache of all album art, the clears
// and the presets wipe. Writes run in the settings writes, so a
// released slider is stored even when the page closes at once.
class CacheSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool budgetLoaded READ budgetLoaded NOTIFY changed)
    Q_PROPERTY(double budgetMb READ budgetMb NOTIFY changed)
    Q_PROPERTY(QString budgetText READ budgetText NOTIFY changed)
    Q_PROPERTY(tarlo::cache_settings_enums::CacheStatsState statsState READ statsState NOTIFY changed)
    Q_PROPERTY(QString statsUsageText READ statsUsageText NOTIFY changed)
    Q_PROPERTY(double statsFraction READ statsFraction NOTIFY changed)
    Q_PROPERTY(QString statsTracksText READ statsTracksText NOTIFY changed)
    Q_PROPERTY(bool caching READ caching NOTIFY changed)
    Q_PROPERTY(double cachingProgress READ cachingProgress NOTIFY changed)
    Q_PROPERTY(QString cachingText READ cachingText NOTIFY changed)
    Q_PROPERTY(bool coverLimitLoaded READ coverLimitLoaded NOTIFY changed)
    Q_PROPERTY(double coverLimit READ coverLimit NOTIFY changed)
    Q_PROPERTY(bool noCoverLimit READ noCoverLimit NOTIFY changed)
    Q_PROPERTY(QString coverLimitText READ coverLimitLabel NOTIFY changed)
    Q_PROPERTY(bool storageMeasured READ storageMeasured NOTIFY changed)
    Q_PROPERTY(QString coverStorageText READ coverStorageText NOTIFY changed)
    Q_PROPERTY(bool preCaching READ preCaching NOTIFY changed)
    Q_PROPERTY(QString preCacheText READ preCacheText NOTIFY changed)
    Q_PROPERTY(double preCacheFraction READ preCacheFraction NOTIFY changed)
    Q_PROPERTY(bool preCacheOffered READ preCacheOffered NOTIFY changed)

public:
    static constexpr qint64 kDefaultBudgetMb = 2048;
    static constexpr qint64 kNoLimitOffImages = 500;

    struct Inputs {
        // The folders the cover-art caches keep their images in.
        RequiredHook<QStringList()> coverArtFolders;
    };
    // The two cover-art caches of the cells.
    static Inputs inputsOf(CoverArtCells& coverArt);

    struct Deps {
        TarloDatabase& database;
        RollingCacheCells& rollingCache;
        CoverArtCells& coverArt;
        // Writes that may outlive the page; the exit awaits them.
        TrackedTasks& settingsWrites;
        // The playback handler; none before the engine started.
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
        // None without a signed-in server.
        RequiredHook<std::shared_ptr<SubsonicApiClient>()> subsonicApi;
        // The application's Looks controller, made when the presets are wiped.
        RequiredHook<AppearanceLooksController&()> looks;
    };

    explicit CacheSettingsViewModel(Deps deps, QObject* parent = nullptr);
    CacheSettingsViewModel(Deps deps, Inputs inputs, QObject* parent = nullptr);
    ~CacheSettingsViewModel() override;

    bool busy() const { return busy_; }
    bool budgetLoaded() const { return budgetMb_.has_value(); }
    double budgetMb() const { return double(budgetMb_.value_or(kDefaultBudgetMb)); }
    QString budgetText() const { return cacheBudgetText(budgetMb_.value_or(kDefaultBudgetMb)); }
    // "loading", "error" or "value".
    CacheStatsState statsState() const;
    QString statsUsageText() const;
    double statsFraction() const;
    QString statsTracksText() const;
    bool caching() const;
    // −1 while the progress is unknown.
    double cachingProgress() const;
    QString cachingText() const;
    bool coverLimitLoaded() const { return coverLimit_.has_value(); }
    double coverLimit() const { return double(coverLimit_.value_or(0)); }
    bool noCoverLimit() const { return coverLimit_.value_or(0) == 0; }
    QString coverLimitLabel() const { return coverLimitText(coverLimit_.value_or(0)); }
    bool storageMeasured() const { return coverStorage_.has_value(); }
    QString coverStorageText() const;
    bool preCaching() const { return preCaching_; }
    QString preCacheText() const;
    // −1 (indeterminate) while the total is below 1.
    double preCacheFraction() const;
    bool preCacheOffered() const { return coverLimitLoaded() && noCoverLimit() && !preCaching_; }

    // A slider moves: the shown value follows (whole MB or images); only a
    // release stores it.
    Q_INVOKABLE void moveBudget(double megabytes);
    Q_INVOKABLE void releaseBudget();
    Q_INVOKABLE void setNoCoverLimit(bool on);
    Q_INVOKABLE void moveCoverLimit(double images);
    Q_INVOKABLE void releaseCoverLimit();
    // After the page's confirmation.
    Q_INVOKABLE void clearStreamingCache();
    Q_INVOKABLE void clearCoverArtCache();
    Q_INVOKABLE void deleteAllPresets();
    Q_INVOKABLE void preCacheAllCoverArt();

    // Ends when the load and the first measurement are done (tests).
    QCoro::Task<void> loaded();

signals:
    void changed();
    // level: "info", "success" or "error"; the current notice goes first.
    void noticeRequested(const QString& message, const QString& level);

private:
    struct Cells;
    QCoro::Task<void> load();
    QCoro::Task<void> measure();
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> work, QString failureText);
    void saveBudget(qint64 megabytes);
    void saveCoverLimit(qint64 images);
    void notice(const QString& message, const QString& level);

    Deps deps_;
    Inputs inputs_;
    std::unique_ptr<Cells> cells_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<qint64> budgetMb_;
    std::optional<qint64> coverLimit_;
    std::optional<qint64> coverStorage_;
    bool busy_ = false;
    bool preCaching_ = false;
    qint64 preCacheDone_ = 0;
    qint64 preCacheTotal_ = 0;
    std::shared_ptr<struct CacheSettingsLoad> load_;
};

} // namespace tarlo
