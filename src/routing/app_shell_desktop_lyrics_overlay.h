#pragma once

#include "api/models/lyrics_models.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class AppShellPlayback;
class LyricsDisplayState;
template <typename T>
class AsyncCell;

// The start of the line being sung: the last line of the first structured
// entry whose start (none counting as 0) is at or before the position, by
// binary search; -1 ms without lyrics, lines or a started line.
std::chrono::milliseconds activeLyricLineStart(const std::optional<LyricsList>& lyrics,
                                               std::chrono::microseconds position);

// The desktop lyrics page over the workspace: the header's texts, the
// lookup of the playing song's lyrics and the line that is active.
class DesktopLyricsOverlayState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY changed)
    Q_PROPERTY(QString displayArtist READ displayArtist NOTIFY changed)
    Q_PROPERTY(QString trackContextLabel READ trackContextLabel NOTIFY changed)
    // "none" (no current item), "loading", "failed" or "ready".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString songId READ songId NOTIFY changed)

public:
    DesktopLyricsOverlayState(AppGraph& graph, AppShellPlayback& playback, QObject* parent = nullptr);
    ~DesktopLyricsOverlayState() override;

    QString displayTitle() const;
    QString displayArtist() const;
    QString trackContextLabel() const { return displayTitle() + QStringLiteral(", ") + displayArtist(); }
    QString status() const;
    QString songId() const { return songId_.value_or(QString()); }

    // The lyrics view that shows the lines; it follows from here on.
    Q_INVOKABLE void attachDisplay(tarlo::LyricsDisplayState* display);
    // Runs the lookup of the song again.
    Q_INVOKABLE void retry();

signals:
    void changed();

private:
    void followSong();
    void updateDisplay(bool lyricsChanged);

    AppGraph& graph_;
    AppShellPlayback& playback_;
    std::optional<QString> songId_;
    std::shared_ptr<AsyncCell<LyricsResolution>> cell_;
    QMetaObject::Connection cellConnection_;
    QPointer<LyricsDisplayState> display_;
    std::optional<std::chrono::milliseconds> shownLine_;
};

} // namespace tarlo
