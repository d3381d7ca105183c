#pragma once

#include "common/required_hook.h"
#include "features/library/domain/library_sync_plan.h"
#include "features/settings/presentation/sync_settings_texts.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppSettingsCell;
class LibrarySyncCells;
class ServerConfigNotifier;
class TarloDatabase;
class TrackedTasks;
class WatchQuery;
template <typename T>
class ValueCell;

// The "Sync Settings" page over the published sync state, the network
// policy and the stored settings; it keeps no copy of them.
class SyncSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SyncSettingsLine> notices READ notices NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool offerMobileData READ offerMobileData NOTIFY changed)
    Q_PROPERTY(bool awaitingConfirmation READ awaitingConfirmation NOTIFY changed)
    Q_PROPERTY(bool realFailure READ realFailure NOTIFY changed)
    Q_PROPERTY(bool unmeteredOnly READ unmeteredOnly NOTIFY changed)
    Q_PROPERTY(int storedInterval READ storedInterval NOTIFY changed)
    Q_PROPERTY(int selectedInterval READ selectedInterval NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SyncIntervalOption> intervalOptions READ intervalOptions CONSTANT)
    Q_PROPERTY(QString lastLibraryChange READ lastLibraryChangeText NOTIFY changed)
    Q_PROPERTY(QString lastLibraryChangeTime READ lastLibraryChangeTime NOTIFY changed)
    // The layout decides the plan lines, the metrics panel and the cards.
    Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SyncSettingsLine> planLines READ planLines NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SyncSettingsLine> runLines READ runLines NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SyncSettingsLine> metricTiles READ metricTiles NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SyncSettingsLine> timeRows READ timeRows NOTIFY changed)

public:
    struct Hooks {
        // The shared confirmation: title, message, confirm label.
        RequiredHook<QCoro::Task<bool>(QString, QString, QString)> confirm;
        RequiredHook<void(const QString&)> notice; // info, 2 s
    };

    struct Deps {
        TarloDatabase& database;
        AppSettingsCell& settings;
        LibrarySyncCells& librarySync;
        ValueCell<SyncNetworkPolicy>& syncNetworkPolicy;
        ServerConfigNotifier& serverConfig;
        // Writes and syncs that may outlive the page; the exit awaits them.
        TrackedTasks& settingsWrites;
    };

    SyncSettingsViewModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~SyncSettingsViewModel() override;

    QString statusLine() const;
    QList<SyncSettingsLine> notices() const;
    bool running() const;
    bool offerMobileData() const;
    bool awaitingConfirmation() const;
    bool realFailure() const;
    bool unmeteredOnly() const;
    int storedInterval() const;
    int selectedInterval() const;
    QList<SyncIntervalOption> intervalOptions() const;
    QString lastLibraryChangeText() const;
    QString lastLibraryChangeTime() const;
    bool desktop() const { return desktop_; }
    void setDesktop(bool desktop);
    QList<SyncSettingsLine> planLines() const;
    QList<SyncSettingsLine> runLines() const;
    QList<SyncSettingsLine> metricTiles() const;
    QList<SyncSettingsLine> timeRows() const;
    // The metrics panel's columns and tile width for an available width.
    Q_INVOKABLE int metricColumns(double availableWidth) const;
    Q_INVOKABLE double metricTileWidth(double availableWidth) const;

    Q_INVOKABLE void setUnmeteredOnly(bool on);
    Q_INVOKABLE void chooseInterval(int minutes);
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void syncOnMobileData();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void repair();
    Q_INVOKABLE void discard();

    // The flows as tasks (tests).
    QCoro::Task<void> runRepair();
    QCoro::Task<void> runDiscard();

signals:
    void changed();

private:
    QCoro::Task<bool> ask(QString title, QString message, QString confirmLabel);
    // Follows the signed-in server's sync-state row (the last fallback of
    // the catalogue update time).
    void watchSyncStateRow();

    Deps deps_;
    Hooks hooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool desktop_ = false;
    std::optional<qint64> watchedServer_;
    std::unique_ptr<WatchQuery> syncStateRow_;
};

} // namespace tarlo
