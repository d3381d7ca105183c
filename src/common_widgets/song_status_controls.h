#pragma once

#include "features/library/presentation/entity_menu_actions.h"
#include "common_widgets/entity_menu_view_model.h"
#include "common_widgets/track_row_layout.h"
#include "features/downloads/domain/song_download_state.h"
#include "routing/app_notice_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace tarlo {

// ---- rules, without a view ----

// Empty ids, "ext-", "remote-" and outside-catalogue ids, or forced.
bool songHeartIsRemote(const QString& songId, bool forceRemote);
QString songHeartKey(const QString& keyPrefix, const QString& songId);
QString songHeartTooltip(bool liked, bool remote);

struct SongDownloadStatusView {
    SongDownloadStatus status = SongDownloadStatus::none;
    // Pressed: none, cached and downloaded; the two progress forms are not buttons.
    bool isButton = false;
    QString tooltip;
    QString icon;
    // The compact glyph: nothing for none and cached.
    bool glyphShown = false;
    QString glyphLabel;
    // The progress as a whole percentage and "%" while downloading, else empty.
    QString glyphValue;
    QString glyphKey;
    bool operator==(const SongDownloadStatusView&) const = default;
};
SongDownloadStatusView songDownloadStatusView(const SongDownloadState& state);

// "Rate 1 star", "Rate 3 stars".
QString ratingStarLabel(int star);

// Which of a song row's trailing actions show: `rowMode` is the track
// row's mode, none outside a row.
struct DesktopSongActionsShape {
    bool inlineActions = false;
    bool heart = false;
    bool download = false;
    bool more = false;
    // An empty box that keeps the columns aligned where actions are left out.
    double spacerWidth = 0;
    bool operator==(const DesktopSongActionsShape&) const = default;
    // The room the actions take in their row.
    double width() const;
};
inline constexpr double kDesktopSongActionsInlineWidth = 1100;
// Each action is a square button this wide.
inline constexpr double kDesktopSongActionSize = 48;
DesktopSongActionsShape desktopSongActionsShape(std::optional<TrackRowMode> rowMode, double windowWidth,
                                                bool isRemote);

// ---- for QML ----

// What the song controls of one screen share: the like and download cells,
// the actions and the screen's notices. Work that waits (a like stored, a
// removal confirmed) is keyed on this object and the song id, never on the
// delegate that was pressed: list delegates are reused for other songs or
// destroyed while the screen stays.
class SongStatusSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen's state")
    // The screen's notices; the notice scope above the pressed control when unset.
    Q_PROPERTY(tarlo::AppNoticeController* notices READ notices WRITE setNotices NOTIFY noticesChanged)
    // What dialogs open over and what must still be there after a wait;
    // the pressed control when unset.
    Q_PROPERTY(QObject* screen READ screen WRITE setScreen NOTIFY screenChanged)

public:
    SongStatusSource(EntityMenuSources sources, EntityMenuActions* actions, QObject* parent = nullptr);

    AppNoticeController* notices() const { return notices_; }
    void setNotices(AppNoticeController* notices);
    QObject* screen() const { return screen_; }
    void setScreen(QObject* screen);

    std::shared_ptr<LibraryCells::StarredCell> starred(const QString& songId) const;
    std::shared_ptr<ValueCell<SongDownloadState>> downloadState(const QString& songId) const;

    // A failed like shows "Could not update like status." while the screen is there.
    Q_INVOKABLE void toggleLike(QObject* control, const QString& songId);
    Q_INVOKABLE void showRemoteUnavailable(QObject* control);
    // The quality step, then the queueing with its own notice.
    Q_INVOKABLE void startDownload(QObject* control, const QString& songId, const QString& albumId = {});
    // Asks first; removes only when confirmed and the screen is still there.
    Q_INVOKABLE void confirmRemoveDownload(QObject* control, const QString& songId);

    QCoro::Task<void> toggleLikeTask(QPointer<AppNoticeController> notices, QString songId);

signals:
    void noticesChanged();
    void screenChanged();

private:
    AppNoticeController* noticesFor(QObject* control) const;
    QObject* contextFor(QObject* control) const;

    EntityMenuSources sources_;
    QPointer<EntityMenuActions> actions_;
    QPointer<AppNoticeController> notices_;
    QPointer<QObject> screen_;
};

// SongHeartButton's state: the like of `songId` as stored, never the press.
class SongHeartState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarlo::SongStatusSource* source READ source WRITE setSource NOTIFY inputsChanged)
    Q_PROPERTY(QString songId READ songId WRITE setSongId NOTIFY inputsChanged)
    Q_PROPERTY(QString keyPrefix READ keyPrefix WRITE setKeyPrefix NOTIFY inputsChanged)
    Q_PROPERTY(bool forceRemote READ forceRemote WRITE setForceRemote NOTIFY inputsChanged)
    Q_PROPERTY(bool liked READ liked NOTIFY stateChanged)
    Q_PROPERTY(bool remote READ remote NOTIFY inputsChanged)
    Q_PROPERTY(bool filled READ filled NOTIFY stateChanged)
    Q_PROPERTY(QString key READ key NOTIFY inputsChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY stateChanged)

public:
    using QObject::QObject;

    SongStatusSource* source() const { return source_; }
    void setSource(SongStatusSource* source);
    QString songId() const { return songId_; }
    void setSongId(const QString& songId);
    QString keyPrefix() const { return keyPrefix_; }
    void setKeyPrefix(const QString& prefix);
    bool forceRemote() const { return forceRemote_; }
    void setForceRemote(bool force);

    bool liked() const { return liked_; }
    bool remote() const { return songHeartIsRemote(songId_, forceRemote_); }
    bool filled() const { return liked_ && !remote(); }
    QString key() const { return songHeartKey(keyPrefix_, songId_); }
    QString tooltip() const { return songHeartTooltip(liked_, remote()); }

    // `control` is the pressed button (for the notice scope above it).
    Q_INVOKABLE void press(QObject* control);

signals:
    void inputsChanged();
    void stateChanged();

private:
    void follow();
    void read();

    QPointer<SongStatusSource> source_;
    QString songId_;
    QString keyPrefix_;
    bool forceRemote_ = false;
    bool liked_ = false;
    std::shared_ptr<LibraryCells::StarredCell> cell_;
    QMetaObject::Connection connection_;
};

// SongDownloadStatusIcon's and SongDownloadStatusGlyph's state.
class SongDownloadStatusState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarlo::SongStatusSource* source READ source WRITE setSource NOTIFY inputsChanged)
    Q_PROPERTY(QString songId READ songId WRITE setSongId NOTIFY inputsChanged)
    Q_PROPERTY(tarlo::song_download_enums::SongDownloadStatus status READ status NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(bool isButton READ isButton NOTIFY stateChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY stateChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY stateChanged)
    Q_PROPERTY(bool glyphShown READ glyphShown NOTIFY stateChanged)
    Q_PROPERTY(QString glyphLabel READ glyphLabel NOTIFY stateChanged)
    Q_PROPERTY(QString glyphValue READ glyphValue NOTIFY stateChanged)
    Q_PROPERTY(QString glyphKey READ glyphKey NOTIFY stateChanged)

public:
    using QObject::QObject;

    SongStatusSource* source() const { return source_; }
    void setSource(SongStatusSource* source);
    QString songId() const { return songId_; }
    void setSongId(const QString& songId);

    const SongDownloadState& state() const { return state_; }
    SongDownloadStatus status() const { return view_.status; }
    double progress() const { return state_.progress; }
    bool isButton() const { return view_.isButton; }
    QString tooltip() const { return view_.tooltip; }
    QString icon() const { return view_.icon; }
    bool glyphShown() const { return view_.glyphShown; }
    QString glyphLabel() const { return view_.glyphLabel; }
    QString glyphValue() const { return view_.glyphValue; }
    QString glyphKey() const { return view_.glyphKey; }

    // A press on a downloaded song asks before its file goes.
    Q_INVOKABLE void removeDownload(QObject* control);

signals:
    void inputsChanged();
    void stateChanged();

private:
    void follow();
    void read();

    QPointer<SongStatusSource> source_;
    QString songId_;
    SongDownloadState state_;
    SongDownloadStatusView view_ = songDownloadStatusView({});
    std::shared_ptr<ValueCell<SongDownloadState>> cell_;
    QMetaObject::Connection connection_;
};

// RatingWidget's rules: the stars filled, their labels and targets, and
// what a tap asks for. The widget never changes by itself.
class RatingWidgetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // None (negative) counts as 0.
    Q_PROPERTY(int rating READ rating WRITE setRating NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(bool dense READ dense WRITE setDense NOTIFY changed)
    Q_PROPERTY(double targetWidth READ targetWidth NOTIFY changed)
    Q_PROPERTY(double targetHeight READ targetHeight NOTIFY changed)
    Q_PROPERTY(double highlightRadius READ highlightRadius NOTIFY changed)

public:
    using QObject::QObject;

    int rating() const { return rating_; }
    void setRating(int rating);
    bool compact() const { return compact_; }
    void setCompact(bool compact);
    bool dense() const { return dense_; }
    void setDense(bool dense);
    double targetWidth() const { return dense_ ? 18 : compact_ ? 28 : 48; }
    double targetHeight() const { return dense_ ? 18 : 48; }
    double highlightRadius() const { return compact_ ? 16 : 20; }

    Q_INVOKABLE bool filled(int star) const { return std::max(0, rating_) >= star; }
    Q_INVOKABLE QString starLabel(int star) const { return ratingStarLabel(star); }
    // The rating a tap on the star asks for: its own star clears it.
    Q_INVOKABLE int ratingForTap(int star) const;

signals:
    void changed();

private:
    int rating_ = -1;
    bool compact_ = false;
    bool dense_ = false;
};

// DesktopSongActions' shape for QML.
class DesktopSongActionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A track row sets both; outside one the window's width decides.
    Q_PROPERTY(bool inRow READ inRow WRITE setInRow NOTIFY changed)
    Q_PROPERTY(tarlo::track_row_enums::TrackRowMode rowMode READ rowMode WRITE setRowMode NOTIFY changed)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    Q_PROPERTY(bool isRemote READ isRemote WRITE setIsRemote NOTIFY changed)
    Q_PROPERTY(bool inlineActions READ inlineActions NOTIFY changed)
    Q_PROPERTY(bool heart READ heart NOTIFY changed)
    Q_PROPERTY(bool download READ download NOTIFY changed)
    Q_PROPERTY(bool more READ more NOTIFY changed)
    Q_PROPERTY(double spacerWidth READ spacerWidth NOTIFY changed)
    // What the actions take: a header's column measured without building them.
    Q_PROPERTY(double width READ width NOTIFY changed)

public:
    using QObject::QObject;

    bool inRow() const { return inRow_; }
    void setInRow(bool inRow);
    TrackRowMode rowMode() const { return rowMode_; }
    void setRowMode(TrackRowMode mode);
    double windowWidth() const { return windowWidth_; }
    void setWindowWidth(double width);
    bool isRemote() const { return isRemote_; }
    void setIsRemote(bool remote);
    bool inlineActions() const { return shape_.inlineActions; }
    bool heart() const { return shape_.heart; }
    bool download() const { return shape_.download; }
    bool more() const { return shape_.more; }
    double spacerWidth() const { return shape_.spacerWidth; }
    double width() const { return shape_.width(); }

signals:
    void changed();

private:
    void update();

    bool inRow_ = false;
    TrackRowMode rowMode_ = TrackRowMode::compact;
    double windowWidth_ = 0;
    bool isRemote_ = false;
    DesktopSongActionsShape shape_ = desktopSongActionsShape(std::nullopt, 0, false);
};

} // namespace tarlo
