#pragma once


#include "common/cancellation_token.h"
#include "common/required_hook.h"
#include "common/task_timeout.h"
#include "features/match_flow/presentation/match_flow_screen.h"
#include "database/tarlo_database.h"

#include "features/library/presentation/library_liked_page_model.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The songs of the match flow song search for a query: the first 80 by
// title for a blank one, else the best 80 by the song text score.
QCoro::Task<QList<SongsTableData>> matchFlowSongSearch(TarloDatabase& database, QString query);

struct MatchFlowSongSearchOptions {
    // The 250 ms pause after typing; false when cut short.
    std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> delay =
        [](std::chrono::milliseconds pause, CancellationToken token) {
            return sleepUnlessCancelled(pause, std::optional<CancellationToken>(std::move(token)));
        };
};

struct MatchFlowSongSearchInputs {
    TarloDatabase* database = nullptr;
    MatchFlowNotices notices;
    RequiredHook<void(const QString&)> showSuccess;
    // Back to the flows (pop, or go to their location).
    RequiredHook<void()> leave;
    MatchFlowSongSearchOptions options = {};
};

// The song search of one flow: results follow the typed text after a pause;
// a chosen song goes to the end of the flow (the first one becomes master).
class MatchFlowSongSearchModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // The results keyed by song id, for the list: rows that stay keep
    // their delegates.
    Q_PROPERTY(QObject* songs READ songsModel CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kDebounce{250};

    MatchFlowSongSearchModel(QString flowId, MatchFlowSongSearchInputs inputs, QObject* parent = nullptr);
    ~MatchFlowSongSearchModel() override;

    Q_INVOKABLE void setText(const QString& text);
    // Searches the current text again (the error state's retry).
    Q_INVOKABLE void retry();
    QObject* songsModel() { return &songs_; }
    int count() const { return int(results_.size()); }
    // A tapped row: its song is added (see add()).
    Q_INVOKABLE void addAt(int row);
    bool isLoading() const { return loading_; }
    bool failed() const { return failed_; }
    const QList<SongsTableData>& results() const { return results_; }
    // Adds the song; leaves on success, stays with a notice otherwise.
    QCoro::Task<bool> add(SongsTableData song);

signals:
    void changed();

private:
    void search(const QString& text, bool debounced);

    QString flowId_;
    MatchFlowSongSearchInputs in_;
    QString text_;
    quint64 generation_ = 0;
    std::optional<CancellationToken> pending_;
    bool loading_ = true;
    bool failed_ = false;
    QList<SongsTableData> results_;
    LikedSongRowsModel songs_;
};

} // namespace tarlo
