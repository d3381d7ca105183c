/*
 * Keeps the list of saved appearance Looks, and which of them matches or is selected, in step with
 * the stored settings, and carries out applying, restoring, saving and deleting. Public operations
 * queue on lane_ and then run their "Now" counterpart. That one writes through the DAO, lets
 * waitForSettings() hold until the settings cell shows the write, and publishes the new state.
 * disposed_ and waits_ tie this together: dispose() fails the open waits and stops further
 * publishing. Apart from deleteAllPresets(), operations turn failures into a return value and a
 * log line.
 */
#include "features/settings/presentation/appearance_looks_controller.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/timeout_exception.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/settings/data/app_settings_dao_store.h"
#include "features/settings/data/appearance_snapshot_apply.h"
#include "features/settings/data/settings_repository.h"
#include "common/settings_exceptions.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

namespace tarlo {

// A Look that matches the current appearance wins. Otherwise the preferred id is used, or the
// stored selection when no preference is given, provided that Look is still in the list. A
// preference that is no longer there gives nullopt and does not fall back to the stored selection.
std::optional<QString> resolveSelectedLookId(const AppSettingsModel& settings, const std::optional<QString>& prefer)
{
    if (const std::optional<QString> matching = settings.matchingAppearanceLook(prefer)) {
        return matching;
    }
    const std::optional<QString> preferred = prefer ? prefer : settings.selectedAppearanceLookId();
    if (preferred) {
        for (const AppearanceLook& look : settings.appearanceLooks()) {
            if (look.id == *preferred) {
                return preferred;
            }
        }
    }
    return std::nullopt;
}

// The two ids can differ: once a setting is changed by hand nothing may match any more, while the
// stored selection still names the Look it started from.
AppearanceLooksState appearanceLooksStateOf(const AppSettingsModel& settings)
{
    return AppearanceLooksState{
        .looks = settings.appearanceLooks(),
        .matchingLookId = settings.matchingAppearanceLook(),
        .selectedLookId = resolveSelectedLookId(settings),
    };
}

QString presetFailureMessage(PresetFailure failure, bool look)
{
    // The look flag matters for notFound alone. A persistence failure leaves the switch for the
    // general text at the end.
    switch (failure) {
    case PresetFailure::emptyName:
        return QStringLiteral("Enter a name.");
    case PresetFailure::duplicateName:
        return QStringLiteral("That name is already in use.");
    case PresetFailure::reservedName:
        return QStringLiteral("Default is reserved. Choose another name.");
    case PresetFailure::notFound:
        return look ? QStringLiteral("That Look no longer exists.") : QStringLiteral("That preset no longer exists.");
    case PresetFailure::persistence:
        break;
    }
    return QStringLiteral("Could not save your changes. Try again.");
}

namespace {

// What callers get when the controller goes away under a running operation. typeName() gives the
// name to report, which is not the name of this class.
class ControllerDisposedError : public std::logic_error, public NamedError {
public:
    ControllerDisposedError() : std::logic_error("Appearance controller disposed") {}
    const char* typeName() const override { return "StateError"; }
};

// Looks compare as the text they are stored as: the member order is part
// of it, and a parsed map would sort the keys.
QString looksText(const QList<AppearanceLook>& looks)
{
    return encodeAppearanceLooks(looks);
}

// The stream did not show the write in time: the stored row decides.
QCoro::Task<void> readAfterBound(SettingsRepository* repository, std::function<bool(const AppSettingsModel&)> test,
                                 std::chrono::milliseconds limit, Completer<AppSettingsModel> done)
{
    // Set either by a failed read or by a row that does not pass the test, so that both end in the
    // one completeError() below.
    std::exception_ptr failure;
    try {
        AppSettingsModel stored = co_await repository->loadSettings();
        // dispose() may have completed the wait during the read, and a completer must not be
        // completed twice.
        if (!done.isCompleted()) {
            if (test(stored)) {
                done.complete(std::move(stored));
                co_return;
            }
            // The read itself worked but the row does not show the write, so the wait ends as
            // timed out, naming the bound it was given.
            failure = std::make_exception_ptr(TimeoutException(limit, QStringLiteral("Appearance settings wait")));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !done.isCompleted()) {
        done.completeError(failure);
    }
}

void logFailure(const QString& what, std::exception_ptr error)
{
    AppLogger::warning(QStringLiteral("Appearance Look %1 failed: %2").arg(what, errorText(error)));
}

} // namespace

// One open wait of waitForSettings(). waits_ and the waiting coroutine own it together, while the
// callbacks hold weak pointers: the timer lives inside the Wait, so a strong one in its callback
// would make a cycle.
struct AppearanceLooksController::Wait {
    Completer<AppSettingsModel> done;
    QMetaObject::Connection connection;
    std::unique_ptr<QTimer> bound;

    // Silences both sources of an answer but does not complete the result; that is left to the
    // caller. It can run twice, since dropping a dropped connection or stopping a stopped timer
    // does nothing.
    void finish()
    {
        QObject::disconnect(connection);
        if (bound) {
            bound->stop();
        }
    }
};

AppearanceLooksController::AppearanceLooksController(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(inputs)
{
    AppSettingsCell& settings = deps_.settings;
    // Defaults stand in until the settings have loaded. Set directly and not through publish(), as
    // nobody can be listening yet.
    state_ = appearanceLooksStateOf(settings.hasModel() ? settings.model() : AppSettingsModel::defaults());
    connect(&settings, &StateCell::changed, this, [this] {
        // A change that comes without a model, such as a failed load, leaves the last state in
        // place.
        if (!disposed_ && deps_.settings.hasModel()) {
            publish(appearanceLooksStateOf(deps_.settings.model()));
        }
    });
}

AppearanceLooksController::~AppearanceLooksController()
{
    dispose();
}

// Called by the destructor too, so a second call returns at once.
void AppearanceLooksController::dispose()
{
    if (disposed_) {
        return;
    }
    // Set before the waits are failed, so that a coroutine resumed by its error already sees the
    // controller as disposed.
    disposed_ = true;
    // The member is emptied first: a resumed waitForSettings() removes its entry from waits_,
    // which must not alter the list being walked here.
    const QList<std::shared_ptr<Wait>> open = std::exchange(waits_, {});
    for (const std::shared_ptr<Wait>& wait : open) {
        wait->finish();
        if (!wait->done.isCompleted()) {
            wait->done.completeError(std::make_exception_ptr(ControllerDisposedError()));
        }
    }
}

void AppearanceLooksController::publish(AppearanceLooksState state)
{
    // After a write both the settings handler and the operation itself publish. Dropping an equal
    // state means listeners hear of it once.
    if (disposed_ || state == state_) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged();
}

// Returns the first settings model that passes the test, taken from the cell or, once the bound
// has run out, from the stored row. It throws when the cell reports an error, when the stored row
// fails the test too, or when the controller is disposed.
QCoro::Task<AppSettingsModel> AppearanceLooksController::waitForSettings(Test test)
{
    // dispose() has already been through waits_, so a wait opened now would not be failed by it.
    if (disposed_) {
        throw ControllerDisposedError();
    }
    auto wait = std::make_shared<Wait>();
    AppSettingsCell* cell = &deps_.settings;
    const std::weak_ptr<Wait> weak = wait;
    // Closes the wait before completing it, so neither a further change nor the timer can answer a
    // second time.
    auto settle = [weak, test](const AppSettingsModel& model) {
        const std::shared_ptr<Wait> open = weak.lock();
        if (open && !open->done.isCompleted() && test(model)) {
            open->finish();
            open->done.complete(model);
        }
    };
    wait->connection = connect(cell, &StateCell::changed, this, [cell, settle, weak] {
        const std::shared_ptr<Wait> open = weak.lock();
        if (!open || open->done.isCompleted()) {
            return;
        }
        // The model is tried before the error, so a change that brings both still succeeds when
        // the model passes.
        if (cell->hasModel()) {
            settle(cell->model());
        }
        if (!open->done.isCompleted() && cell->error()) {
            open->finish();
            open->done.completeError(cell->error());
        }
    });
    // Bounded: another writer may have changed a compared value before the
    // stream showed this write. Then the stored row decides.
    wait->bound = std::make_unique<QTimer>();
    // One shot, because the stored row is read once and that answer is final.
    wait->bound->setSingleShot(true);
    wait->bound->setInterval(inputs_.settleBound);
    SettingsRepository* repository = &deps_.settingsRepository;
    const std::chrono::milliseconds limit = inputs_.settleBound;
    connect(wait->bound.get(), &QTimer::timeout, this, [weak, repository, test, limit] {
        const std::shared_ptr<Wait> open = weak.lock();
        if (!open || open->done.isCompleted()) {
            return;
        }
        // From here on the cell is no longer listened to; the detached read alone settles the
        // result, unless dispose() gets there first.
        open->finish();
        launchDetached(readAfterBound(repository, test, limit, open->done), QStringLiteral("Appearance settings read"));
    });
    // Registered before anything suspends, so that dispose() can find the wait and fail it.
    waits_.append(wait);
    // The cell may have shown the write before this call, or the write may have changed nothing.
    // No further change need come then, so the present model is tested as well.
    if (cell->hasModel()) {
        settle(cell->model());
    }
    // When the present model already passed, the timer is not started.
    if (!wait->done.isCompleted()) {
        wait->bound->start();
    }
    // Copies of a completer share one result: readAfterBound() completes its own copy and this one
    // wakes up.
    const Completer<AppSettingsModel> done = wait->done;
    // Held and not passed on at once, so that the wait is closed and taken off the list on success
    // and on failure alike.
    std::exception_ptr failure;
    std::optional<AppSettingsModel> result;
    try {
        result.emplace(co_await done.wait());
    } catch (...) {
        failure = std::current_exception();
    }
    wait->finish();
    waits_.removeAll(wait);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return AppSettingsModel(*result);
}

// Writes a snapshot, settles which Look is selected and returns the snapshot it replaced, which is
// what an undo needs.
QCoro::Task<AppearanceSnapshot> AppearanceLooksController::applySnapshot(AppearanceSnapshot snapshot,
                                                                          std::optional<QString> prefer)
{
    const QPointer<AppearanceLooksController> self(this);
    AppSettingsDao& dao = deps_.database.appSettingsDao();
    std::optional<AppearanceSnapshot> previous;
    std::optional<AppSettingsModel> applied;
    // The lambda captures locals by reference. That holds because they live in this coroutine's
    // frame and the transaction is awaited below, before the frame goes.
    std::function<QCoro::Task<void>(AppSettingsDao&)> body = [&](AppSettingsDao& tx) -> QCoro::Task<void> {
        AppSettingsDaoStore store(tx);
        const std::optional<SettingsRow> before = co_await store.getSettings();
        // Read inside the transaction, so it is exactly the state this write replaces, with no
        // other write in between.
        previous = SettingsRepository::modelFromRow(before).appearanceSnapshot();
        co_await applyAppearanceSnapshot(store, snapshot);
        const std::optional<SettingsRow> after = co_await store.getSettings();
        const AppSettingsModel written = SettingsRepository::modelFromRow(after);
        // Worked out from the rows as written, since which Look matches depends on the new values.
        const std::optional<QString> selection = resolveSelectedLookId(written, prefer);
        // Left empty because just the selection changes here; persistLooks() passes the encoded
        // list in this place.
        const std::optional<QString> keepLooks;
        co_await tx.saveAppearanceLooks(selection, keepLooks);
        const std::optional<SettingsRow> stored = co_await store.getSettings();
        applied.emplace(SettingsRepository::modelFromRow(stored));
    };
    co_await dao.transaction(body);
    // The controller may have been destroyed during the transaction. The write stands, but no
    // member may be touched any more.
    if (!self) {
        throw ControllerDisposedError();
    }
    if (!disposed_) {
        // An unsaved tuning preview must not hide the Look just applied.
        deps_.appearance.colorTuningPreview().setValue(std::nullopt);
    }
    // The target is what was read back and not the argument, so a value that storing had altered
    // would still compare equal.
    const AppearanceSnapshot target = applied->appearanceSnapshot();
    // Captures by value, because the test is copied into callbacks and into the detached read.
    Test shows = [target](const AppSettingsModel& model) { return model.appearanceSnapshot() == target; };
    co_await waitForSettings(shows);
    if (self && !disposed_) {
        // Published from the row read in the transaction: the wait compared the snapshot alone, so
        // the model that ended it might not show the new selection yet.
        publish(appearanceLooksStateOf(*applied));
    }
    co_return AppearanceSnapshot(*previous);
}

QCoro::Task<void> AppearanceLooksController::persistLooks(QList<AppearanceLook> looks, AppSettingsModel withLooks,
                                                          std::optional<QString> prefer)
{
    const QPointer<AppearanceLooksController> self(this);
    // Resolved against the model with the new list, as if the write had happened. If the selected
    // Look has just been removed and no other one matches, this gives nullopt and the selection is
    // cleared.
    const std::optional<QString> selection = resolveSelectedLookId(withLooks, prefer);
    const QString text = looksText(looks);
    AppSettingsDao& dao = deps_.database.appSettingsDao();
    const std::optional<QString> looksJson = text;
    co_await dao.saveAppearanceLooks(selection, looksJson);
    if (!self) {
        throw ControllerDisposedError();
    }
    // The same text serves as the stored value and as the test, so the wait ends when the cell
    // shows this very list.
    Test shows = [text](const AppSettingsModel& model) { return looksText(model.appearanceLooks()) == text; };
    const AppSettingsModel shown = co_await waitForSettings(shows);
    if (self && !disposed_) {
        publish(appearanceLooksStateOf(shown));
    }
}

// ---- operations, each on the lane ----

QCoro::Task<std::optional<AppearanceSnapshot>> AppearanceLooksController::applyLook(QString id, Transform only)
{
    auto turn = [this, id, only]() -> QCoro::Task<std::optional<AppearanceSnapshot>> {
        return applyLookNow(id, only);
    };
    // Settings are loaded inside the turn and not here, so the operation starts from what earlier
    // ones on the lane have written.
    co_return co_await lane_.run(turn);
}

QCoro::Task<std::optional<AppearanceSnapshot>> AppearanceLooksController::applyLookNow(QString id, Transform only)
{
    try {
        const AppSettingsModel settings = co_await deps_.settingsRepository.loadSettings();
        std::optional<AppearanceLook> look;
        for (const AppearanceLook& candidate : settings.appearanceLooks()) {
            if (candidate.id == id) {
                look = candidate;
                break;
            }
        }
        if (!look) {
            // Nothing was applied. A failure below gives nullopt as well; the log line is what
            // tells the two apart.
            co_return std::nullopt;
        }
        if (!only) {
            // Remembered for restoreNow(). A partial apply, with a transform, leaves the earlier
            // value as it was, and so does an unknown id.
            undoLookId_ = resolveSelectedLookId(settings);
        }
        const AppearanceSnapshot snapshot = only ? only(look->snapshot) : look->snapshot;
        // Holds for a partial apply too: if the mixed result matches no Look, this one becomes the
        // selected Look.
        const std::optional<QString> prefer = look->id;
        co_return co_await applySnapshot(snapshot, prefer);
    } catch (...) {
        logFailure(QStringLiteral("apply"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PresetFailure>> AppearanceLooksController::restoreSnapshot(AppearanceSnapshot snapshot)
{
    auto turn = [this, snapshot]() -> QCoro::Task<std::optional<PresetFailure>> { return restoreNow(snapshot); };
    co_return co_await lane_.run(turn);
}

QCoro::Task<std::optional<PresetFailure>> AppearanceLooksController::restoreNow(AppearanceSnapshot snapshot)
{
    try {
        // If the restored snapshot matches no Look, the one selected before the last full apply is
        // chosen again, provided it still exists. When none was remembered, the stored selection
        // decides.
        const std::optional<QString> prefer = undoLookId_;
        co_await applySnapshot(snapshot, prefer);
        // Here nullopt means success, the opposite of applyLookNow().
        co_return std::nullopt;
    } catch (...) {
        logFailure(QStringLiteral("restore"), std::current_exception());
    }
    co_return PresetFailure::persistence;
}

QCoro::Task<PresetResult<AppearanceLook>> AppearanceLooksController::saveLook(std::optional<QString> id,
                                                                                std::optional<QString> name,
                                                                                bool renameOnly)
{
    auto turn = [this, id, name, renameOnly]() -> QCoro::Task<PresetResult<AppearanceLook>> {
        return saveNow(id, name, renameOnly);
    };
    co_return co_await lane_.run(turn);
}

// Covers three cases. Without an id a new Look is made from the current appearance; with an id
// that Look is overwritten with it; with an id and renameOnly the Look keeps its snapshot and
// changes its name.
QCoro::Task<PresetResult<AppearanceLook>> AppearanceLooksController::saveNow(std::optional<QString> id,
                                                                               std::optional<QString> name,
                                                                               bool renameOnly)
{
    PresetResult<AppearanceLook> result;
    try {
        const AppSettingsModel settings = co_await deps_.settingsRepository.loadSettings();
        QList<AppearanceLook> looks = settings.appearanceLooks();
        std::optional<AppearanceLook> existing;
        for (const AppearanceLook& look : looks) {
            if (id && look.id == *id) {
                existing = look;
                break;
            }
        }
        // An id that is gone is reported and not turned into a new Look, so a Look deleted
        // meanwhile does not come back.
        if (id && !existing) {
            result.failure = PresetFailure::notFound;
            co_return result;
        }
        // Without a name an existing Look keeps its own, while a new one gets an empty string,
        // which is left to the validation below.
        const QString chosen = name ? *name : existing ? existing->name : QString();
        std::vector<PresetNameEntry> names;
        for (const AppearanceLook& look : looks) {
            names.push_back({look.id, look.name});
        }
        // The list of names includes the Look being saved, so its id goes along to tell its own
        // entry from the others.
        if (const auto invalid = validatePresetName(chosen, names, kReservedAppearanceLookNames, id)) {
            result.failure = *invalid;
            co_return result;
        }
        // renameOnly without an id finds no existing Look and so takes the current appearance. The
        // name is stored without surrounding spaces.
        AppearanceLook saved{
            .id = id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces),
            .name = chosen.trimmed(),
            .version = 1,
            .snapshot = renameOnly && existing ? existing->snapshot : settings.appearanceSnapshot(),
        };
        // An existing Look is replaced where it stands and keeps its place in the list; a new one
        // goes to the end.
        bool replaced = false;
        for (AppearanceLook& look : looks) {
            if (look.id == saved.id) {
                look = saved;
                replaced = true;
            }
        }
        if (!replaced) {
            looks.append(saved);
        }
        AppSettingsModel::Changes changes;
        changes.appearanceLooks = looks;
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        const AppSettingsModel withLooks = settings.copyWith(changes);
        // Saving makes this Look the preferred selection. A rename gives no preference, so when
        // nothing matches the stored selection stays.
        const std::optional<QString> prefer = renameOnly ? std::nullopt : std::optional<QString>(saved.id);
        co_await persistLooks(looks, withLooks, prefer);
        // Set after the write has been confirmed, so a value always stands for a stored Look.
        result.value = saved;
    } catch (...) {
        logFailure(QStringLiteral("save"), std::current_exception());
        result.failure = PresetFailure::persistence;
        result.value.reset();
    }
    co_return result;
}

QCoro::Task<std::optional<PresetFailure>> AppearanceLooksController::deleteLook(QString id)
{
    auto turn = [this, id]() -> QCoro::Task<std::optional<PresetFailure>> { return deleteNow(id); };
    co_return co_await lane_.run(turn);
}

QCoro::Task<std::optional<PresetFailure>> AppearanceLooksController::deleteNow(QString id)
{
    try {
        const AppSettingsModel settings = co_await deps_.settingsRepository.loadSettings();
        QList<AppearanceLook> looks = settings.appearanceLooks();
        const qsizetype before = looks.size();
        looks.removeIf([&id](const AppearanceLook& look) { return look.id == id; });
        // An unchanged size means that no Look had this id, and nothing is written.
        if (looks.size() == before) {
            co_return PresetFailure::notFound;
        }
        AppSettingsModel::Changes changes;
        changes.appearanceLooks = looks;
        const AppSettingsModel withLooks = settings.copyWith(changes);
        // No preference: if the deleted Look was the stored selection, its id is no longer in the
        // list and resolves to nothing unless another Look matches.
        const std::optional<QString> prefer;
        co_await persistLooks(looks, withLooks, prefer);
        co_return std::nullopt;
    } catch (...) {
        logFailure(QStringLiteral("delete"), std::current_exception());
    }
    co_return PresetFailure::persistence;
}

QCoro::Task<void> AppearanceLooksController::deleteAllPresets()
{
    auto turn = [this]() -> QCoro::Task<void> { return deleteAllNow(); };
    co_await lane_.run(turn);
}

// Unlike the other operations this one catches nothing, so a failed deletion or wait reaches the
// caller as an exception.
QCoro::Task<void> AppearanceLooksController::deleteAllNow()
{
    const QPointer<AppearanceLooksController> self(this);
    TarloDatabase* database = &deps_.database;
    // Captures the database and not this, because the deletion waits in a queue that belongs to
    // another controller and may run after this one has gone.
    std::function<QCoro::Task<void>()> deletion = [database]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.deleteAllPresets();
    };
    // Behind the speed-and-pitch writes already queued, on their chain.
    co_await deps_.playbackAdjustments().removeAllPresets(deletion);
    if (!self) {
        throw ControllerDisposedError();
    }
    // The deletion covers playback presets as well as Looks, so the wait asks for both lists to be
    // empty and both selections to be cleared.
    Test empty = [](const AppSettingsModel& model) {
        return model.appearanceLooks().isEmpty() && model.playbackPresets().isEmpty()
            && !model.selectedAppearanceLookId() && !model.selectedPlaybackPresetId();
    };
    const AppSettingsModel shown = co_await waitForSettings(empty);
    if (self && !disposed_) {
        publish(appearanceLooksStateOf(shown));
    }
}

} // namespace tarlo
