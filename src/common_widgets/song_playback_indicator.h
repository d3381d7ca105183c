#pragma once

#include "features/player/domain/playback_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

template <typename T>
class ValueCell;

// The three values of the playback snapshot that decide every row's marker;
// rows follow these, not the snapshot, so a position tick moves nothing.
struct PlaybackIndicatorFacts {
    std::optional<QString> currentId;
    bool loading = false;
    std::optional<QString> loadingId;
    bool operator==(const PlaybackIndicatorFacts&) const = default;
};

PlaybackIndicatorFacts playbackIndicatorFactsOf(const PlaybackSnapshot& snapshot);
SongPlaybackIndicatorState songPlaybackIndicatorState(const QString& songId, const PlaybackIndicatorFacts& facts);

// The facts for every row of the screens, from the player state cell.
class PlaybackIndicatorSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PlaybackIndicatorSource(QObject* parent = nullptr);
    explicit PlaybackIndicatorSource(ValueCell<PlaybackSnapshot>& playerState, QObject* parent = nullptr);

    const PlaybackIndicatorFacts& facts() const { return facts_; }
    void setFacts(const PlaybackIndicatorFacts& facts);

signals:
    void factsChanged();

private:
    PlaybackIndicatorFacts facts_;
};

// One row's marker state: `songPlaybackIndicatorStateProvider` of its id.
class SongPlaybackIndicator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarlo::PlaybackIndicatorSource* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString songId READ songId WRITE setSongId NOTIFY songIdChanged)
    Q_PROPERTY(tarlo::song_playback_indicator_enums::SongPlaybackIndicatorState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)

public:
    using QObject::QObject;

    PlaybackIndicatorSource* source() const { return source_; }
    void setSource(PlaybackIndicatorSource* source);
    QString songId() const { return songId_; }
    void setSongId(const QString& id);
    SongPlaybackIndicatorState state() const { return state_; }
    bool active() const { return state_ != SongPlaybackIndicatorState::inactive; }

signals:
    void sourceChanged();
    void songIdChanged();
    void stateChanged();

private:
    void update();

    QPointer<PlaybackIndicatorSource> source_;
    QMetaObject::Connection connection_;
    QString songId_;
    SongPlaybackIndicatorState state_ = SongPlaybackIndicatorState::inactive;
};

} // namespace tarlo
