#pragma once

#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"
#include "providers/followed_song_row.h"
#include "routing/adaptive_context.h"
#include "utils/value_hash.h"

#include <QObject>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarlo {

class LibraryCells;
class PlaybackStateCells;

// What the player surfaces show of the playing item.
struct ShellNowPlayingFacts {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> artistId;
    std::optional<QString> albumId;
    std::optional<QString> coverArt;
    // A new revision of the same cover is new artwork.
    std::optional<qint64> coverArtRevision;
    bool isExternal = false;
    std::optional<QString> artworkUrl;
    // The snapshot's current item id (its lyrics are looked up by it).
    std::optional<QString> currentItemId;
    bool radio = false;
    bool operator==(const ShellNowPlayingFacts&) const = default;
};

// The facts as the player surfaces read them; a text not known is empty.
struct ShellNowPlayingView {
    Q_GADGET
    QML_VALUE_TYPE(shellNowPlaying)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString artistId MEMBER artistId CONSTANT FINAL)
    Q_PROPERTY(QString albumId MEMBER albumId CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(bool isExternal MEMBER isExternal CONSTANT FINAL)
    Q_PROPERTY(QString artworkUrl MEMBER artworkUrl CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(QString currentItemId MEMBER currentItemId CONSTANT FINAL)
    Q_PROPERTY(bool radio MEMBER radio CONSTANT FINAL)

public:
    QString title;
    QString artist;
    QString artistId;
    QString albumId;
    QString coverArt;
    bool isExternal = false;
    QString artworkUrl;
    int coverArtRevision = 0;
    QString currentItemId;
    bool radio = false;
    bool operator==(const ShellNowPlayingView&) const = default;
};

// A queue with songs, or a station playing.
bool shellHasMedia(const PlaybackSnapshot& snapshot);
// A station's now-playing texts fall back to its name; a song's row facts
// win over the queue item's.
ShellNowPlayingFacts shellNowPlayingFactsOf(const PlaybackSnapshot& snapshot, const std::optional<SongsTableData>& row,
                                            const std::optional<PlaybackQueueItem>& item);
// The shell's view of the snapshot: position, buffered position, the
// pending seek target and the queue's contents (beyond its emptiness) do
// not count, so a seek does not rebuild the chrome.
bool sameShellPlayback(const PlaybackSnapshot& a, const PlaybackSnapshot& b);

// The playback the shell shows, around one snapshot: equal by
// sameShellPlayback (the same record at once), hashed by what says most of
// it: the current item, its index, playing, the processing state, loading.
struct ShellPlayback {
    PlaybackSnapshot snapshot;
    bool operator==(const ShellPlayback& other) const
    {
        return this == &other || sameShellPlayback(snapshot, other.snapshot);
    }
    std::size_t hash() const
    {
        return combinedHash(snapshot.currentSongId, snapshot.currentIndex, snapshot.playing, snapshot.processingState,
                            snapshot.isLoading);
    }
};

// What the queue-change reaction follows.
struct ShellQueueSelection {
    QStringList queueIds;
    std::optional<int> currentIndex;
    bool radioPlaying = false;
    bool operator==(const ShellQueueSelection&) const = default;
};
ShellQueueSelection shellQueueSelectionOf(const PlaybackSnapshot& snapshot);

// The playback the shell hands its player surfaces, over the playback
// state cells. Position ticks neither change it nor run its
// reactions; the song row is followed only while a song is current.
class AppShellPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY hasMediaChanged)
    Q_PROPERTY(tarlo::ShellNowPlayingView nowPlaying READ nowPlayingView NOTIFY nowPlayingChanged)
    Q_PROPERTY(QStringList queueSongIds READ queueSongIds NOTIFY queueSelectionChanged)

public:
    struct Deps {
        PlaybackStateCells& playbackState;
        LibraryCells& library;
    };

    explicit AppShellPlayback(Deps deps, QObject* parent = nullptr);
    ~AppShellPlayback() override;

    bool hasMedia() const { return hasMedia_; }
    const PlaybackSnapshot& snapshot() const { return playback_.snapshot; }
    const ShellNowPlayingFacts& nowPlaying() const { return facts_; }
    ShellNowPlayingView nowPlayingView() const;
    QStringList queueSongIds() const { return queue_.queueIds; }

signals:
    void hasMediaChanged();
    // The snapshot changed in a way the shell shows.
    void playbackChanged();
    void nowPlayingChanged();
    // Something played and nothing does any more: once per emptying.
    void playbackEmptied();
    void queueSelectionChanged();

private:
    void onSnapshot();
    void followSong();
    void updateFacts();

    Deps deps_;
    ShellPlayback playback_;
    bool hasMedia_ = false;
    ShellQueueSelection queue_;
    ShellNowPlayingFacts facts_;
    FollowedSongRow song_;
};

// Which body the shell stacks under its overlays, and whether the desktop
// workspace layer stays in the tree.
enum class ShellMainBody { miniPlayerUndersized, miniPlayer, workspace, sideNavigation, phone };

struct ShellLayers {
    // The workspace stays in the tree behind the mini player, hidden and
    // laid out at the last desktop size, so it keeps its state.
    bool workspaceLayer = false;
    bool workspaceHidden = false;
    QSizeF workspaceSize;
    ShellMainBody body = ShellMainBody::workspace;
    // The size to remember as the last desktop size (the workspace form
    // outside mini mode), or none to keep the remembered one.
    std::optional<QSizeF> rememberDesktopSize;
};

// `layout` is shellLayoutFor's answer for the same context and size (its
// mini mode: the desktop presentation in the mini-player window mode).
ShellLayers shellLayersFor(const AdaptiveContext& context, const ShellLayout& layout, const QSizeF& size,
                           bool miniMode, const std::optional<QSizeF>& lastDesktopSize);

} // namespace tarlo
