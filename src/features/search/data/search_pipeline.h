#pragma once

#include "api/search_result3.h"
#include "common/cancellation_token.h"
#include "common/required_hook.h"
#include "common/task_timeout.h"
#include "database/daos/library_dao.h"
#include "features/player/domain/search_result_type.h"
#include "features/search/domain/deezer_search_boost.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class DeezerCatalog;
class SubsonicApiClient;
class TarloDatabase;

inline constexpr char kInjectedRemoteFailureMessage[] = "Remote search failure injected by diagnostics.";

// One answer of the search pipeline.
struct SearchResultsState {
    SearchResult3 results;
    QList<SearchTopResult> topResults;
    QList<GenreSummary> genres;
    bool isLoadingRemote = false;
    bool remoteFailed = false;
};

// The library mirror's answer, in the shapes the server's search3 gives
// (artists as artistFromLibraryRow makes them).
Album searchAlbumOf(const AlbumsTableData& row);
Song searchSongOf(const SongsTableData& row);
QCoro::Task<SearchResult3> searchLocalLibrary(TarloDatabase& database, QString query,
                                              std::optional<SearchResultType> filter);

struct SearchPipelineOptions {
    // The debounce and the catalogue budget; false when the token cut it
    // short. Tests hand out the timers themselves.
    std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> delay =
        [](std::chrono::milliseconds delay, CancellationToken token) { return sleepUnlessCancelled(delay, token); };
};

struct SearchPipelineInputs {
    TarloDatabase* database = nullptr;
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> api;
    RequiredHook<bool()> isOffline;
    RequiredHook<bool()> showGenresPage;
    // The diagnostics flag forceSearchRemoteFailure, where the build honours it.
    RequiredHook<bool()> forceRemoteFailure;
    // IntegrationPolicy.allowsFeature(deezerSearchRanking).
    RequiredHook<bool()> catalogAllowed;
    DeezerCatalog* catalog = nullptr;
    RequiredHook<void(const QString& name, const QMap<QString, qint64>& counts, std::chrono::microseconds)> recordSpan;
    // Calls `changed` whenever the server's client, the genres page setting
    // or the diagnostics flag changes, until `context` is gone.
    RequiredHook<void(QObject* context, std::function<void()> changed)> watchInputs;
    SearchPipelineOptions options;
};

// debouncedSearchProvider: turns the typed query into ranked results. Each
// change of the query, the filter, the offline state or a watched input (or
// a retry) starts a new run and silences the old one; a run waits 300 ms, answers from the
// library, then from the server merged, boosted by the catalogue when its
// answer comes within 350 ms of the server's.
class SearchPipeline : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{300};
    static constexpr std::chrono::milliseconds kCatalogBudget{350};

    explicit SearchPipeline(SearchPipelineInputs inputs, QObject* parent = nullptr);
    ~SearchPipeline() override;

    void setQuery(const QString& query);
    void setFilter(std::optional<SearchResultType> filter);
    // A watched input (offline, server, genres page) changed: a new run,
    // loading until its first answer.
    void restart();
    // The screen's Retry: a new run, while the last answer or error stays
    // until the run's first answer replaces it.
    void retry();

    const QString& query() const { return query_; }
    std::optional<SearchResultType> filter() const { return filter_; }
    // Until the first emission of the current run (a retry keeps showing
    // what it had).
    bool isLoading() const { return loading_; }
    // None when there is no query, or when the run failed.
    const std::optional<SearchResultsState>& state() const { return state_; }
    // Why the last run failed before it had an answer (a local read that
    // threw); none otherwise.
    const std::optional<QString>& error() const { return error_; }
    // Emissions so far (each run's count from 0 at its start).
    int emissionCount() const { return emissions_; }

signals:
    void emitted();
    // A new run started (its answer comes by emitted).
    void restarted();

private:
    friend struct SearchRun;
    void start(bool keepShown);
    void publish(quint64 generation, std::optional<SearchResultsState> state);
    void fail(quint64 generation, const QString& error);
    bool isCurrent(quint64 generation) const { return generation == generation_; }

    std::shared_ptr<const SearchPipelineInputs> in_;
    QString query_;
    std::optional<SearchResultType> filter_;
    quint64 generation_ = 0;
    std::optional<CancellationToken> token_;
    bool loading_ = true;
    std::optional<SearchResultsState> state_;
    std::optional<QString> error_;
    int emissions_ = 0;
};

} // namespace tarlo
