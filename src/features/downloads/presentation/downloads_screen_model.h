#pragma once

#include "common/desktop_links.h"
#include "common/required_hook.h"
#include "common/tracked_tasks.h"

#include "features/downloads/presentation/download_list_models.h"
#include "features/downloads/presentation/download_screen_texts.h"
#include "features/downloads/presentation/download_settings_tab_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

// The actions of a downloaded song's sheet; the sheet hands the chosen one
// back, and each line's objectName ends in its name.
namespace downloaded_track_enums {
Q_NAMESPACE
enum class DownloadedTrackAction { playNow, changeQuality, addQueue, addToPlaylist, openFolder, removeDownload };
Q_ENUM_NS(DownloadedTrackAction)
} // namespace downloaded_track_enums
using downloaded_track_enums::DownloadedTrackAction;

class AppearanceCells;
class DownloadCells;
class DownloadsScreenActions;
class StateCell;
class TarloDatabase;

struct DownloadsScreenOptions {
    // The file manager; a test puts a recorder here.
    std::function<bool(const QString&)> openFolder = openDirectoryInFileManager;
};

// One line of a downloaded song's action sheet; the sheet hands back `action`.
struct DownloadedTrackActionEntry {
    Q_GADGET
    Q_PROPERTY(tarlo::downloaded_track_enums::DownloadedTrackAction action MEMBER action CONSTANT FINAL)
    // The action's name, which ends the line's objectName.
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(bool dividerBefore MEMBER dividerBefore CONSTANT FINAL)
    Q_PROPERTY(bool destructive MEMBER destructive CONSTANT FINAL)

public:
    DownloadedTrackAction action = DownloadedTrackAction::playNow;
    QString name;
    QString label;
    QString icon;
    QString subtitle;
    bool dividerBefore = false;
    bool destructive = false;
    bool operator==(const DownloadedTrackActionEntry&) const = default;
};

// The header of the action sheet: the song as its row is now; empty
// while no sheet is open.
struct DownloadsActionsHeader {
    Q_GADGET
    Q_PROPERTY(QString songId MEMBER songId CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString album MEMBER album CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(bool external MEMBER external CONSTANT FINAL)

public:
    QString songId;
    QString title;
    QString artist;
    QString album;
    QString coverArt;
    int coverArtRevision = 0;
    bool external = false;
    bool operator==(const DownloadsActionsHeader&) const = default;
};

// The downloads screen: its tabs, the shared filter, the folder hold banner,
// the Queue and Downloaded tabs and their actions. Confirmations and the
// quality sheet are asked through signals; the view answers with the
// matching call. Work started here finishes after the screen closes and
// touches the model only while it lives.
class DownloadsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString filterHint READ filterHint NOTIFY currentTabChanged)
    Q_PROPERTY(bool filterVisible READ filterVisible NOTIFY currentTabChanged)
    Q_PROPERTY(QString noResultsTitle READ noResultsTitle NOTIFY queryChanged)

    Q_PROPERTY(bool holdBannerVisible READ holdBannerVisible NOTIFY bannerChanged)
    Q_PROPERTY(QString holdBannerText READ holdBannerText NOTIFY bannerChanged)
    Q_PROPERTY(bool holdButtonsEnabled READ holdButtonsEnabled NOTIFY bannerChanged)

    Q_PROPERTY(bool paused READ paused NOTIFY queueChanged)
    Q_PROPERTY(QString pauseToggleLabel READ pauseToggleLabel NOTIFY queueChanged)
    Q_PROPERTY(bool queueLoading READ queueLoading NOTIFY queueChanged)
    Q_PROPERTY(bool queueFailed READ queueFailed NOTIFY queueChanged)
    Q_PROPERTY(bool queueEmpty READ queueEmpty NOTIFY queueChanged)
    Q_PROPERTY(bool queueButtonsVisible READ queueButtonsVisible NOTIFY queueChanged)
    Q_PROPERTY(bool retryAllVisible READ retryAllVisible NOTIFY queueChanged)
    Q_PROPERTY(bool queueNoResults READ queueNoResults NOTIFY queueChanged)
    Q_PROPERTY(tarlo::DownloadQueueListModel* queueRows READ queueRows CONSTANT)

    Q_PROPERTY(bool downloadedLoading READ downloadedLoading NOTIFY downloadedChanged)
    Q_PROPERTY(bool downloadedFailed READ downloadedFailed NOTIFY downloadedChanged)
    Q_PROPERTY(bool downloadedEmpty READ downloadedEmpty NOTIFY downloadedChanged)
    Q_PROPERTY(bool downloadedNoResults READ downloadedNoResults NOTIFY downloadedChanged)
    Q_PROPERTY(tarlo::DownloadedTracksListModel* downloadedRows READ downloadedRows CONSTANT)

    Q_PROPERTY(tarlo::DownloadSettingsTabModel* settings READ settings CONSTANT)
    // The artwork placeholder's corners: "square", "circle" or another value.
    Q_PROPERTY(QString coverShape READ coverShape NOTIFY coverShapeChanged)
    // The header of the open action sheet: the song as its row is now.
    Q_PROPERTY(tarlo::DownloadsActionsHeader actionsHeader READ actionsHeader NOTIFY actionsHeaderChanged)

public:
    using Options = DownloadsScreenOptions;
    struct Deps {
        TarloDatabase& database;
        DownloadCells& downloads;
        // The artwork placeholder's shape.
        AppearanceCells& appearance;
        // "Add to Queue" of a downloaded song: the queue's add.
        RequiredHook<QCoro::Task<void>(QString songId)> addToQueue;
        // A tap on a downloaded song: the collection playback of the list
        // from the tapped place.
        RequiredHook<void(const QStringList& songIds, int tappedIndex)> playSongs;
        DownloadSettingsTabModel::Deps settings;
    };
    struct Inputs {
        // The shared add-to-playlist sheet, for these songs over this screen.
        RequiredHook<void(const QStringList& songIds)> addToPlaylist;
        // Where copied error details go (the system clipboard in the app).
        RequiredHook<void(const QString&)> copyText;
        Options options = {};
    };

    // initialTab 2 opens the Settings tab; other values are clamped to 0..2.
    DownloadsScreenModel(Deps deps, int initialTab, Inputs inputs, QObject* parent = nullptr);
    ~DownloadsScreenModel() override;

    // 2 for "?tab=settings", else 0.
    static int initialTabFor(const QString& tabParameter);

    int currentTab() const { return currentTab_; }
    void setCurrentTab(int tab);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QString filterHint() const;
    bool filterVisible() const { return currentTab_ != 2; }
    QString noResultsTitle() const;

    bool holdBannerVisible() const;
    QString holdBannerText() const;
    bool holdButtonsEnabled() const;

    bool paused() const;
    QString pauseToggleLabel() const { return paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"); }
    bool queueLoading() const;
    bool queueFailed() const;
    bool queueEmpty() const;
    bool queueButtonsVisible() const { return !queueFailed() && !queueEmpty() && queueRows_->rowCount() > 0; }
    bool retryAllVisible() const;
    bool queueNoResults() const
    {
        return !queueFailed() && !queueEmpty() && queueRows_->rowCount() == 0 && !query_.isEmpty();
    }
    DownloadQueueListModel* queueRows() const { return queueRows_; }

    bool downloadedLoading() const;
    bool downloadedFailed() const;
    bool downloadedEmpty() const;
    bool downloadedNoResults() const
    {
        return !downloadedFailed() && !downloadedEmpty() && downloadedRows_->rowCount() == 0 && !query_.isEmpty();
    }
    DownloadedTracksListModel* downloadedRows() const { return downloadedRows_; }

    DownloadSettingsTabModel* settings() const { return settings_; }
    QString coverShape() const;

    Q_INVOKABLE void clearSearch();

    // The error states' retry: the tab's cell reads again.
    Q_INVOKABLE void retryQueueLoad();
    Q_INVOKABLE void retryDownloadedLoad();

    // Queue tab.
    Q_INVOKABLE void togglePaused();
    Q_INVOKABLE void retryAllFailed();
    // Asks "Clear Queue" first (confirmationRequested "clearQueue").
    Q_INVOKABLE void askClearQueue();
    Q_INVOKABLE void retryRow(int index);
    Q_INVOKABLE void cancelRow(int index);
    // Only for a row with a failure reason.
    Q_INVOKABLE void copyErrorDetails(int index);

    // Downloaded tab.
    Q_INVOKABLE void playDownloaded(int index);
    // Asks "Remove Download?" first (confirmationRequested "removeDownload").
    Q_INVOKABLE void askRemoveDownload(int index);
    // The lines of a song's action sheet.
    Q_INVOKABLE QList<tarlo::DownloadedTrackActionEntry> actionsFor(int index) const;
    // The action sheet of this row opens: its header follows the row's song.
    Q_INVOKABLE void openActionsHeader(int index);
    DownloadsActionsHeader actionsHeader() const;
    Q_INVOKABLE void runAction(int index, tarlo::downloaded_track_enums::DownloadedTrackAction action);
    // The answer of the quality sheet opened by qualityPickerRequested: the
    // picked row of its rows, -1 when it was dismissed.
    Q_INVOKABLE void qualityPicked(int row);

    // The answer of a confirmation: runs what it guarded.
    Q_INVOKABLE void confirm(const QString& key);
    // A confirmation dismissed without its button.
    Q_INVOKABLE void decline(const QString& key);

    // The hold banner's buttons.
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void useAppStorage();

    // No task started here is still running.
    bool idle() const { return tasks_.count() == 0; }

signals:
    void actionsHeaderChanged();
    void currentTabChanged();
    void queryChanged();
    void bannerChanged();
    void queueChanged();
    void downloadedChanged();
    void coverShapeChanged();
    void noticeRequested(const QString& message, const QString& level);
    // A success notice that replaces the one showing.
    void successReplacingRequested(const QString& message);
    // confirmId names the confirm button (empty: the dialog's own name);
    // destructive gives it the error colours.
    void confirmationRequested(const QString& key, const QString& title, const QString& message,
                               const QString& confirmLabel, const QString& confirmId, bool destructive);
    // The shared quality sheet for a song, its rows starting from the
    // song's current quality.
    void qualityPickerRequested(QObject* pickerModel);

private:
    void refreshQueue();
    void refreshDownloaded();
    void run(std::function<QCoro::Task<void>()> work, const QString& what);
    void notice(const QString& message, const QString& level = QStringLiteral("success"));
    QHash<QString, SongsTableData> relatedSongs() const;
    void rebuildFilterIndex();

    Deps deps_;
    Inputs inputs_;
    // Shared with the work started here, which may outlive the screen.
    std::shared_ptr<DownloadsScreenActions> actions_;
    std::shared_ptr<StateCell> related_;
    DownloadQueueListModel* queueRows_;
    DownloadedTracksListModel* downloadedRows_;
    DownloadSettingsTabModel* settings_;
    int currentTab_ = 0;
    QString query_;
    QString normalizedQuery_;
    // The filter's normalised fields, made again when the songs change.
    DownloadFilterIndex filterIndex_;
    QString pendingRemoval_;
    QString pendingQualitySong_;
    QString actionsSong_;
    QPointer<QObject> qualityPicker_;
    TrackedTasks tasks_;
};

} // namespace tarlo
