#pragma once

#include "database/tables/songs_table.h"
#include "features/downloads/domain/permanent_download_import.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace tarlo {

class TarloDatabase;

// The songs the picker offers for a query, and which of them are liked.
struct CandidateResults {
    QList<SongsTableData> songs;
    QSet<QString> likedIds;
};
QCoro::Task<CandidateResults> loadReconciliationCandidates(TarloDatabase& database, QString query);

// The picker's pause after the last key stroke: one shot, restarted by
// every start. Tests put a timer they fire by hand here.
class DebounceTimer {
public:
    virtual ~DebounceTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};
std::unique_ptr<DebounceTimer> makeQtDebounceTimer();

// A song the picker offers.
struct DownloadPickerSong {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(bool liked MEMBER liked CONSTANT FINAL)

public:
    QString title;
    QString subtitle;
    QString coverArt;
    bool liked = false;
    bool operator==(const DownloadPickerSong&) const = default;
};

// A file of the review still to be matched.
struct DownloadReviewRow {
    Q_GADGET
    Q_PROPERTY(QString relativePath MEMBER relativePath CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(bool ambiguous MEMBER ambiguous CONSTANT FINAL)

public:
    QString relativePath;
    QString subtitle;
    bool ambiguous = false;
    bool operator==(const DownloadReviewRow&) const = default;
};

// "Choose Library Song": the search for one file's song.
class DownloadMatchPickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY resultsChanged)
    Q_PROPERTY(bool nothingFound READ nothingFound NOTIFY resultsChanged)
    Q_PROPERTY(QList<tarlo::DownloadPickerSong> candidates READ candidates NOTIFY resultsChanged)
public:
    static constexpr std::chrono::milliseconds kDebounce{180};

    DownloadMatchPickerModel(TarloDatabase& database, const PermanentDownloadImportItem& item,
                             std::unique_ptr<DebounceTimer> timer, QObject* parent = nullptr);
    ~DownloadMatchPickerModel() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    bool searching() const { return searching_; }
    bool nothingFound() const { return !searching_ && results_.songs.isEmpty(); }
    QList<DownloadPickerSong> candidates() const;
    int searchesStarted() const { return searches_; }

    // Ends the picker with that song.
    Q_INVOKABLE void choose(int index);
    // The picker is closed: a search still waiting for its pause never runs,
    // and one under way is dropped.
    Q_INVOKABLE void close();

signals:
    void textChanged();
    void resultsChanged();
    void chosen(const QString& songId);

private:
    void search();

    TarloDatabase& database_;
    std::unique_ptr<DebounceTimer> timer_;
    QString text_;
    CandidateResults results_;
    bool searching_ = false;
    quint64 generation_ = 0;
    int searches_ = 0;
};

// "Review Download Matches": the files of the last scan still to be matched
// and the choices made so far; nothing is written here.
class DownloadReconciliationModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString summaryText READ summaryText CONSTANT)
    Q_PROPERTY(QString importLabel READ importLabel NOTIFY choicesChanged)
    Q_PROPERTY(QList<tarlo::DownloadReviewRow> rows READ rows NOTIFY choicesChanged)
public:
    using TimerFactory = std::function<std::unique_ptr<DebounceTimer>()>;
    struct Deps {
        // The pickers search the library here.
        TarloDatabase& database;
    };

    DownloadReconciliationModel(Deps deps, ManualDownloadMatchingState state, QObject* parent = nullptr,
                                TimerFactory timers = {});

    QString summaryText() const;
    QString importLabel() const { return QStringLiteral("Import %1").arg(choices_.size()); }
    QList<DownloadReviewRow> rows() const;
    // The chosen song id of each reviewed file; open keys: the files'
    // relative paths.
    Q_INVOKABLE QVariantMap choices() const;

    // The picker of a listed file; its choice lands here while the review lives.
    Q_INVOKABLE tarlo::DownloadMatchPickerModel* pickerFor(int index);
    void choose(const QString& relativePath, const QString& songId);

signals:
    void choicesChanged();

private:
    Deps deps_;
    ManualDownloadMatchingState state_;
    QList<PermanentDownloadImportItem> listed_;
    QHash<QString, QString> choices_;
    TimerFactory timers_;
};

} // namespace tarlo
