#pragma once

#include "common/required_hook.h"
#include "features/settings/domain/settings_enums.h"
#include "features/settings/presentation/playback_trace.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QDateTime>
#include <QList>

#include <memory>

namespace tarlo {

class CoverArtCells;
class IntegrationCells;
class ServerConfigNotifier;
class TarloDatabase;
class UpdateCells;
struct PackageInfo;
template <typename T>
class AsyncCell;
class ReachabilityTimerSource;
class ScheduledTimer;
class UpdateCheckActions;
class UpdateCheckStore;
struct UpdateInfo;

QString usageCategoryLabel(const QString& key);
QString networkTypeLabel(const QString& key);
// "No requests", "1 request", "<n> requests".
QString requestCountText(qint64 count);
// The version, with "-dev." and the build on the development channel.
QString aboutDisplayVersion(const QString& version, const QString& build, bool devChannel);
// Two columns on the desktop from 1100 logical pixels.
bool aboutUsesTwoColumns(bool desktop, double availableWidth);
// The install button's label for how a known update is delivered.
QString updateInstallLabel(UpdateDelivery delivery);

// The data used in one window of time.
struct AboutUsageRow {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString requests MEMBER requests CONSTANT FINAL)
    Q_PROPERTY(QString size MEMBER size CONSTANT FINAL)

public:
    QString title;
    QString requests;
    QString size;
    bool operator==(const AboutUsageRow&) const = default;
};

// One row of the data used by feature: a busy row while loading, else a
// message (its title alone) or a feature's total.
struct AboutFeatureRow {
    Q_GADGET
    Q_PROPERTY(bool loading MEMBER loading CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString size MEMBER size CONSTANT FINAL)

public:
    bool loading = false;
    QString title;
    QString subtitle;
    QString size;
    bool operator==(const AboutFeatureRow&) const = default;
};

// The About page: version, data usage by window and by feature, and the
// update entry. "Today" starts at local midnight and moves with it while
// the page is open.
class AboutViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayVersion READ displayVersion NOTIFY changed)
    Q_PROPERTY(QString plainVersion READ plainVersion NOTIFY changed)
    Q_PROPERTY(QList<tarlo::AboutUsageRow> usageRows READ usageRows NOTIFY changed)
    Q_PROPERTY(QList<tarlo::AboutFeatureRow> featureRows READ featureRows NOTIFY changed)
    Q_PROPERTY(bool updatesAllowed READ updatesAllowed NOTIFY changed)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
    Q_PROPERTY(bool checkingForUpdates READ checkingForUpdates NOTIFY changed)
    Q_PROPERTY(bool updateKnown READ updateKnown NOTIFY changed)
    Q_PROPERTY(QString installLabel READ installLabel NOTIFY changed)
    // Development builds offer the playback trace.
    Q_PROPERTY(bool devChannel READ devChannel CONSTANT)

public:
    struct Inputs {
        // The midnight timer; the system's when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
    };

    struct Deps {
        TarloDatabase& database;
        CoverArtCells& coverArt;
        UpdateCells& updates;
        IntegrationCells& integrations;
        AsyncCell<PackageInfo>& packageInfo;
        ServerConfigNotifier& serverConfig;
        // The application's clock.
        RequiredHook<QDateTime()> now;
        PlaybackTraceSources playbackTrace;
    };

    explicit AboutViewModel(Deps deps, QObject* parent = nullptr);
    AboutViewModel(Deps deps, Inputs inputs, QObject* parent = nullptr);
    ~AboutViewModel() override;

    QString displayVersion() const;
    QString plainVersion() const;
    // For "Today", "Last 7 Days", "Last 30 Days".
    QList<AboutUsageRow> usageRows() const;
    QList<AboutFeatureRow> featureRows() const;
    bool updatesAllowed() const;
    QString updateSubtitle() const;
    bool checkingForUpdates() const;
    bool updateKnown() const;
    QString installLabel() const;

    // "Check for Updates": one check at a time; the answer is a notice or
    // the update dialog.
    Q_INVOKABLE void checkForUpdates();
    // The install button of a known update.
    Q_INVOKABLE void openUpdate();

    // "tarlo-recent-logs-<yyyyMMdd-HHmmss>.txt" for the save dialog.
    Q_INVOKABLE QString recentLogsFileName() const;
    // The recent warnings and information lines with addresses and
    // credentials taken out, written whole or not at all. An empty path is
    // a cancelled save dialog: nothing happens.
    Q_INVOKABLE void saveRecentLogs(const QString& path);
    // The save dialog's choice; only a local file is written.
    Q_INVOKABLE void saveRecentLogsTo(const QUrl& file);
    bool devChannel() const;
    // "tarlo-playback-trace-<yyyyMMdd-HHmmss>.json" for the save dialog.
    Q_INVOKABLE QString playbackTraceFileName() const;
    // The playback trace, redacted, to the clipboard or to a local file
    // written whole or not at all.
    Q_INVOKABLE void copyPlaybackTrace();
    Q_INVOKABLE void savePlaybackTraceTo(const QUrl& file);
    // A tap on the version line: the display version to the clipboard.
    Q_INVOKABLE void copyVersion();
    // The start-up timeline, redacted, to the clipboard.
    Q_INVOKABLE void copyStartupDetails();
    // The failure notice of every diagnostics action: the one the
    // playback-recovery actions give.
    static QString diagnosticsFailedText();
    // Deletes this device's usage records, after the page's confirmation;
    // the outcome arrives as a notice.
    Q_INVOKABLE void resetUsage();

    Q_INVOKABLE static bool twoColumns(bool desktop, double availableWidth)
    {
        return aboutUsesTwoColumns(desktop, availableWidth);
    }

signals:
    void changed();
    // level: "info" or "error".
    void noticeRequested(const QString& message, const QString& level);
    // An UpdateDownloadDialogModel the page shows; it goes when the dialog
    // asks to close, or with this page.
    void updateDialogRequested(QObject* dialog);

private:
    struct Cells;
    void followToday();
    void showUpdate(const UpdateInfo& update);

    Deps deps_;
    Inputs inputs_;
    std::unique_ptr<Cells> cells_;
    std::unique_ptr<ScheduledTimer> midnight_;
    std::unique_ptr<UpdateCheckStore> ownStore_;
    std::unique_ptr<UpdateCheckActions> checks_;
};

} // namespace tarlo
