/*
 * Reads, watches and writes the single settings row of app_settings. Reads and writes go through
 * runRead and runWrite, which send a job to the transaction the DAO is bound to, or to the
 * database when there is none. Most typed getters load the whole row and pick one column, with a
 * fallback for a missing row. Streams start from a database watch whose signals fill a queue that
 * a coroutine generator drains. Writes mostly collect changed columns in a Change, which is
 * checked before the job is sent; transaction() runs a body on a second DAO bound to that
 * transaction.
 */
#include "database/daos/app_settings_dao.h"

#include "common/ordered_json.h"
#include "database/daos/app_settings_dao_checks.h"
#include "database/database_errors.h"
#include "database/tables/table_writer.h"
#include "database/tarlo_database.h"
#include "database/tables/database_tables.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

namespace tarlo {

namespace {

constexpr char kSelectRowSql[] = "SELECT * FROM app_settings WHERE id = 1 LIMIT 1";
// The same row that kSelectRowSql reads. Updates with this condition change nothing while the row
// is missing; saveAll, which upserts, is the write here that can create it.
constexpr char kRowCondition[] = "id = 1";

// Whatever a platform's guard decides, the row itself is handed on as read.
std::optional<AppSettingsTableData> isolateCloneDownloadFolder(std::optional<AppSettingsTableData> row)
{
    if (row) {
        (void)cloneRejectsDownloadFolder(row->customDownloadFolderPath);
    }
    return row;
}

// Gives an empty optional when the table has no row with id 1, which callers turn into their own
// fallback. The row is mapped while the statement lease is still held, because the columns are
// read from the statement's current row.
std::optional<AppSettingsTableData> selectRow(Connection& connection)
{
    CachedStatement statementLease = connection.cached(QString::fromLatin1(kSelectRowSql));
    Statement& statement = *statementLease;
    if (statement.step() != StepResult::Row) {
        return std::nullopt;
    }
    return tablesOf(statement.connection()).appSettingsTable().map(statement);
}

int updateRow(Connection& connection, const AppSettingsTableCompanion& change)
{
    TableWriter writer(connection);
    return writer.update(tablesOf(connection).appSettingsTable(), change, QString::fromLatin1(kRowCondition));
}

bool hasPresentMember(const AppSettingsTableCompanion& change)
{
    bool present = false;
    AppSettingsTableCompanion::visit(change, [&](int, const auto& member) { present = present || member.isPresent(); });
    return present;
}

// The deliveries of one watch, waited for by one generator. The generator
// resumes from the event loop, never inside the watch's own signal.
struct WatchQueue {
    std::deque<std::variant<std::optional<AppSettingsTableData>, std::exception_ptr>> items;
    std::coroutine_handle<> waiter;

    void push(std::variant<std::optional<AppSettingsTableData>, std::exception_ptr> item,
              const std::shared_ptr<WatchQueue>& self)
    {
        items.push_back(std::move(item));
        // Taking the handle out allows one scheduled resume per wait. If two items arrive back to
        // back, the first push schedules the resume and the second finds no waiter and just
        // queues; the generator then takes both without suspending in between.
        if (auto handle = std::exchange(waiter, {})) {
            // The generator's frame owns the queue, and a generator dropped before the timer fires
            // takes its frame with it. The weak pointer detects that, as resuming the handle then
            // would touch a destroyed frame.
            std::weak_ptr<WatchQueue> weak = self;
            QTimer::singleShot(0, [weak, handle] {
                if (!weak.expired()) {
                    handle.resume();
                }
            });
        }
    }
};

// Suspends the generator until the queue has an item. It hands over no value: the generator takes
// the front item itself after resuming. The plain pointer is enough because the generator's frame
// holds the shared one.
class WaitForItem {
public:
    explicit WaitForItem(WatchQueue* queue)
        : queue_(queue)
    {
    }
    bool await_ready() const noexcept { return !queue_->items.empty(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { queue_->waiter = handle; }
    void await_resume() const noexcept {}

private:
    WatchQueue* queue_;
};

} // namespace

// No value counts as 2, and anything stored is forced into 1 to 4: 0 becomes 1, 3 stays 3 and 9
// becomes 4.
qint64 clampMaxConcurrentDownloads(std::optional<qint64> count)
{
    return std::clamp<qint64>(count.value_or(2), 1, 4);
}

bool cloneRejectsDownloadFolder(const OptionalText& path)
{
    if (path) {
        (void)path->trimmed();
    }
    return false;
}

AppSettingsDao::AppSettingsDao(TarloDatabase& database)
    : database_(database)
{
}

// The transaction is held as a plain pointer, so it must stay alive for as long as this DAO runs
// reads or writes.
AppSettingsDao::AppSettingsDao(TarloDatabase& database, DatabaseTransaction* transaction)
    : database_(database)
    , transaction_(transaction)
{
}

const AppSettingsTable& AppSettingsDao::appSettingsTable() const
{
    return database_.appSettingsTable();
}

// The result type is whatever the job returns when called with a Connection&. Every one-off read
// here goes through this, so a DAO bound to a transaction reads inside it; the watches go to the
// database directly.
template <typename Fn>
auto AppSettingsDao::runRead(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>
{
    if (transaction_) {
        co_return co_await transaction_->read(std::move(fn));
    }
    co_return co_await database_.read(std::move(fn));
}

template <typename Fn>
auto AppSettingsDao::runWrite(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>
{
    if (transaction_) {
        co_return co_await transaction_->write(std::move(fn));
    }
    co_return co_await database_.write(std::move(fn));
}

// ---- reads and watches ----

QCoro::Task<std::optional<AppSettingsTableData>> AppSettingsDao::getSettings()
{
    // The job captures nothing from the DAO, so it can run elsewhere without reaching back into
    // this object.
    auto job = [](Connection& connection) { return selectRow(connection); };
    auto row = co_await runRead(job);
    co_return isolateCloneDownloadFolder(std::move(row));
}

// Always watches through the database, even on a DAO bound to a transaction. Unlike watchSettings,
// it hands the watch itself to the caller, who owns it.
std::unique_ptr<Watch<std::optional<AppSettingsTableData>>> AppSettingsDao::watchSettingsRow()
{
    std::function<std::optional<AppSettingsTableData>(Connection&)> query = selectRow;
    return database_.watch(WatchedTables{AppSettingsTable::info()}, query);
}

// Turns the watch's signals into a stream that goes on until the caller drops it or a read fails.
// The watch and the queue both live in the generator's frame, so dropping the generator ends the
// watch as well.
QCoro::AsyncGenerator<std::optional<AppSettingsTableData>> AppSettingsDao::watchSettings()
{
    auto queue = std::make_shared<WatchQueue>();
    const WatchedTables tables{AppSettingsTable::info()};
    // The watch keeps only the text of a failure; the read's own error is
    // kept here so that the stream ends with it unchanged. The slot is
    // written on the reader thread before the failure is signalled here.
    auto lastError = std::make_shared<std::exception_ptr>();
    // The slot is cleared at the start of each run, so an error from an earlier read cannot be
    // reported for a later failure. The exception is thrown on after being stored, because the
    // watch must still see the read fail.
    std::function<std::optional<AppSettingsTableData>(Connection&)> query =
        [lastError](Connection& connection) {
            *lastError = nullptr;
            try {
                return selectRow(connection);
            } catch (...) {
                *lastError = std::current_exception();
                throw;
            }
        };
    std::unique_ptr<Watch<std::optional<AppSettingsTableData>>> watch = database_.watch(tables, query);
    Watch<std::optional<AppSettingsTableData>>* source = watch.get();
    // The watch is also the context object, so the connection, and the queue reference its lambda
    // holds, go away together with the watch.
    QObject::connect(source, &WatchQuery::updated, source, [source, queue] {
        if (source->value()) {
            queue->push(*source->value(), queue);
        }
    });
    QObject::connect(source, &WatchQuery::failed, source, [source, queue, lastError] {
        // Only a failure outside the query (no connection) has no error of its own.
        std::exception_ptr error = std::exchange(*lastError, nullptr);
        queue->push(error ? error : std::make_exception_ptr(DatabaseException(source->errorText())), queue);
    });
    while (true) {
        co_await WaitForItem(queue.get());
        // The item leaves the queue before it is yielded or thrown, so the next round starts with
        // the following one.
        auto item = std::move(queue->items.front());
        queue->items.pop_front();
        // Errors wait their turn behind rows queued earlier, so those rows are still yielded
        // before the exception ends the generator.
        if (auto* error = std::get_if<std::exception_ptr>(&item)) {
            std::rethrow_exception(*error);
        }
        co_yield isolateCloneDownloadFolder(std::get<std::optional<AppSettingsTableData>>(std::move(item)));
    }
}

// Maps every row of watchSettings to one value. With dropEqual, a value equal to the last one
// yielded is skipped; without it, the value is repeated whenever the row is delivered again, even
// if another column changed. An error from watchSettings passes through and ends this stream too.
template <typename T>
QCoro::AsyncGenerator<T> AppSettingsDao::watchValue(std::function<T(const std::optional<Row>&)> valueOf,
                                                    bool dropEqual)
{
    auto rows = watchSettings();
    // Empty until something has been yielded, so the first value always goes out, even when it is
    // false or a null text.
    std::optional<T> last;
    auto it = co_await rows.begin();
    while (it != rows.end()) {
        T value = valueOf(*it);
        if (!dropEqual || !last || *last != value) {
            last = value;
            co_yield value;
        }
        co_await ++it;
    }
}

QCoro::Task<qint64> AppSettingsDao::getMaxConcurrentDownloads()
{
    const auto row = co_await getSettings();
    // The fallback for a missing row is the same 2 that the clamp gives for a missing value, and
    // watchMaxConcurrentDownloads uses it too; keep the three in step.
    co_return row ? clampMaxConcurrentDownloads(row->maxConcurrentDownloads) : 2;
}

QCoro::Task<bool> AppSettingsDao::getDownloadsPaused()
{
    const auto row = co_await getSettings();
    co_return row && row->downloadsPaused;
}

QCoro::Task<OptionalText> AppSettingsDao::getLastFullSyncAppBuild()
{
    const auto row = co_await getSettings();
    co_return row ? row->lastFullSyncAppBuild : std::nullopt;
}

QCoro::Task<qint64> AppSettingsDao::getCoverArtCacheMaxObjects()
{
    const auto row = co_await getSettings();
    co_return row ? row->coverArtCacheMaxObjects : 0;
}

QCoro::Task<qint64> AppSettingsDao::getRollingCacheBudgetMb()
{
    const auto row = co_await getSettings();
    // Must match the fallback in watchRollingCacheBudgetMb, or the getter and the stream would
    // disagree while there is no row.
    co_return row ? row->rollingCacheBudgetMb : 2048;
}

QCoro::AsyncGenerator<bool> AppSettingsDao::watchDownloadsPaused()
{
    return watchValue<bool>([](const std::optional<Row>& row) { return row && row->downloadsPaused; }, true);
}

QCoro::AsyncGenerator<qint64> AppSettingsDao::watchMaxConcurrentDownloads()
{
    // Equal values are compared after clamping: a stored 4 changed to 9 gives 4 both times, so the
    // second is not yielded.
    return watchValue<qint64>(
        [](const std::optional<Row>& row) {
            return row ? clampMaxConcurrentDownloads(row->maxConcurrentDownloads) : qint64(2);
        },
        true);
}

QCoro::AsyncGenerator<qint64> AppSettingsDao::watchOnboardingVersion()
{
    return watchValue<qint64>([](const std::optional<Row>& row) { return row ? row->onboardingVersion : 0; }, false);
}

QCoro::AsyncGenerator<qint64> AppSettingsDao::watchRollingCacheBudgetMb()
{
    return watchValue<qint64>([](const std::optional<Row>& row) { return row ? row->rollingCacheBudgetMb : 2048; },
                              false);
}

QCoro::AsyncGenerator<qint64> AppSettingsDao::watchCoverArtCacheMaxObjects()
{
    return watchValue<qint64>([](const std::optional<Row>& row) { return row ? row->coverArtCacheMaxObjects : 0; },
                              false);
}

QCoro::AsyncGenerator<OptionalText> AppSettingsDao::watchCustomColorPresets()
{
    return watchValue<OptionalText>(
        [](const std::optional<Row>& row) { return row ? row->customColorPresets : std::nullopt; }, false);
}

// ---- common writes ----

QCoro::Task<int> AppSettingsDao::updateSettingsRow(Change change)
{
    change.updatedAt = QDateTime::currentDateTime();
    co_return co_await updateSettingsColumns(std::move(change));
}

// Leaves updatedAt as the caller gave it, so without one the row's time stamp does not move. The
// check comes before the emptiness test, so it sees empty changes too.
QCoro::Task<int> AppSettingsDao::updateSettingsColumns(Change change)
{
    app_settings_checks::checkChange(appSettingsTable(), change);
    // With no column set there is nothing to update, so no job is sent and the result is 0.
    if (!hasPresentMember(change)) {
        co_return 0;
    }
    auto job = [change](Connection& connection) { return updateRow(connection, change); };
    co_return co_await runWrite(job);
}

// Inserts the row from values, or, when it exists, updates just the columns named in updateColumns
// plus the time stamp.
QCoro::Task<void> AppSettingsDao::saveAll(Change values, QStringList updateColumns)
{
    app_settings_checks::checkSaveAll(appSettingsTable(), values, updateColumns);
    const QDateTime now = QDateTime::currentDateTime();
    Change onConflict;
    // Copies the member at the same position from values for each listed column. The members
    // differ in type, so a second visit finds the partner: the type test lets the assignment
    // compile, and the index test picks the right one among members of equal type. This relies on
    // visit numbering members in the order of kColumns.
    AppSettingsTableCompanion::visit(onConflict, [&](int i, auto& member) {
        if (updateColumns.contains(QString::fromLatin1(AppSettingsTable::kColumns[i].sqlName))) {
            AppSettingsTableCompanion::visit(values, [&](int j, const auto& source) {
                if constexpr (std::is_same_v<std::decay_t<decltype(source)>, std::decay_t<decltype(member)>>) {
                    if (i == j) {
                        member = source;
                    }
                }
            });
        }
    });
    // Set after the copy, so the new time wins even if the list names that column. The insert and
    // the update share one time value.
    onConflict.updatedAt = now;
    values.id = qint64(1);
    values.updatedAt = now;
    auto job = [values, onConflict](Connection& connection) {
        TableWriter writer(connection);
        writer.upsert(tablesOf(connection).appSettingsTable(), values, onConflict);
    };
    co_await runWrite(job);
}

QCoro::Task<void> AppSettingsDao::transaction(std::function<QCoro::Task<void>(AppSettingsDao&)> body)
{
    TarloDatabase* database = &database_;
    // Captures the database pointer rather than this, and builds a DAO bound to the transaction.
    // That DAO lives in this coroutine's frame, so the body must not keep a reference to it after
    // it finishes.
    auto run = [database, body](DatabaseTransaction& tx) -> QCoro::Task<void> {
        AppSettingsDao inner(*database, &tx);
        co_await body(inner);
    };
    // A DAO already inside a transaction nests the new one in it instead of asking the database
    // for another.
    if (transaction_) {
        co_await transaction_->transaction(run);
    } else {
        co_await database_.transaction(run);
    }
}

// ---- grouped writes ----

QCoro::Task<void> AppSettingsDao::resetPlaybackDefaults()
{
    // "none" is an id that no stored preset can bear: no preset is selected.
    co_await savePlaybackAdjustments(QStringLiteral("none"), 0.0, 1.0);
    Change change;
    // An empty optional is assigned on purpose: it writes NULL to the column, whereas a member
    // left untouched keeps the stored value.
    change.wifiMaxBitRate = std::optional<qint64>();
    change.wifiFormat = OptionalText();
    change.cellularMaxBitRate = std::optional<qint64>(192);
    change.cellularFormat = OptionalText(QStringLiteral("opus"));
    change.cachedPlaybackFirst = false;
    change.scrobbleEnabled = true;
    change.fastSeekingEnabled = true;
    change.prefetchNextOnMobileData = true;
    change.gaplessEnabled = true;
    change.skipSilenceEnabled = false;
    change.crossfadeEnabled = false;
    change.crossfadeDurationSeconds = qint64(5);
    change.crossfadeType = QStringLiteral("normal");
    change.replayGainMode = QStringLiteral("smart");
    change.replayGainLoudness = QStringLiteral("normal");
    change.replayGainPreamp = 0.0;
    change.replayGainUntaggedDb = std::optional<double>();
    change.queueEndStartAgain = true;
    change.albumQueueEnabled = true;
    change.matchFlowEnabled = false;
    change.likedQueueEnabled = true;
    // This second write carries the time stamp; the adjustments written first go through
    // updateSettingsColumns, which sets none.
    co_await updateSettingsRow(std::move(change));
}

// The two optional texts treat null differently: a null selectedPresetId is written and clears the
// selection, while a null presetsJson leaves the stored presets alone. Pitch comes before speed in
// the parameters. The time stamp is not touched.
QCoro::Task<void> AppSettingsDao::savePlaybackAdjustments(OptionalText selectedPresetId, double pitchSemitones,
                                                          double speed, bool lockPitchToSpeed,
                                                          OptionalText presetsJson)
{
    Change change;
    change.playbackSpeed = speed;
    change.playbackPitchSemitones = pitchSemitones;
    change.lockPitchToSpeed = lockPitchToSpeed;
    change.selectedPlaybackPresetId = selectedPresetId;
    if (presetsJson) {
        change.playbackPresets = *presetsJson;
    }
    co_await updateSettingsColumns(std::move(change));
}

// Follows the same rule as savePlaybackAdjustments: a null id clears the selection, a null list
// keeps the stored looks.
QCoro::Task<void> AppSettingsDao::saveAppearanceLooks(OptionalText selectedLookId, OptionalText looksJson)
{
    Change change;
    change.selectedAppearanceLookId = selectedLookId;
    if (looksJson) {
        change.appearanceLooks = *looksJson;
    }
    co_await updateSettingsColumns(std::move(change));
}

QCoro::Task<void> AppSettingsDao::markSetupHighlightSeen(QString key)
{
    // Reading the list and writing it back happen in one transaction, so a key stored by another
    // write in between is not lost. All access must go through tx, not the outer DAO.
    auto body = [key](AppSettingsDao& tx) -> QCoro::Task<void> {
        const auto row = co_await tx.getSettings();
        // A missing row and a NULL column both count as an empty list.
        const QString stored = row && row->setupHighlightsSeen ? *row->setupHighlightsSeen : QStringLiteral("[]");
        QStringList seen;
        const auto json = tryParseOrderedJson(stored);
        // Text that does not parse, or is not an array, leaves seen empty, so the list is rebuilt
        // with just the new key. Within an array, entries that are not strings and repeats are
        // dropped: ["a", 1, "b", "a"] with key "c" is stored as ["a", "b", "c"].
        if (json && json->is_array()) {
            for (const auto& element : *json) {
                const QString text = qStringOf(element);
                if (element.is_string() && !seen.contains(text)) {
                    seen.append(text);
                }
            }
        }
        // Nothing is written for a known key, so the time stamp stays and watches are not woken
        // for it.
        if (seen.contains(key)) {
            co_return;
        }
        seen.append(key);
        OrderedJson list = OrderedJson::array();
        for (const QString& text : seen) {
            list.push_back(jsonString(text));
        }
        Change change;
        change.setupHighlightsSeen = OptionalText(dumpOrderedJson(list));
        co_await tx.updateSettingsRow(std::move(change));
    };
    co_await transaction(body);
}

QCoro::Task<void> AppSettingsDao::deleteAllPresets()
{
    // Current and retired columns are emptied in one transaction, so no reader sees one set
    // cleared and the other still filled.
    auto body = [](AppSettingsDao& tx) -> QCoro::Task<void> {
        Change change;
        change.appearanceLooks = QStringLiteral("[]");
        change.selectedAppearanceLookId = OptionalText();
        change.playbackPresets = QStringLiteral("[]");
        change.selectedPlaybackPresetId = OptionalText();
        co_await tx.updateSettingsColumns(std::move(change));
        // Columns of older schemas that the declaration no longer has.
        auto retired = [](Connection& connection) {
            QStringList names;
            // The actual columns are looked up first because SQLite refuses to prepare an UPDATE
            // that names a column the table lacks, and that error would fail the whole
            // transaction.
            CachedStatement statementLease = connection.cached(QStringLiteral("PRAGMA table_info(app_settings)"));
            Statement& statement = *statementLease;
            const int name = statement.columnIndex(QStringLiteral("name"));
            while (statement.step() == StepResult::Row) {
                names.append(statement.columnText(name));
            }
            if (names.contains(QStringLiteral("color_tuning_presets"))) {
                executeStatement(connection,
                                 QStringLiteral("UPDATE app_settings SET color_tuning_presets = '[]' WHERE id = 1"), {});
            }
            if (names.contains(QStringLiteral("selected_color_tuning_preset_id"))) {
                executeStatement(
                    connection, QStringLiteral("UPDATE app_settings SET selected_color_tuning_preset_id = NULL WHERE id = 1"),
                    {});
            }
        };
        co_await tx.runWrite(retired);
    };
    co_await transaction(body);
}

// A null argument leaves its column as stored. The time stamp is written even when both are null,
// since the change goes through updateSettingsRow.
QCoro::Task<int> AppSettingsDao::updateIntegrationSettings(std::optional<bool> master, OptionalText disabledJson)
{
    Change change;
    if (master) {
        change.externalIntegrationsEnabled = *master;
    }
    if (disabledJson) {
        change.disabledIntegrations = *disabledJson;
    }
    co_return co_await updateSettingsRow(std::move(change));
}

QCoro::Task<int> AppSettingsDao::setHapticCategoryEnabled(qint64 categoryBit, bool enabled)
{
    app_settings_checks::checkHapticCategoryBit(categoryBit);
    const qint64 now = QDateTime::currentDateTime().toSecsSinceEpoch();
    // The column holds the disabled categories, so enabling clears the bit and disabling sets it.
    // From 5, enabling bit 4 gives 1, and disabling bit 2 gives 7. SQLite computes the new value
    // from the stored one in a single statement, so toggles of different bits do not overwrite
    // each other.
    auto job = [categoryBit, enabled, now](Connection& connection) {
        return executeStatement(connection,
                                QStringLiteral("UPDATE app_settings SET haptics_disabled = CASE WHEN ?1 THEN "
                                               "haptics_disabled & ~?2 ELSE haptics_disabled | ?2 END, "
                                               "updated_at = ?3 WHERE id = 1"),
                                {SqlValue(qint64(enabled ? 1 : 0)), SqlValue(categoryBit), SqlValue(now)});
    };
    co_return co_await runWrite(job);
}

// The mode is always written; a null bit rate or format keeps the stored one, so this method
// cannot clear either.
QCoro::Task<void> AppSettingsDao::setDownloadQualityMode(QString modeName, std::optional<qint64> bitRate,
                                                           OptionalText format)
{
    Change change;
    change.downloadQualityMode = modeName;
    if (bitRate) {
        change.downloadMaxBitRate = *bitRate;
    }
    if (format) {
        change.downloadFormat = *format;
    }
    co_await updateSettingsRow(std::move(change));
}

} // namespace tarlo
