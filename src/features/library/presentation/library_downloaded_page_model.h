#pragma once

#include "common/required_hook.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/library_downloaded_page.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/download_cells.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tarlo {

class DownloadsScreenActions;
class PreferenceCells;
class QueueCells;
class TarloDatabase;

// The downloaded songs, keyed "downloaded-<song id>".
class DownloadedPairsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { SongIdRole = Qt::UserRole + 1, TitleRole, ArtistNameRole, AlbumNameRole, DetailRole, PlayableRole, CoverArtRole,
                AlbumIdRole, DurationRole };
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownCount(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setPairs(QList<DownloadedPair> pairs);
    const QList<DownloadedPair>& pairs() const { return rows_; }

private:
    QList<DownloadedPair> rows_;
};

// A song waiting in or going through the download queue, as the page lists it.
struct DownloadingRow {
    Q_GADGET
    // The queue row's id (a QML number: the linter knows no qint64).
    Q_PROPERTY(double id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString songId MEMBER songId CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(bool downloading MEMBER downloading CONSTANT FINAL)
    Q_PROPERTY(double progress MEMBER progress CONSTANT FINAL)

public:
    double id = 0;
    QString songId;
    QString title;
    QString artist;
    QString coverArt;
    bool downloading = false;
    double progress = 0;
    bool operator==(const DownloadingRow&) const = default;
};

// One format's share of the stored downloads: its bar weight and legend text.
struct StorageFormatShare {
    Q_GADGET
    Q_PROPERTY(QString format MEMBER format CONSTANT FINAL)
    Q_PROPERTY(double weight MEMBER weight CONSTANT FINAL)
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)

public:
    QString format;
    double weight = 0;
    QString text;
    bool operator==(const StorageFormatShare&) const = default;
};

// View-model of the Downloaded page: the permanent tracks with their songs,
// what is being downloaded, the storage by format, and play and shuffle of
// the playable songs.
class LibraryDownloadedPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rowsModel READ rowsModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY contentChanged)
    Q_PROPERTY(bool noTracks READ noTracks NOTIFY contentChanged)
    Q_PROPERTY(bool noMatches READ noMatches NOTIFY contentChanged)
    Q_PROPERTY(QString query READ query NOTIFY contentChanged)
    Q_PROPERTY(QString browseLabel READ browseLabel NOTIFY contentChanged)
    Q_PROPERTY(bool downloadingShown READ downloadingShown NOTIFY queueChanged)
    Q_PROPERTY(bool downloadingSummarised READ downloadingSummarised NOTIFY queueChanged)
    Q_PROPERTY(QString downloadingTitle READ downloadingTitle NOTIFY queueChanged)
    Q_PROPERTY(QString furtherText READ furtherText NOTIFY queueChanged)
    Q_PROPERTY(QList<tarlo::DownloadingRow> downloadingRows READ downloadingRows NOTIFY queueChanged)
    Q_PROPERTY(QString storageLabel READ storageLabel NOTIFY contentChanged)
    Q_PROPERTY(QString storageUsed READ storageUsed NOTIFY contentChanged)
    Q_PROPERTY(QList<tarlo::StorageFormatShare> storageFormats READ storageFormats NOTIFY contentChanged)
public:
    struct Deps {
        TarloDatabase& database;
        DownloadCells& downloads;
        PreferenceCells& preferences;
        QueueCells& queue;
        CollectionPlaybackDeps playback;
    };
    struct Hooks {
        RequiredHook<void(const QString& location)> go;
        RequiredHook<void(const QString& section)> openSection;
        RequiredHook<void(const QString& message)> notifyError;
        // The first shown library page other than this one; none without.
        RequiredHook<std::optional<QString>()> browseSection;
    };

    LibraryDownloadedPageModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~LibraryDownloadedPageModel() override;

    QObject* rowsModel() { return &rows_; }
    DownloadedPairsModel& rows() { return rows_; }
    bool loading() const;
    bool failed() const;
    bool noTracks() const { return !loading() && !failed() && pairs_.isEmpty(); }
    bool noMatches() const { return !pairs_.isEmpty() && rows_.rowCount() == 0; }
    QString query() const { return query_; }
    QString browseLabel() const;
    bool downloadingShown() const { return !summary_.empty(); }
    bool downloadingSummarised() const { return summary_.summarised; }
    QString downloadingTitle() const { return summary_.summaryTitle(); }
    QString furtherText() const { return summary_.furtherText(); }
    QList<DownloadingRow> downloadingRows() const;
    QString storageLabel() const;
    QString storageUsed() const;
    QList<StorageFormatShare> storageFormats() const;
    // The songs a play hands the queue: of the shown rows, the ones with a library row.
    QStringList playableIds() const;

    void setQuery(const QString& query);

    Q_INVOKABLE void playAll(bool shuffle);
    Q_INVOKABLE void playRow(int row);
    Q_INVOKABLE void openQueue();
    // Reads the kept tracks again after a failed load.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openDownloadSettings();
    Q_INVOKABLE void browse();
    // A row of the downloading section leaves the queue.
    Q_INVOKABLE void cancelQueueRow(qint64 rowId);

signals:
    void contentChanged();
    void queueChanged();

private:
    void rebuild();
    void rebuildQueue();

    Deps deps_;
    Hooks hooks_;
    DownloadedPairsModel rows_;
    std::shared_ptr<DownloadCells::RelatedSongsCell> related_;
    std::shared_ptr<DownloadsScreenActions> actions_;
    QList<DownloadedPair> pairs_;
    DownloadingSummary summary_;
    QString query_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
