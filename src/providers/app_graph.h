#pragma once

#include "common/network_connections.h"
#include "common/network_type.h"
#include "common/state_container_observer.h"
#include "features/settings/domain/app_settings.h"
#include "providers/async_value.h"
#include "providers/state_cell.h"
#include "providers/value_cell.h"

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

class AppSettingsDao;
class AppSettingsDaoStore;
class CredentialBackend;
class NetworkConnectionReader;
class SecureCredentialStore;
class SettingsRepository;
class TarloDatabase;
template <typename T>
class Watch;

// What the start-up sequence or a test puts in place of a cell's own object.
// Objects given here belong to the caller: the graph never closes them.
struct AppGraphOverrides {
    TarloDatabase* database = nullptr;
    SettingsRepository* settingsRepository = nullptr;
    QObject* windowController = nullptr;
    std::function<QDateTime()> clock;
    NetworkConnectionReader* connectivity = nullptr;
    // For the graph's own settings repository; the system keyring otherwise.
    std::function<std::unique_ptr<CredentialBackend>()> credentialBackend;
    // Used by the audio bootstrap cells.
    std::function<QCoro::Task<void>()> engineInitializer;
    std::function<bool()> attemptGate;
};

// The installed package as the platform reports it.
struct PackageInfo {
    QString name;
    QString version;
    QString buildNumber;
};

// The settings stream: the last model read, the default model until the
// first. A failed read keeps the last model (a passing error must not flip
// theme or layout) and is shown as the cell's error.
class AppSettingsCell : public StateCell {
    Q_OBJECT
public:
    AppSettingsCell(TarloDatabase& database, SettingsRepository& repository, QObject* parent = nullptr);
    ~AppSettingsCell() override;

    AppSettingsModel model() const { return model_.value(); }
    // Read inside a binding to follow the settings.
    const QProperty<AppSettingsModel>& property() const { return model_; }
    bool hasModel() const { return hasModel_; }
    std::exception_ptr error() const { return error_; }
    quint64 generation() const { return generation_; }

    // Reads the row again (as after a commit).
    void refresh();

private:
    QCoro::Task<void> load(quint64 generation);

    SettingsRepository& repository_;
    std::unique_ptr<Watch<int>> watch_;
    QProperty<AppSettingsModel> model_;
    bool hasModel_ = false;
    std::exception_ptr error_;
    quint64 generation_ = 0;
};

// The application state graph: made once after the desktop bootstrap, cells
// created in dependency order and disposed in reverse.
class AppGraph : public QObject {
    Q_OBJECT
public:
    using Overrides = AppGraphOverrides;

    explicit AppGraph(Overrides overrides = {}, std::vector<StateContainerObserver*> observers = {},
                      QObject* parent = nullptr);
    ~AppGraph() override;

    // Disposes every cell, last created first, and awaits what must finish
    // (the graph's own database closes). Safe to call twice.
    QCoro::Task<void> dispose();
    bool isDisposed() const { return disposed_; }

    // Core cells.
    TarloDatabase& database() { return *database_; }
    SettingsRepository& settingsRepository() { return *settingsRepository_; }
    AppSettingsCell& appSettings() { return *appSettings_; }
    ValueCell<std::optional<QString>>& appLocale() { return *appLocale_; }
    AsyncCell<PackageInfo>& packageInfo() { return *packageInfo_; }
    // Network.
    NetworkConnectionReader& connectivity() { return *connectivity_; }
    ValueCell<NetworkType>& networkType() { return *networkType_; }

    QObject* windowController() const { return overrides_.windowController; }
    QDateTime now() const;

    // Names of the cells alive now, in creation order.
    QStringList liveCells() const;
    // Adds a cell to the graph: observers see it, its disposal is the graph's.
    template <typename Cell>
    Cell* add(std::unique_ptr<Cell> cell)
    {
        Cell* raw = cell.get();
        adopt(std::unique_ptr<StateCell>(cell.release()));
        return raw;
    }
    // A member of a family: observers see it come and go; the family owns it.
    void adoptMember(StateCell& cell);

private:
    void adopt(std::unique_ptr<StateCell> cell);
    void buildCoreCells();
    void buildNetworkCells();

    Overrides overrides_;
    std::vector<StateContainerObserver*> observers_;
    std::vector<std::unique_ptr<StateCell>> cells_;
    bool disposed_ = false;

    std::unique_ptr<TarloDatabase> ownDatabase_;
    TarloDatabase* database_ = nullptr;
    std::unique_ptr<AppSettingsDao> settingsDao_;
    std::unique_ptr<AppSettingsDaoStore> settingsStore_;
    std::unique_ptr<SecureCredentialStore> credentials_;
    std::unique_ptr<SettingsRepository> ownSettingsRepository_;
    SettingsRepository* settingsRepository_ = nullptr;
    AppSettingsCell* appSettings_ = nullptr;
    ValueCell<std::optional<QString>>* appLocale_ = nullptr;
    AsyncCell<PackageInfo>* packageInfo_ = nullptr;
    std::unique_ptr<NetworkConnectionReader> ownConnectivity_;
    NetworkConnectionReader* connectivity_ = nullptr;
    QProperty<ConnectionList> connections_;
    ValueCell<NetworkType>* networkType_ = nullptr;
};

} // namespace tarlo
