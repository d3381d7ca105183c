#pragma once

#include "common/required_hook.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/library/presentation/library_genres_page.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class DownloadCells;
class LibrarySyncCells;
class TarloDatabase;

// Whether genre data still waits for the first full library sync of this
// build ("Reading Genres").
QCoro::Task<bool> genresAwaitFullSync(TarloDatabase& database);

// One genre card of a row, as QML reads it.
struct GenreCard {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(qint64 songCount MEMBER songCount CONSTANT FINAL)
    Q_PROPERTY(qint64 albumCount MEMBER albumCount CONSTANT FINAL)

public:
    QString key;
    QString name;
    qint64 songCount = 0;
    qint64 albumCount = 0;
    bool operator==(const GenreCard&) const = default;
};

// The genre list's rows: letter headings and rows of genre cards (a
// QList<GenreCard>, empty on a heading).
class GenreRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role { IsHeadingRole = Qt::UserRole + 1, LetterRole, GenresRole };
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<GenreRow> rows);
    const QList<GenreRow>& rows() const { return rows_; }

private:
    QList<GenreRow> rows_;
};

// View-model of the Genres page: the library's genres in the chosen order,
// narrowed by the typed text and the downloaded-only filter, cut into rows
// for the page's width and grouped by letter when sorted by name. The list
// is read again after every finished library sync and, under the
// downloaded-only filter, whenever the downloads change.
class LibraryGenresPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rowsModel READ rowsModel CONSTANT)
    Q_PROPERTY(int sort READ sortIndex NOTIFY sortChanged)
    Q_PROPERTY(QStringList sortLabels READ sortLabels CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY contentChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY contentChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY contentChanged)
    Q_PROPERTY(bool showAllAvailable READ showAllAvailable NOTIFY contentChanged)
    Q_PROPERTY(QStringList letters READ letters NOTIFY contentChanged)
    Q_PROPERTY(QString activeLetter READ activeLetter NOTIFY activeLetterChanged)
    Q_PROPERTY(bool grid READ grid NOTIFY layoutChanged)
    Q_PROPERTY(double tileWidth READ tileWidth NOTIFY layoutChanged)
    Q_PROPERTY(double spacing READ spacing NOTIFY layoutChanged)
    Q_PROPERTY(double startOffset READ startOffset NOTIFY layoutChanged)
public:
    struct Deps {
        TarloDatabase& database;
        LibrarySyncCells& librarySync;
        DownloadCells& downloads;
    };
    struct Hooks {
        RequiredHook<void(const QString& genreKey)> openGenre;
    };

    // `timers` drive the field's delay (the system's by default).
    LibraryGenresPageModel(Deps deps, Hooks hooks,
                           std::shared_ptr<ReachabilityTimerSource> timers = systemReachabilityTimerSource(),
                           QObject* parent = nullptr);
    ~LibraryGenresPageModel() override;

    QObject* rowsModel() { return &rows_; }
    GenreRowsModel& rows() { return rows_; }
    int sortIndex() const;
    QStringList sortLabels() const;
    GenreSortOrder sort() const { return sort_; }
    bool loading() const { return !genres_ && !failed_; }
    bool failed() const { return !genres_ && failed_; }
    bool empty() const { return genres_ && genres_->isEmpty(); }
    QString emptyTitle() const;
    QString emptyMessage() const;
    QString emptyIcon() const;
    bool showAllAvailable() const { return !query_.isEmpty() || downloadedOnly_; }
    QStringList letters() const { return built_.letters(); }
    QString activeLetter() const { return activeLetter_.value_or(QString()); }
    bool grid() const { return geometry_.grid; }
    double tileWidth() const { return geometry_.tileWidth; }
    double spacing() const { return geometry_.spacing; }
    double startOffset() const { return geometry_.startOffset; }

    static constexpr std::chrono::milliseconds kSearchDelay{250};

    QString query() const { return query_; }
    // The frame's typed query; the page's own field wins while it holds text.
    void setQuery(const QString& query);
    void setDownloadedOnly(bool on);
    // An edit of the page's "Search genres" field: applied 250 ms after the
    // last one.
    Q_INVOKABLE void searchEdited(const QString& text);
    // Empties the page's own field at once.
    Q_INVOKABLE void clearQuery();

    Q_INVOKABLE void setSort(int index);
    // The page's width decides the columns.
    Q_INVOKABLE void setWidth(double width);
    // The heading row of the letter, -1 when there is none; the letter
    // becomes the active one.
    Q_INVOKABLE int scrollToLetter(const QString& letter);
    Q_INVOKABLE void onTopRowChanged(int row, bool railDragging);
    Q_INVOKABLE void openGenre(const QString& key);
    Q_INVOKABLE QString countsText(const tarlo::GenreCard& genre) const;
    Q_INVOKABLE void reload();

signals:
    void sortChanged();
    void contentChanged();
    void activeLetterChanged();
    void layoutChanged();
    // The page's field is to be emptied.
    void searchFieldCleared();

private:
    void rebuildRows();
    void followSync();
    void applyQuery();

    Deps deps_;
    Hooks hooks_;
    GenreRowsModel rows_;
    GenreSortOrder sort_ = GenreSortOrder::songs;
    std::shared_ptr<ReachabilityTimerSource> timers_;
    std::unique_ptr<ScheduledTimer> searchDelay_;
    QString ownQuery_;
    QString frameQuery_;
    // The query the list is read with.
    QString query_;
    bool downloadedOnly_ = false;
    bool pendingSync_ = false;
    // The last list received stays while a new one loads.
    std::optional<QList<GenreSummary>> genres_;
    bool failed_ = false;
    quint64 generation_ = 0;
    GenreRows built_;
    GenreGridGeometry geometry_;
    double width_ = 0;
    std::optional<QString> activeLetter_;
    std::pair<std::optional<QDateTime>, std::optional<QDateTime>> epoch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
