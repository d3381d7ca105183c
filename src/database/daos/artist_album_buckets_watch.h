#pragma once

#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tarlo {

// Loads the album buckets of one artist (id, name or none).
using ArtistAlbumBucketsLoader =
    std::function<QCoro::Task<ArtistAlbumBuckets>(QString artistId, std::optional<QString> artistName)>;

// The album buckets of one artist, kept current: loads again when the
// artist's name changes and, at most once per 250 ms window, when albums or
// songs change (the first change of a window at once, the last one when it
// closes). A newer load supersedes an older one still running; a result
// equal to the last is not told again. A failed load is told through
// failed() and the next change loads again. Destroying it stops everything.
class ArtistAlbumBucketsWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kThrottleMs = 250;

    // A blank id gives the empty buckets once and runs no query.
    ArtistAlbumBucketsWatch(TarloDatabase& database, LibraryDao& library, QString artistId,
                            ArtistAlbumBucketsLoader load);
    ~ArtistAlbumBucketsWatch() override;

    const std::optional<ArtistAlbumBuckets>& value() const { return value_; }
    const QString& errorText() const { return errorText_; }
    // Loads started so far.
    int loadCount() const { return loads_; }

Q_SIGNALS:
    void updated();
    void failed();

private:
    void artistChanged();
    void tick();
    void windowClosed();
    void load();
    QCoro::Task<void> runLoad(quint64 generation, QString id, std::optional<QString> name);

    TarloDatabase& database_;
    QString artistId_;
    ArtistAlbumBucketsLoader load_;
    std::unique_ptr<Watch<std::optional<ArtistsTableData>>> artist_;
    std::unique_ptr<Watch<int>> tables_;
    std::optional<std::optional<QString>> name_;
    QTimer window_;
    bool pendingTick_ = false;
    quint64 generation_ = 0;
    int loads_ = 0;
    std::optional<ArtistAlbumBuckets> value_;
    QString errorText_;
};

} // namespace tarlo
