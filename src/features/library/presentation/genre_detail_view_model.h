#pragma once

#include "database/daos/library_dao.h"
#include "features/library/presentation/keyed_list_model.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <random>

namespace tarlo {

class AppGraph;
class AppLocalizations;

// The songs of a genre page, keyed by id.
class GenreSongListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { SongIdRole = Qt::UserRole + 1, TitleRole, ArtistNameRole, AlbumNameRole, DurationRole, IndexRole };
    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<SongsTableData> rows);
    const QList<SongsTableData>& rows() const { return rows_; }

private:
    QList<SongsTableData> rows_;
};

// What the genre page's empty list says.
struct GenreEmptyResults {
    QString title;
    QString message;
    QString icon;
    // "Show All" turns the library's downloaded-only filter off.
    bool offersShowAll = false;
    bool operator==(const GenreEmptyResults&) const = default;
};
GenreEmptyResults genreEmptyResults(const QString& fallbackTitle, const QString& query, bool downloadedOnly,
                                    const AppLocalizations& texts);
// "<n> songs • <m> albums".
QString genreCountsLine(const GenreSummary& summary, const AppLocalizations& texts);

// The genre page's songs tab and header: pages of 100 songs with search,
// sort and the library's downloaded-only filter; a tapped song plays within
// the whole genre even while only the first pages are loaded.
class GenreDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString viewState READ viewState NOTIFY changed)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY changed)
    Q_PROPERTY(bool downloadedOnly READ downloadedOnly WRITE setDownloadedOnly NOTIFY changed)
    Q_PROPERTY(QString songQuery READ songQuery NOTIFY changed)
    Q_PROPERTY(int songPageCount READ songPageCount NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(bool offersShowAll READ offersShowAll NOTIFY changed)
    Q_PROPERTY(QObject* songs READ songsObject CONSTANT)

public:
    static constexpr int kSongPageSize = 100;
    static constexpr char kPlaybackFailed[] = "Playback action failed. Please try again.";
    static constexpr char kNoLongerInLibrary[] = "This genre is no longer in your library.";

    struct Inputs {
        std::function<void(QString message, bool error)> notice;
    };

    GenreDetailViewModel(AppGraph& graph, QString genreKey, Inputs inputs = {}, QObject* parent = nullptr);
    ~GenreDetailViewModel() override;

    QString title() const { return summary_ ? summary_->name : QString(); }
    // "shimmer", "error", "missing" or "data".
    QString viewState() const;
    QString countsLine() const;
    bool downloadedOnly() const;
    void setDownloadedOnly(bool on);
    QString songQuery() const { return query_; }
    int songPageCount() const { return pageCount_; }
    GenreSongSort songSort() const { return sort_; }
    QString emptyTitle() const { return empty().title; }
    bool offersShowAll() const { return empty().offersShowAll; }
    GenreEmptyResults empty() const;
    GenreSongListModel& songs() { return songs_; }
    QObject* songsObject() { return &songs_; }

    // The committed search text (after the field's debounce).
    Q_INVOKABLE void setSongQuery(const QString& query);
    Q_INVOKABLE void setSongSort(int sort);
    // One page more when the last one came back full; false otherwise.
    Q_INVOKABLE bool loadMoreSongs();
    Q_INVOKABLE void showAll() { setDownloadedOnly(false); }
    Q_INVOKABLE void playSongAt(int index);
    Q_INVOKABLE void playGenre(bool shuffle);

    // The awaitable forms, for tests.
    QCoro::Task<void> reload();
    QCoro::Task<void> playSongAtTask(int index);
    QCoro::Task<void> playGenreTask(bool shuffle);

signals:
    void changed();
    void songsLoaded();

private:
    void showNotice(const QString& message, bool error);

    AppGraph& graph_;
    const AppLocalizations& texts_;
    QString key_;
    Inputs inputs_;
    std::optional<GenreSummary> summary_;
    bool summaryLoaded_ = false;
    bool failed_ = false;
    QString query_;
    GenreSongSort sort_ = GenreSongSort::title;
    int pageCount_ = 1;
    quint64 loadGeneration_ = 0;
    bool songsKnown_ = false;
    GenreSongListModel songs_;
};

} // namespace tarlo
