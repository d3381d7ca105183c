#pragma once

#include "audio/player_interface/player_messages.h"
#include "common/completer.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// One file of the mpv playlist: what mpv opens and the HTTP headers it sends.
struct MpvEntry {
    QString uri;
    HeaderMap headers;
    bool operator==(const MpvEntry&) const = default;
};

enum class MpvPlaylistMode { none, single, loop };

// Properties observed through the generic observer.
enum class MpvWatch : quint64 { seeking = 100, metadata = 101 };

// The thin wrapper around one mpv handle: creates it with the given options,
// drives it from the thread it lives on (the wakeup callback only queues
// drainEvents), keeps the playlist and turns observed properties into
// signals. Every call into mpv happens on this object's thread.
class LibmpvPlayer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString logLevel = QStringLiteral("error");
        qint64 bufferSize = 33554432;
        QStringList protocolWhitelist;
        bool verifyTls = true;
        // Extra options, set before initialisation (tests choose `ao` here).
        QList<QPair<QString, QString>> extra;
    };

    // Throws AudioException when libmpv is not loaded or refuses to start.
    explicit LibmpvPlayer(const Options& options, QObject* parent = nullptr);
    ~LibmpvPlayer() override;

    bool hasNative() const;
    bool isInitialized() const { return initialized_; }
    bool isDisposed() const { return disposed_; }
    // Completes at mpv's first idle, when playlist writes are honoured.
    QCoro::Task<void> waitInitialized();

    // Immediate access; all return mpv's code or nothing without a handle.
    std::optional<QString> getPropertyString(const QString& name) const;
    int setPropertyString(const QString& name, const QString& value);
    int command(const QStringList& args);

    // Waits for initialisation, then writes; the code is not examined.
    QCoro::Task<void> setProperty(QString name, QString value);

    QCoro::Task<void> open(QList<MpvEntry> entries, int startIndex, bool play);
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> jump(int index);
    QCoro::Task<void> add(MpvEntry entry);
    QCoro::Task<void> remove(int index);
    QCoro::Task<void> move(int from, int to);
    QCoro::Task<void> setPlaylistMode(MpvPlaylistMode mode);
    QCoro::Task<void> shuffle(bool on);
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> seek(Micros position);

    // Observing one property twice is an error (throws).
    void observe(MpvWatch watch, const QString& name, std::function<void(QString)> listener);
    void unobserve(MpvWatch watch);
    void addOnLoadHook(std::function<void()> hook);

    QCoro::Task<void> dispose();

    // Snapshot of the state the signals report.
    const QList<MpvEntry>& playlist() const { return playlist_; }
    int currentIndex() const { return currentIndex_; }
    bool playing() const { return playing_; }
    bool buffering() const { return buffering_; }
    bool fileOpen() const { return fileOpen_; }
    OptMicros duration() const { return duration_; }
    Micros position() const { return position_; }
    // mpv's id of the playlist entry it last started: an edit that moves
    // the entry changes its index, not this.
    qint64 playingEntryId() const { return playingEntryId_; }
    MpvPlaylistMode playlistMode() const { return playlistMode_; }

    // Turns a `file:` URI into its path and anything else into its
    // normalised text.
    static QString normaliseUri(const QString& uri);

public slots:
    void drainEvents();

signals:
    void initializedChanged();
    void playlistChanged(const QList<tarlo::MpvEntry>& entries, int index);
    void durationChanged(tarlo::OptMicros duration);
    void positionChanged(tarlo::Micros position);
    void bufferingChanged(bool buffering);
    void bufferedPositionChanged(tarlo::Micros position);
    void volumeChanged(double volume);
    void completedChanged(bool completed);
    void audioParamsChanged(std::optional<double> sampleRate);
    // The text has its credentials redacted.
    void errorOccurred(const QString& text);
    void playlistModeChanged(tarlo::MpvPlaylistMode mode);
    void logMessage(const QString& level, const QString& prefix, const QString& text);
    // "Audio filter initialized failed!": mpv took an `af` text it cannot build.
    void audioFilterFailed();
    void eventsDrained(int count);
    // mpv resumed output after a load or a seek.
    void playbackRestarted();
    // The current file is open and takes seeks.
    void fileLoaded();
    // mpv started opening a playlist entry (playingEntryId() names it).
    void fileStarted();

private:
    struct Impl;
    // Gives the handle up; `gone` completes once mpv has destroyed it.
    void releaseHandle(Completer<Unit> gone);
    void retireRetiring();
    void requireUsable() const;
    void setBuffering(bool value);
    void beginStart();
    void emitPlaylist();
    int loadfile(const MpvEntry& entry);

    std::unique_ptr<Impl> impl_;
    bool initialized_ = false;
    bool disposed_ = false;
    QList<MpvEntry> playlist_;
    int currentIndex_ = 0;
    qint64 playingEntryId_ = -1;
    bool playing_ = false;
    bool paused_ = true;
    bool buffering_ = false;
    bool completed_ = false;
    bool pausedForCache_ = false;
    bool fileOpen_ = false;
    // From a start until mpv has opened the file or ended it: mpv's reports
    // of the file before (its end, the cache and idle flags it resets) say
    // nothing of the one still connecting.
    bool starting_ = false;
    // The entry that played when open() or jump() replaced it; its end event
    // is still to come and is no failure of the new one.
    qint64 replacedEntryId_ = -1;
    OptMicros duration_;
    Micros position_{0};
    std::optional<Micros> bufferedPosition_;
    std::optional<double> volume_;
    std::optional<double> sampleRate_;
    MpvPlaylistMode playlistMode_ = MpvPlaylistMode::none;
};

} // namespace tarlo
