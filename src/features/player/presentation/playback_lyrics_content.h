#pragma once

#include "api/models/lyrics_models.h"
#include "common/required_hook.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class LyricsDisplayTarget;
class PlaybackStateCells;
class TarloPlaybackHandler;
template <typename T>
class AsyncCell;

// The start of the line being sung: the last line of the first structured
// entry whose start (none counting as 0) is at or before the position, by
// binary search; -1 ms without lyrics, lines or a started line.
std::chrono::milliseconds activeLyricLineStart(const std::optional<LyricsList>& lyrics,
                                               std::chrono::microseconds position);

// The LRCLIB source label and credit: only for LRCLIB lyrics with text.
struct LyricsFooter {
    std::optional<QString> sourceLabel;
    std::optional<QString> attribution;
    bool operator==(const LyricsFooter&) const = default;
};
LyricsFooter lyricsFooterFor(const LyricsResolution& resolution);

namespace lyrics_content_enums {
Q_NAMESPACE
// The lookup of the shown song's lyrics; none: no song.
enum class LyricsContentStatus { none, loading, failed, ready };
Q_ENUM_NS(LyricsContentStatus)
} // namespace lyrics_content_enums
using lyrics_content_enums::LyricsContentStatus;

// The lyrics of one song as the now-playing views show them: the lookup,
// the active line (a change per line, not per position tick) and a tapped
// line's seek through the engine.
class PlaybackLyricsContentState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString songId READ songId WRITE setSongId NOTIFY changed)
    Q_PROPERTY(tarlo::lyrics_content_enums::LyricsContentStatus status READ status NOTIFY changed)
    Q_PROPERTY(qint64 activeLineStart READ activeLineStartMs NOTIFY activeLineChanged)

public:
    struct Deps {
        PlaybackStateCells& playbackState;
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    };

    PlaybackLyricsContentState(Deps deps, std::function<void(std::exception_ptr)> onFailure,
                               QObject* parent = nullptr);
    ~PlaybackLyricsContentState() override;

    QString songId() const { return songId_.value_or(QString()); }
    void setSongId(const QString& songId);
    LyricsContentStatus status() const;
    qint64 activeLineStartMs() const { return shownLine_ ? shownLine_->count() : -1; }
    // How often the shown line changed (for the benchmark).
    int lineChanges() const { return lineChanges_; }

    // The lyrics view it feeds (a LyricsDisplayTarget); anything else feeds none.
    Q_INVOKABLE void attachDisplay(QObject* display);
    Q_INVOKABLE void seekTo(qint64 ms);
    // Looks the lyrics up again (after a failed lookup).
    Q_INVOKABLE void retry();

signals:
    void changed();
    void activeLineChanged();

private:
    void update(bool lyricsChanged);

    Deps deps_;
    std::function<void(std::exception_ptr)> onFailure_;
    std::optional<QString> songId_;
    std::shared_ptr<AsyncCell<LyricsResolution>> cell_;
    QMetaObject::Connection cellConnection_;
    QMetaObject::Connection positionConnection_;
    QMetaObject::Connection snapshotConnection_;
    QPointer<QObject> display_;
    LyricsDisplayTarget* target_ = nullptr;
    std::optional<std::chrono::milliseconds> shownLine_;
    int lineChanges_ = 0;
};

} // namespace tarlo
