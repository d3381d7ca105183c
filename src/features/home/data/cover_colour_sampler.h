#pragma once

#include "common/completer.h"
#include "features/cover_art/data/cover_art_load_coordinator.h"
#include "features/home/domain/cover_colour_field.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class BackgroundCoverColourWorker;

// Where sampled fields are kept across starts.
class CoverColourStore {
public:
    virtual ~CoverColourStore() = default;
    virtual QCoro::Task<CoverColourEntries> load(int limit) = 0;
    virtual QCoro::Task<std::optional<CoverColourField>> lookup(QString coverArtId) = 0;
    virtual void save(const QString& coverArtId, const CoverColourField& field) = 0;
    virtual QCoro::Task<void> flush() = 0;
};

// No account: nothing is read or written.
class NullCoverColourStore : public CoverColourStore {
public:
    QCoro::Task<CoverColourEntries> load(int limit) override;
    QCoro::Task<std::optional<CoverColourField>> lookup(QString coverArtId) override;
    void save(const QString& coverArtId, const CoverColourField& field) override;
    QCoro::Task<void> flush() override;
};

// The worker's store file of one scope, opened once: every call waits for
// that one opening. A failed opening counts as an empty store.
class FileCoverColourStore : public CoverColourStore {
public:
    FileCoverColourStore(std::shared_ptr<BackgroundCoverColourWorker> worker, QString scope, QString path);
    QCoro::Task<CoverColourEntries> load(int limit) override;
    QCoro::Task<std::optional<CoverColourField>> lookup(QString coverArtId) override;
    void save(const QString& coverArtId, const CoverColourField& field) override;
    QCoro::Task<void> flush() override;

private:
    QCoro::Task<CoverColourEntries> opened(int limit);

    std::shared_ptr<BackgroundCoverColourWorker> worker_;
    QString scope_;
    QString path_;
    std::optional<Completer<CoverColourEntries>> opening_;
};

// The field of a cover at a revision from its file on disk; none when there
// is no file or the image does not give nine opaque cells. Never fails.
using CoverColourDecode = std::function<QCoro::Task<std::optional<CoverColourField>>(QString coverArtId, qint64 revision)>;

// The first of these files that exists, decoded at 24 x 24 on the thread
// pool and averaged by the worker.
QCoro::Task<std::optional<CoverColourField>> decodeCoverColourField(QStringList candidateFiles,
                                                                    std::shared_ptr<BackgroundCoverColourWorker> worker);

class CoverColourSampler;

// One view's wish for a field; cancel() withdraws it.
class CoverColourRequest {
public:
    QCoro::Task<std::optional<CoverColourField>> value() const { return done_.wait(); }
    bool isOpen() const { return !done_.isCompleted(); }
    void cancel();

    struct Link;

private:
    friend class CoverColourSampler;
    friend void completeCoverColourRequest(CoverColourRequest& request, const std::optional<CoverColourField>& value);
    std::shared_ptr<Link> link_;
    Completer<std::optional<CoverColourField>> done_;
    std::optional<CoverArtLoadInterest> interest_;
    QString coverArtId_;
    qint64 revision_ = 0;
};

// Answers field requests from the shared cache, the store or a decode of
// the cached cover: one job per (cover, revision), at most as many decodes
// as the coordinator allows, by the most urgent priority waiting.
class CoverColourSampler {
public:
    static constexpr int kPrimeLimit = 512;

    CoverColourSampler(CoverColourDecode decode, CoverColourFieldCache& cache,
                       std::shared_ptr<CoverArtLoadCoordinator> coordinator, std::shared_ptr<CoverColourStore> store);
    ~CoverColourSampler();

    std::shared_ptr<CoverColourRequest> request(const QString& coverArtId, CoverArtLoadPriority priority,
                                                qint64 revision = 0);
    // Flushes the store; every open request gets none.
    QCoro::Task<void> dispose();
    int jobCount() const;
    QCoro::Task<void> ready() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace tarlo
