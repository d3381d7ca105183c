#pragma once

#include "features/library/presentation/library_albums_page.h"
#include "features/library/presentation/library_page_models.h"
#include "features/library/domain/artist_view_mode.h"

#include <QObject>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>

namespace tarlo {

class TarloDatabase;

// Likes or unlikes an artist: stored at once and queued for the server. A
// failure reaches the listener once through notify, which says nothing once
// the screen is gone; it is not logged and never propagates.
QCoro::Task<void> toggleArtistLike(TarloDatabase& database, QString artistId, bool liked,
                                   std::function<void(const QString& message)> notify);

// The view switch: stores the other mode as artist_view_mode; the page
// follows the setting.
QCoro::Task<void> toggleArtistViewMode(TarloDatabase& database, ArtistViewMode current);

// View-model of the Artists page: the chosen list filtered by downloads and
// the query, grouped under letters into one flattened list for the list
// view, the grid's headers and the letter rail.
class LibraryArtistsPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rowsModel READ rowsModel CONSTANT)
    Q_PROPERTY(QStringList letters READ letters NOTIFY contentChanged)
    Q_PROPERTY(QString activeLetter READ activeLetter NOTIFY activeLetterChanged)
    Q_PROPERTY(bool likedOnly READ likedOnly WRITE setLikedOnly NOTIFY likedOnlyChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY contentChanged)
    // The chosen list has not arrived yet.
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY contentChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY contentChanged)
    Q_PROPERTY(bool showAllAvailable READ showAllAvailable NOTIFY contentChanged)
public:
    explicit LibraryArtistsPage(const AppLocalizations& texts, QObject* parent = nullptr);

    ArtistRowsModel* rows() { return &rows_; }
    QObject* rowsModel() { return &rows_; }

    void setArtists(QList<ArtistsTableData> artists);
    void setLikedArtists(QList<ArtistsTableData> artists);
    // A list that failed to read; shown only while that list never came.
    void setSourcesFailed(bool all, bool liked);
    void setQuery(const QString& effectiveQuery);
    void setDownloadedOnly(bool on);
    void setDownloadedArtistIds(std::optional<QSet<QString>> ids);
    void setLikedOnly(bool on);

    bool likedOnly() const { return likedOnly_; }
    QStringList letters() const { return items_.letters(); }
    QString activeLetter() const { return activeLetter_.value_or(QString()); }
    const ArtistListItems& items() const { return items_; }
    bool empty() const { return rows_.rowCount() == 0; }
    bool loading() const { return likedOnly_ ? !likedReceived_ && !failed() : !allReceived_ && !failed(); }
    bool failed() const { return likedOnly_ ? likedFailed_ && !likedReceived_ : allFailed_ && !allReceived_; }
    LibraryEmptyState emptyState() const;
    QString emptyTitle() const { return emptyState().title; }
    QString emptyMessage() const { return emptyState().message; }
    QString emptyIcon() const { return emptyState().icon; }
    bool showAllAvailable() const { return likedOnly_ || downloadedOnly_ || !normalizedQuery_.isEmpty(); }

    // The rail chose a letter: the row of its header, or -1 when nothing
    // moves (the letter already active, or unknown).
    Q_INVOKABLE int scrollToLetter(const QString& letter);
    // The top visible row changed while scrolling.
    Q_INVOKABLE void onTopRowChanged(int row, bool railDragging);
    int firstIndex() const { return firstIndex_; }
    // Where the list view starts when it is made again: the last top row,
    // within the rows.
    Q_INVOKABLE int listStartIndex() const
    {
        return items_.items.isEmpty() ? 0 : std::clamp(firstIndex_, 0, int(items_.items.size()) - 1);
    }

    // The view switch: the mode to store, list from the grid and grid from
    // the list.
    static ArtistViewMode toggledViewMode(ArtistViewMode current);

signals:
    void contentChanged();
    void activeLetterChanged();
    void likedOnlyChanged();

private:
    struct Keyed {
        ArtistsTableData artist;
        SearchKey key;
    };
    static QList<Keyed> keyed(QList<ArtistsTableData> artists);
    void refilter();
    void setActive(std::optional<QString> letter);

    const AppLocalizations& texts_;
    ArtistRowsModel rows_;
    QList<Keyed> all_;
    QList<Keyed> liked_;
    ArtistListItems items_;
    QString query_;
    QString normalizedQuery_;
    bool likedOnly_ = false;
    bool allReceived_ = false;
    bool likedReceived_ = false;
    bool allFailed_ = false;
    bool likedFailed_ = false;
    bool downloadedOnly_ = false;
    std::optional<QSet<QString>> downloadedIds_;
    std::optional<QString> activeLetter_;
    int firstIndex_ = 0;
};

} // namespace tarlo
