#include "audio/mpv_backend/mpv_audio_backend.h"

#include "audio/mpv_backend/mpv_audio_player.h"
#include "audio/mpv_backend/mpv_library.h"
#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"

#include <clocale>

namespace tarlo {

namespace {
const QString kLogger = QStringLiteral("MpvAudioBackend: ");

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
    if (players_.count(id)) {
        throw PlatformException(QStringLiteral("error"), QStringLiteral("Player ") + id + QStringLiteral(" already exists!"));
    }
    AppLogger::debug(kLogger + QStringLiteral("instantiating new player ") + id);
    auto created = std::make_unique<MpvAudioPlayer>(id, request.equalizerConfiguration);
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
        auto running = it->second;
        co_await running.wait();
        co_return;
    }
    auto it = players_.find(id);
    if (it == players_.end()) {
        throw PlatformException(QStringLiteral("error"), QStringLiteral("Player ") + id + QStringLiteral(" doesn't exist."));
    }
    std::unique_ptr<MpvAudioPlayer> player = std::move(it->second);
    players_.erase(it);
    MpvAudioPlayer* raw = player.get();
    // Coroutines of a released player may still resume (a load that is
    // answered with no duration), so the object outlives its mpv instance.
    retired_.push_back(std::move(player));
    auto running = share(raw->release());
    disposing_.emplace(id, running);
    try {
        co_await running.wait();
    } catch (...) {
        disposing_.erase(id);
        throw;
    }
    disposing_.erase(id);
    AppLogger::debug(kLogger + QStringLiteral("player ") + id + QStringLiteral(" disposed!"));
}

QCoro::Task<void> MpvAudioBackend::disposeAllPlayers()
{
    AppLogger::debug(kLogger + QStringLiteral("disposing of all players..."));
    std::vector<Completer<Unit>> running;
    for (auto& [id, player] : players_) {
        MpvAudioPlayer* raw = player.get();
        retired_.push_back(std::move(player));
        running.push_back(share(raw->release()));
    }
    players_.clear();
    for (auto& r : running) {
        co_await r.wait();
    }
}

void initializeDesktopAudioBackend()
{
    MpvAudioBackend::title = QStringLiteral("Tarlo");
    MpvAudioBackend::verifyTls = true;
    try {
        MpvAudioBackend::ensureInitialized(localLibmpvPath());
        AppLogger::info(QStringLiteral("Desktop audio backend initialised (%1)").arg(MpvLibrary::loadedName()));
    } catch (const std::exception& e) {
        AppLogger::warning(QStringLiteral("Desktop audio backend could not be initialised: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace tarlo
