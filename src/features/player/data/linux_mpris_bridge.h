#pragma once

#include "common/completer.h"
#include "features/player/data/linux_tarlo_playback_handler.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tarlo {

inline constexpr char kMprisObjectPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char kMprisServiceName[] = "org.mpris.MediaPlayer2.tarlo";

// An "a{sv}" that keeps its keys in the order they were added (a QVariantMap
// sorts them).
struct MprisDictionary {
    QList<QPair<QString, QVariant>> entries;
    void insert(const QString& key, const QVariant& value) { entries.append({key, value}); }
    QVariant value(const QString& key) const;
    QStringList keys() const;
    bool isEmpty() const { return entries.isEmpty(); }
};
QDBusArgument& operator<<(QDBusArgument& argument, const MprisDictionary& dictionary);
const QDBusArgument& operator>>(const QDBusArgument& argument, MprisDictionary& dictionary);

// "/org/mpris/MediaPlayer2/Track/" + the id with every character outside
// [A-Za-z0-9_] replaced by "_" ("unknown" for an empty id).
QString mprisTrackIdFor(const QString& itemId);
// "PlaybackStatus" for a snapshot: "Playing", "Paused" or "Stopped".
QString mprisPlaybackStatusFor(const PlaybackSnapshot& snapshot);
// True for a URI with user info or a query parameter that carries a login
// (u, t, s, p, apiKey, api_key in any case): those never leave the process.
bool uriCarriesCredentials(const QUrl& uri);
// A local cover file as file:// first, else an artwork URI without credentials.
std::optional<QString> mprisArtUrlFor(const PlaybackQueueItem& item);
MprisDictionary mprisMetadataFor(const PlaybackQueueItem& item);

struct MprisPlayCommand {};
struct MprisPauseCommand {};
struct MprisPlayPauseCommand {};
struct MprisStopCommand {};
struct MprisNextCommand {};
struct MprisPreviousCommand {};
struct MprisSeekCommand {
    qint64 offset = 0;
};
struct MprisSetPositionCommand {
    QString trackId;
    qint64 position = 0;
};
struct MprisSetRateCommand {
    double rate = 1.0;
};
struct MprisSetShuffleCommand {
    bool shuffle = false;
};
struct MprisSetLoopStatusCommand {
    QString loopStatus;
};
using MprisCommand = std::variant<MprisPlayCommand, MprisPauseCommand, MprisPlayPauseCommand, MprisStopCommand,
                                  MprisNextCommand, MprisPreviousCommand, MprisSeekCommand, MprisSetPositionCommand,
                                  MprisSetRateCommand, MprisSetShuffleCommand, MprisSetLoopStatusCommand>;

// The one exported object: answers every call on its path itself (methods,
// the Properties interface and Introspect), so the error names and the
// order of properties and introspection are exactly ours.
class TarloMprisObject : public QDBusVirtualObject {
    Q_OBJECT
public:
    using CommandSink = std::function<void(const MprisCommand&)>;
    // Monotonic milliseconds, for seek detection.
    using MonotonicClock = std::function<qint64()>;

    TarloMprisObject(QDBusConnection connection, CommandSink sink, MonotonicClock clock, QObject* parent = nullptr);
    ~TarloMprisObject() override;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The full introspection document.
    QString introspectionXml() const;

    void updatePlaybackState(const PlaybackSnapshot& snapshot);
    void updateMetadata(const std::optional<PlaybackQueueItem>& item);
    void updateRate(double rate);
    void updatePosition(Micros position, bool detectSeek = true);
    void sendSeeked(Micros position);

    // What Seek adds its offset to and what Get Position answers.
    Micros position() const { return position_; }
    const std::optional<QString>& currentTrackId() const { return currentTrackId_; }
    const QString& playbackStatus() const { return playbackStatus_; }
    double rate() const { return rate_; }
    int ownSeeksInFlight() const { return ownSeeksInFlight_; }
    void beginOwnSeek() { ++ownSeeksInFlight_; }
    void endOwnSeek() { ownSeeksInFlight_ = std::max(0, ownSeeksInFlight_ - 1); }

private:
    struct Property {
        QString name;
        QString signature;
        bool writable = false;
        std::function<QVariant()> get;
    };
    struct Interface {
        QString name;
        QList<Property> properties;
    };
    const QList<Interface>& properties() const;
    const Property* findProperty(const QString& interface, const QString& name) const;
    QVariant propertyValue(const QString& interface, const QString& name) const;

    void reply(const QDBusMessage& message, const QList<QVariant>& arguments = {}) const;
    void replyError(const QDBusMessage& message, const char* errorName) const;
    void handleProperties(const QDBusMessage& message);
    void handleRootCall(const QDBusMessage& message);
    void handlePlayerCall(const QDBusMessage& message);
    void sendPropertiesChanged(const QStringList& names);
    void runPendingSeekRule(Micros position, OptMicros target);

    QDBusConnection connection_;
    CommandSink sink_;
    MonotonicClock clock_;

    QString playbackStatus_ = QStringLiteral("Stopped");
    MprisDictionary metadata_;
    Micros position_{0};
    bool shuffle_ = false;
    QString loopStatus_ = QStringLiteral("None");
    double rate_ = 1.0;
    TarloOsControlCapabilities capabilities_;
    std::optional<QString> currentTrackId_;
    Micros lastPosition_{0};
    qint64 lastPositionAtMs_ = 0;
    std::optional<QString> lastPositionTrackId_;
    bool isPlaying_ = false;
    int ownSeeksInFlight_ = 0;
    OptMicros pendingSeekTarget_;
    std::optional<QString> pendingSeekTrackId_;
    mutable std::optional<QList<Interface>> properties_;
};

// Publishes the engine to the desktop's media controls over MPRIS 2.
// Nothing here can stop or delay playback: every failure is logged and
// swallowed.
class LinuxMprisBridge : public QObject, public TarloMprisBridge {
    Q_OBJECT
public:
    // Opens the bridge's own session-bus connection; a disconnected one
    // means there is no bus.
    using BusFactory = std::function<QDBusConnection()>;
    struct Options {
        BusFactory busFactory;
        TarloMprisObject::MonotonicClock monotonicClock;
        // The process id in the fallback name; this process's by default.
        std::optional<qint64> processId;
    };

    explicit LinuxMprisBridge(TarloPlaybackHandler& handler, Options options = {});
    ~LinuxMprisBridge() override;

    void start() override;
    QCoro::Task<void> dispose() override;

    // Completes when start has ended, whatever its outcome.
    QCoro::Task<void> started();
    TarloMprisObject* object() const { return object_; }
    // The well-known name asked for last, once start has requested one.
    const std::optional<QString>& requestedName() const { return requestedName_; }

private:
    QCoro::Task<void> run();
    QCoro::Task<QDBusMessage> requestName(QString name);
    void subscribe();
    void handleCommand(const MprisCommand& command);
    QCoro::Task<void> runCommand(MprisCommand command);
    QCoro::Task<void> seekFromMpris(Micros position);
    void closeConnection();

    TarloPlaybackHandler& handler_;
    Options options_;
    std::optional<QDBusConnection> connection_;
    QPointer<TarloMprisObject> object_;
    QList<QMetaObject::Connection> subscriptions_;
    std::optional<QString> requestedName_;
    Completer<Unit> started_;
    bool startCalled_ = false;
    bool disposed_ = false;
};

// The factory the Linux handler uses: a bridge over the session bus.
TarloMprisBridgeFactory linuxMprisBridgeFactory(LinuxMprisBridge::Options options = {});

} // namespace tarlo

Q_DECLARE_METATYPE(tarlo::MprisDictionary)
