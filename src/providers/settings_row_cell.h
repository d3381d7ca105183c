#pragma once

#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "database/database_errors.h"
#include "database/tables/app_settings_table.h"
#include "database/tarlo_database.h"
#include "providers/library_cells.h"
#include "providers/watch_rereads.h"

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// Reads the settings row (none while there is none).
using SettingsRowReader = std::function<QCoro::Task<std::optional<AppSettingsTableData>>()>;

namespace settings_row_cell_detail {

inline QCoro::Task<std::optional<AppSettingsTableData>> readRow(TarloDatabase* db)
{
    AppSettingsDao& dao = db->appSettingsDao();
    co_return co_await dao.getSettings();
}

struct State {
    quint64 generation = 0;
};

// A coroutine with its inputs by value: its frame owns them.
template <typename T>
QCoro::Task<void> readInto(StreamCell<T>* cell, std::shared_ptr<State> state, SettingsRowReader reader,
                           std::function<T(const std::optional<AppSettingsTableData>&)> map, quint64 generation,
                           std::weak_ptr<void> live)
{
    std::optional<AppSettingsTableData> row;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<AppSettingsTableData>> reading = reader();
        row = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (live.expired() || generation != state->generation) {
        co_return;
    }
    if (failure) {
        cell->fail(failure);
        co_return;
    }
    T value = map(row);
    if (!cell->state().value || !(*cell->state().value == value) || cell->state().error) {
        cell->publish(std::move(value));
    }
}

} // namespace settings_row_cell_detail

// A stream cell of one value read from the settings row (none while there
// is no row): read at once and after every commit that touched the row,
// published only when it changed. A read that ends after a newer one
// started, or after a commit of this process, is dropped. The row is read
// through `reader`.
template <typename T>
std::unique_ptr<StreamCell<T>> settingsRowCell(QString name, TarloDatabase& database,
                                               std::function<T(const std::optional<AppSettingsTableData>&)> map,
                                               SettingsRowReader reader)
{
    auto cell = std::make_unique<StreamCell<T>>(std::move(name));
    StreamCell<T>* raw = cell.get();
    auto state = std::make_shared<settings_row_cell_detail::State>();
    std::function<int(Connection&)> query = [](Connection&) { return 0; };
    std::shared_ptr<Watch<int>> watch(database.watch<int>(WatchedTables{AppSettingsTable::info()}, query).release());
    auto read = [raw, state, reader = std::move(reader), map]() {
        if (raw->isDisposed()) {
            return;
        }
        const quint64 generation = ++state->generation;
        std::weak_ptr<void> live = raw->liveToken();
        launchDetached(settings_row_cell_detail::readInto<T>(raw, state, reader, map, generation, live),
                       QStringLiteral("Settings read of %1").arg(raw->name()));
    };
    // A child of the cell: it goes with it, and stops hearing the watch
    // once the cell closes it.
    new WatchRereads(*watch, WatchRereads::Hooks{.outdated = [state] { ++state->generation; }, .reread = read}, raw);
    QObject::connect(watch.get(), &WatchQuery::failed, raw, [raw, source = watch.get()] {
        raw->fail(source->failure());
    });
    raw->onDispose([watch, state]() mutable {
        ++state->generation;
        watch.reset();
    });
    return cell;
}

// The same, reading the row of `database`.
template <typename T>
std::unique_ptr<StreamCell<T>> settingsRowCell(QString name, TarloDatabase& database,
                                               std::function<T(const std::optional<AppSettingsTableData>&)> map)
{
    TarloDatabase* db = &database;
    return settingsRowCell<T>(std::move(name), database, std::move(map),
                              [db] { return settings_row_cell_detail::readRow(db); });
}

} // namespace tarlo
