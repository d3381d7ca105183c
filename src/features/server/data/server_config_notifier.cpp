/*
 * Keeps the active server configuration in memory and emits changed() when it differs or a read
 * fails. load() makes the first read and then starts the watch, whose updates each launch
 * mapWatchedRow(). Every read of the configuration takes a number from readsStarted_ before it
 * begins and asks takeTurn() before it touches the state, so overlapping reads cannot bring back
 * an older result. Repository work holds work_ while it runs. At exit stopWatching() comes first
 * and waitForWork() second.
 */
#include "features/server/data/server_config_notifier.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/lifetime_guard.h"
#include "database/daos/server_dao.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/secure_credential_store.h"

#include <QTimer>

namespace tarlo {

using ActiveServerWatch = Watch<std::optional<ServerConfigTableData>>;

ServerConfigNotifier::ServerConfigNotifier(ServerConfigRepository& repository, ServerDao& servers, Hooks hooks,
                                           QObject* parent)
    : ServerConfigNotifier(repository, servers, std::move(hooks), Options(), parent)
{
}

ServerConfigNotifier::ServerConfigNotifier(ServerConfigRepository& repository, ServerDao& servers, Hooks hooks,
                                           Options options, QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , servers_(servers)
    , hooks_(std::move(hooks))
    , options_(std::move(options))
{
}

ServerConfigNotifier::~ServerConfigNotifier() = default;

void ServerConfigNotifier::setModel(std::optional<ServerConfigModel> model)
{
    // Compared before model_ is overwritten. The first successful read counts as a change even
    // when it gives no model, because the state goes from loading to signed out; so does a success
    // that ends an error.
    const bool same = loaded_ && !error_ && model_ == model;
    if (model) {
        // Before anyone sees the model: log lines hide the server's hosts.
        AppLogger::registerSessionHosts(model->candidateUrls());
    }
    model_ = std::move(model);
    error_ = nullptr;
    loaded_ = true;
    if (!same) {
        emit changed();
    }
}

QCoro::Task<void> ServerConfigNotifier::load()
{
    co_await readFirst();
    if (!loaded_) {
        scheduleFirstReadRetry();
    }
    // stopWatching() may have run during the read, so stopped_ is tested after it. The watch
    // starts even when the first read failed: a later change of the row can then load the state
    // before the next retry does.
    if (!watch_ && !stopped_) {
        auto watch = servers_.watchActiveServer();
        connect(watch.get(), &WatchQuery::updated, this,
                [this] { launchDetached(mapWatchedRow(), QStringLiteral("server configuration")); });
        watch_ = std::move(watch);
    }
}

QCoro::Task<void> ServerConfigNotifier::readFirst()
{
    const TrackedTasks::Hold working = work_.hold();
    std::exception_ptr failure;
    // Taken before the await, so tickets follow the order in which reads start, not the order in
    // which they finish.
    const quint64 ticket = ++readsStarted_;
    try {
        std::optional<ServerConfigModel> model = co_await guardedAwait(this, repository_.getServerConfig());
        if (takeTurn(ticket)) {
            setModel(std::move(model));
        }
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure uses up its turn too: an older read that ends later is dropped, and a failure
    // older than an applied result is ignored.
    if (failure && takeTurn(ticket)) {
        // Not loaded: without a value the state stays loading.
        error_ = failure;
        emit changed();
    }
}

// firstReadRetries_ is both the index of the next wait and the count of retries used. With the
// five default waits the retries follow after 1, 2, 4, 8 and 16 seconds, and the warning then
// reports 5 + 1 = 6 attempts.
void ServerConfigNotifier::scheduleFirstReadRetry()
{
    if (stopped_ || loaded_) {
        return;
    }
    if (firstReadRetries_ >= options_.firstReadRetryDelays.size()) {
        AppLogger::warning(QStringLiteral("Server configuration could not be read after %1 attempts.")
                               .arg(firstReadRetries_ + 1));
        return;
    }
    const std::chrono::milliseconds delay = options_.firstReadRetryDelays[firstReadRetries_++];
    // A timer of this object: it does not fire once the notifier is gone.
    QTimer::singleShot(delay, this, [this] {
        // Tested again when the timer fires, since a watched row may have loaded the state, or the
        // watch may have been stopped, during the wait.
        if (!stopped_ && !loaded_) {
            launchDetached(retryFirstRead(), QStringLiteral("Server configuration read again"));
        }
    });
}

QCoro::Task<void> ServerConfigNotifier::retryFirstRead()
{
    co_await readFirst();
    if (!loaded_) {
        scheduleFirstReadRetry();
    }
}

QCoro::Task<void> ServerConfigNotifier::mapWatchedRow()
{
    const TrackedTasks::Hold working = work_.hold();
    // Used only before the first co_await: stopWatching() can destroy the watch while the
    // repository read is pending.
    const auto* watch = static_cast<const ActiveServerWatch*>(watch_.get());
    if (stopped_ || !watch || !watch->value()) {
        co_return;
    }
    // The row decides whether anyone is signed in; the repository adds the secrets.
    const quint64 ticket = ++readsStarted_;
    std::exception_ptr failure;
    try {
        std::optional<ServerConfigModel> model = co_await guardedAwait(this, repository_.getServerConfig());
        if (takeTurn(ticket)) {
            setModel(std::move(model));
        }
        co_return;
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Thrown again only to sort the failure by type. An unreadable keyring with a known model
    // returns without taking a turn, so a read still running may yet apply its result; without a
    // model it is handled like any other failure.
    try {
        std::rethrow_exception(failure);
    } catch (const CredentialReadException&) {
        if (model_) {
            AppLogger::warning(QStringLiteral("Secure credential stream read failed; keeping the active session."));
            co_return;
        }
    } catch (...) {
    }
    // error_ is tested first, so repeated failures emit changed() once. The model and loaded_ stay
    // as they were.
    if (!error_ && takeTurn(ticket)) {
        error_ = failure;
        emit changed();
    }
}

QCoro::Task<void> ServerConfigNotifier::reload()
{
    const TrackedTasks::Hold working = work_.hold();
    const quint64 ticket = ++readsStarted_;
    std::optional<ServerConfigModel> model = co_await guardedAwait(this, repository_.getServerConfig());
    if (takeTurn(ticket)) {
        setModel(std::move(model));
    }
}

// Call it once per finished read, as a second call with the same ticket is refused. If reads 1 and
// 2 overlap and 2 ends first, readsApplied_ becomes 2 and read 1 is turned away. Numbers of
// dropped reads leave harmless gaps.
bool ServerConfigNotifier::takeTurn(quint64 ticket)
{
    // Reads overlap (two reader connections, a busy thread): one that began
    // before the newest applied read may have seen an older row and must not
    // undo it.
    if (ticket <= readsApplied_) {
        return false;
    }
    readsApplied_ = ticket;
    return true;
}

QCoro::Task<void> ServerConfigNotifier::saveServer(ServerConfigModel model)
{
    const TrackedTasks::Hold working = work_.hold();
    try {
        co_await guardedAwait(this, hooks_.waitForSignOut());
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
    }
    // Asked before save(), which may store a new row that this question would then find. For a
    // different account save() throws, so neither the reload nor the playback start follows.
    const RetainedServerMatch match = co_await guardedAwait(this, repository_.matchRetainedServer(model));
    if (match == RetainedServerMatch::same) {
        hooks_.resumeStartupSync();
    }
    co_await guardedAwait(this, repository_.save(model));
    co_await reload();
    hooks_.ensurePlaybackStarted();
}

QCoro::Task<void> ServerConfigNotifier::saveServerFingerprint(ServerFingerprint fingerprint)
{
    const TrackedTasks::Hold working = work_.hold();
    co_await guardedAwait(this, repository_.saveServerFingerprint(fingerprint));
}

QCoro::Task<void> ServerConfigNotifier::setSecondAddress(std::optional<QString> address, bool isHome,
                                                        std::optional<ServerFingerprint> fingerprint)
{
    const TrackedTasks::Hold working = work_.hold();
    if (fingerprint) {
        co_await guardedAwait(this, repository_.saveServerFingerprint(*fingerprint));
    }
    co_await guardedAwait(this, repository_.updateSecondAddress(std::move(address), isHome));
    co_await reload();
}

QCoro::Task<void> ServerConfigNotifier::waitForWork()
{
    co_await work_.waitForAll();
}

void ServerConfigNotifier::stopWatching()
{
    // Never set back. It also ends the chain of first-read retries; reads already running are not
    // cancelled, which is why waitForWork() is still needed.
    stopped_ = true;
    watch_.reset();
}

} // namespace tarlo
