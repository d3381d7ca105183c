#pragma once

#include "audio/player_interface/audio_platform.h"
#include "common/completer.h"

#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace tarlo {

class MpvAudioPlayer;

// The libmpv audio platform: one MpvAudioPlayer per deck.
class MpvAudioBackend : public AudioPlatform {
    Q_OBJECT
public:
    // Read when a player is created.
    static inline QString mpvLogLevel = QStringLiteral("error");
    static inline qint64 bufferSize = 33554432;
    static inline QStringList protocolWhitelist = {
        QStringLiteral("udp"), QStringLiteral("rtp"),  QStringLiteral("tcp"),   QStringLiteral("tls"),   QStringLiteral("data"),
        QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("crypto")};
    static inline QString title = QStringLiteral("Tarlo");
    // On for every player from the start; turning it off is a deliberate act.
    static inline bool verifyTls = true;

    // Chooses the audio output for tests (`ao=null`, or `ao=pcm` with
    // `ao-pcm-file`); not a user setting. Empty: mpv's default output.
    static void setTestAudioOutput(QList<QPair<QString, QString>> options);
    static const QList<QPair<QString, QString>>& testAudioOutput();
    // The same for the players of this back end only (two decks rendering
    // into two files).
    void setInstanceTestAudioOutput(QList<QPair<QString, QString>> options) { instanceOutput_ = std::move(options); }

    // Registers a new back end as the audio platform, then loads libmpv
    // (throws AudioException when none loads; the back end stays registered).
    static void ensureInitialized(const std::optional<QString>& libraryPath = std::nullopt);
    // The same with the library loaded off the calling thread once startWhen
    // completes: players are made once the result completes
    // (MpvLibrary::whenLoaded).
    static Completer<Unit> initializeInBackground(const std::optional<QString>& libraryPath,
                                                  Completer<Unit> startWhen);

    MpvAudioBackend();
    ~MpvAudioBackend() override;

    QCoro::Task<AudioPlayerPlatform*> init(InitRequest request) override;
    QCoro::Task<void> disposePlayer(DisposePlayerRequest request) override;
    QCoro::Task<void> disposeAllPlayers() override;

    MpvAudioPlayer* player(const QString& id) const;
    int playerCount() const { return int(players_.size()); }

private:
    std::map<QString, std::unique_ptr<MpvAudioPlayer>> players_;
    std::map<QString, Completer<Unit>> disposing_;
    std::optional<QList<QPair<QString, QString>>> instanceOutput_;
};

// The start-up step: title "Tarlo", TLS checks on, then the library, loaded
// off the UI thread once loadWhen completes; its outcome is logged when it
// lands.
void initializeDesktopAudioBackend(Completer<Unit> loadWhen = Completer<Unit>::completed(Unit{}));

// Logs how the library load ended: an info entry, or a warning with the
// error, a newline and the stack trace.
QCoro::Task<void> reportDesktopAudioBackendLoad(Completer<Unit> loading);

} // namespace tarlo
