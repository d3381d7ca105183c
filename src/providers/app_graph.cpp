#include "providers/app_graph.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/network_connections.h"
#include "database/daos/app_settings_dao.h"
#include "database/database_errors.h"
#include "database/tables/app_settings_table.h"
#include "database/tarlo_database.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/app_settings_dao_store.h"
#include "features/settings/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "providers/platform_network_connections.h"

#include <QCoreApplication>

namespace tarlo {

// ---- settings stream ----

AppSettingsCell::AppSettingsCell(TarloDatabase& database, SettingsRepository& repository, QObject* parent)
    : StateCell(QStringLiteral("appSettingsProvider"), parent)
    , repository_(repository)
    , model_(AppSettingsModel::defaults())
{
    // The watch only says the row may have changed; the repository reads
    // it, credentials included.
    std::function<int(Connection&)> query = [](Connection&) { return 0; };
    watch_ = database.watch<int>(WatchedTables{AppSettingsTable::info()}, query);
    connect(watch_.get(), &WatchQuery::updated, this, &AppSettingsCell::refresh);
    connect(watch_.get(), &WatchQuery::failed, this, [this] {
        error_ = std::make_exception_ptr(DatabaseException(watch_->errorText()));
        emit changed();
    });
    onDispose([this] {
        ++generation_;
        watch_.reset();
    });
}

AppSettingsCell::~AppSettingsCell()
{
    dispose();
}

void AppSettingsCell::refresh()
{
    if (isDisposed()) {
        return;
    }
    launchDetached(load(++generation_), QStringLiteral("Settings read"));
}

QCoro::Task<void> AppSettingsCell::load(quint64 generation)
{
    std::weak_ptr<void> live = liveToken();
    std::optional<AppSettingsModel> model;
    std::exception_ptr failure;
    try {
        model = co_await repository_.loadSettings();
    } catch (...) {
        failure = std::current_exception();
    }
    if (live.expired() || generation != generation_) {
        co_return;
    }
    if (model) {
        error_ = {};
        hasModel_ = true;
        model_.setValue(*model);
    } else {
        // Not retryable: a database failure. The last model stays.
        error_ = failure;
        AppLogger::warning(QStringLiteral("Settings read failed: ") + typeNameOf(failure));
    }
    emit changed();
}

// ---- graph ----

AppGraph::AppGraph(Overrides overrides, std::vector<StateContainerObserver*> observers, QObject* parent)
    : QObject(parent)
    , overrides_(std::move(overrides))
    , observers_(std::move(observers))
{
    buildCoreCells();
    buildNetworkCells();
}

AppGraph::~AppGraph()
{
    // A graph left without dispose() still stops every cell; only the
    // awaited parts (closing its own database) are not waited for.
    for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
        (*it)->dispose();
    }
    cells_.clear();
}

QDateTime AppGraph::now() const
{
    return overrides_.clock ? overrides_.clock() : QDateTime::currentDateTimeUtc();
}

void AppGraph::adopt(std::unique_ptr<StateCell> cell)
{
    cell->setParent(this);
    adoptMember(*cell);
    cells_.push_back(std::move(cell));
}

void AppGraph::adoptMember(StateCell& cell)
{
    cell.disposedHook = [this](const QString& name) {
        for (StateContainerObserver* observer : observers_) {
            observer->didDisposeCell(name);
        }
    };
    for (StateContainerObserver* observer : observers_) {
        observer->didAddCell(cell.name());
    }
}

QStringList AppGraph::liveCells() const
{
    QStringList names;
    for (const auto& cell : cells_) {
        if (!cell->isDisposed()) {
            names << cell->name();
        }
    }
    return names;
}

void AppGraph::buildCoreCells()
{
    auto databaseCell = std::make_unique<StateCell>(QStringLiteral("tarloDatabaseProvider"));
    if (overrides_.database) {
        database_ = overrides_.database;
    } else {
        ownDatabase_ = std::make_unique<TarloDatabase>();
        database_ = ownDatabase_.get();
    }
    add(std::move(databaseCell));

    auto repositoryCell = std::make_unique<StateCell>(QStringLiteral("settingsRepositoryProvider"));
    if (overrides_.settingsRepository) {
        settingsRepository_ = overrides_.settingsRepository;
    } else {
        settingsDao_ = std::make_unique<AppSettingsDao>(*database_);
        settingsStore_ = std::make_unique<AppSettingsDaoStore>(*settingsDao_);
        std::unique_ptr<CredentialBackend> backend;
        if (overrides_.credentialBackend) {
            backend = overrides_.credentialBackend();
        } else {
            backend = std::make_unique<QtKeychainCredentialBackend>();
        }
        credentials_ = std::make_unique<SecureCredentialStore>(std::move(backend));
        ownSettingsRepository_ = std::make_unique<SettingsRepository>(*settingsStore_, *credentials_);
        settingsRepository_ = ownSettingsRepository_.get();
    }
    add(std::move(repositoryCell));

    appSettings_ = add(std::make_unique<AppSettingsCell>(*database_, *settingsRepository_));

    appLocale_ = add(std::make_unique<ValueCell<std::optional<QString>>>(QStringLiteral("appLocaleProvider")));
    AppSettingsCell* settings = appSettings_;
    appLocale_->setBinding([settings] { return settings->property().value().appLocale(); });

    packageInfo_ = add(std::make_unique<AsyncCell<PackageInfo>>(QStringLiteral("packageInfoProvider"),
                                                                []() -> QCoro::Task<PackageInfo> {
                                                                    co_return PackageInfo{
                                                                        QCoreApplication::applicationName(),
                                                                        QCoreApplication::applicationVersion(),
                                                                        QString()};
                                                                }));
    packageInfo_->start();
}

void AppGraph::buildNetworkCells()
{
    auto connectivityCell = std::make_unique<StateCell>(QStringLiteral("connectivityProvider"));
    if (overrides_.connectivity) {
        connectivity_ = overrides_.connectivity;
    } else {
        ownConnectivity_ = std::make_unique<PlatformNetworkConnections>();
        connectivity_ = ownConnectivity_.get();
    }
    connections_.setValue(connectivity_->connections());
    const auto connection = connect(connectivity_, &NetworkConnectionReader::connectionsChanged, this,
                                    [this] { connections_.setValue(connectivity_->connections()); });
    connectivityCell->onDispose([connection] { QObject::disconnect(connection); });
    add(std::move(connectivityCell));

    networkType_ = add(std::make_unique<ValueCell<NetworkType>>(QStringLiteral("networkTypeProvider"),
                                                                 NetworkType::other));
    networkType_->setBinding([this] { return networkTypeForConnections(connections_.value()); });
}

QCoro::Task<void> AppGraph::dispose()
{
    if (disposed_) {
        co_return;
    }
    disposed_ = true;
    for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
        (*it)->dispose();
    }
    ownSettingsRepository_.reset();
    credentials_.reset();
    settingsStore_.reset();
    settingsDao_.reset();
    if (ownDatabase_) {
        co_await ownDatabase_->close();
    }
    co_return;
}

} // namespace tarlo
