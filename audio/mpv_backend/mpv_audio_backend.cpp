/*
 * Keeps the libmpv players by id, creates and releases them, and starts the library on the calling
 * thread or in the background. Both start paths register the back end as the platform before the
 * library is loaded. A player enters players_ before it is ready and leaves it before its release
 * begins; while disposePlayer() runs a release, a shared completer in disposing_ lets a second
 * call for the same id wait for the same outcome. The start-up step at the end logs a failed load
 * instead of passing it on.
 */
#include "audio/mpv_backend/mpv_audio_backend.h"

#include "audio/mpv_backend/mpv_audio_player.h"
#include "audio/mpv_backend/mpv_library.h"
#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"

#include <clocale>

namespace tarlo {

namespace {
const QString kLogger = QStringLiteral("MpvAudioBackend: ");

// Built on first use, so it does not depend on the order in which static objects of different
// files are set up.
QList<QPair<QString, QString>>& testOutput()
{
    static QList<QPair<QString, QString>> options;
    return options;
}
} // namespace

void MpvAudioBackend::setTestAudioOutput(QList<QPair<QString, QString>> options) { testOutput() = std::move(options); }

const QList<QPair<QString, QString>>& MpvAudioBackend::testAudioOutput() { return testOutput(); }

void MpvAudioBackend::ensureInitialized(const std::optional<QString>& libraryPath)
{
    AudioPlatform::setInstance(std::make_shared<MpvAudioBackend>());
    // libmpv refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");
    MpvLibrary::load(libraryPath);
}

Completer<Unit> MpvAudioBackend::initializeInBackground(const std::optional<QString>& libraryPath,
                                                        Completer<Unit> startWhen)
{
    AudioPlatform::setInstance(std::make_shared<MpvAudioBackend>());
    // The locale holds for the whole process, so it is set here on the calling thread, before the
    // library load begins; ensureInitialized() names the rule it serves.
    std::setlocale(LC_NUMERIC, "C");
    return MpvLibrary::loadInBackground(libraryPath, std::move(startWhen));
}

MpvAudioBackend::MpvAudioBackend() = default;

MpvAudioBackend::~MpvAudioBackend() = default;

MpvAudioPlayer* MpvAudioBackend::player(const QString& id) const
{
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : it->second.get();
}

QCoro::Task<AudioPlayerPlatform*> MpvAudioBackend::init(InitRequest request)
{
    const QString id = request.id;
    // An id is taken from the moment its player is stored below, even if that player is not ready
    // yet. An id whose release is still running is free again, because disposePlayer() has already
    // erased it.
    if (players_.count(id)) {
        throw PlatformException(QStringLiteral("error"), QStringLiteral("Player ") + id + QStringLiteral(" already exists!"));
    }
    AppLogger::debug(kLogger + QStringLiteral("instantiating new player ") + id);
    auto created = std::make_unique<MpvAudioPlayer>(id, request.equalizerConfiguration, nullptr, instanceOutput_);
    MpvAudioPlayer* player = created.get();
    players_[id] = std::move(created);
    co_await player->ready();
    QStringList ids;
    for (const auto& [key, value] : players_) {
        ids << key;
    }
    AppLogger::debug(kLogger + QStringLiteral("player ready! (players: {") + ids.join(QStringLiteral(", ")) + QStringLiteral("})"));
    co_return player;
}

QCoro::Task<void> MpvAudioBackend::disposePlayer(DisposePlayerRequest request)
{
    const QString id = request.id;
    AppLogger::debug(kLogger + QStringLiteral("disposing player ") + id);
    if (auto it = disposing_.find(id); it != disposing_.end()) {
        AppLogger::debug(kLogger + QStringLiteral("disposePlayer() called more than once!"));
        // A copy, because the first call erases the map entry when the release ends, which can
        // happen before this wait resumes.
        auto running = it->second;
        co_await running.wait();
        co_return;
    }
    auto it = players_.find(id);
    if (it == players_.end()) {
        throw PlatformException(QStringLiteral("error"), QStringLiteral("Player ") + id + QStringLiteral(" doesn't exist."));
    }
    // Freed once released: its coroutines still waiting check that it is
    // there before they touch it again.
    std::unique_ptr<MpvAudioPlayer> player = std::move(it->second);
    players_.erase(it);
    auto running = share(player->release());
    disposing_.emplace(id, running);
    try {
        co_await running.wait();
    } catch (...) {
        // Without this a later player with the same id would find the old entry, and its disposal
        // would wait on the finished release instead of starting its own.
        disposing_.erase(id);
        throw;
    }
    disposing_.erase(id);
    player.reset();
    AppLogger::debug(kLogger + QStringLiteral("player ") + id + QStringLiteral(" disposed!"));
}

QCoro::Task<void> MpvAudioBackend::disposeAllPlayers()
{
    AppLogger::debug(kLogger + QStringLiteral("disposing of all players..."));
    std::vector<std::unique_ptr<MpvAudioPlayer>> released;
    std::vector<Completer<Unit>> running;
    // Each release is started before the first is awaited, and the players stay owned by this
    // coroutine until all have ended.
    for (auto& [id, player] : players_) {
        running.push_back(share(player->release()));
        released.push_back(std::move(player));
    }
    players_.clear();
    // The first failure is held back until the other releases have ended and the players are
    // freed; later ones are dropped.
    std::exception_ptr failure;
    for (auto& r : running) {
        try {
            co_await r.wait();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    released.clear();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> reportDesktopAudioBackendLoad(Completer<Unit> loading)
{
    try {
        co_await loading.wait();
        AppLogger::info(QStringLiteral("Desktop audio backend initialised (%1)").arg(MpvLibrary::loadedName()));
    } catch (...) {
        // Start-up goes on whatever failed; playback reports it later.
        AppLogger::warning(QStringLiteral("Desktop audio backend initialisation failed; the default audio backend is used: ")
                           + errorText(std::current_exception()) + u'\n' + captureStackTrace());
    }
}

void initializeDesktopAudioBackend(Completer<Unit> loadWhen)
{
    MpvAudioBackend::title = QStringLiteral("Tarlo");
    MpvAudioBackend::verifyTls = true;
    launchDetached(reportDesktopAudioBackendLoad(MpvAudioBackend::initializeInBackground(localLibmpvPath(), std::move(loadWhen))),
                   QStringLiteral("Desktop audio backend report"));
}

} // namespace tarlo
