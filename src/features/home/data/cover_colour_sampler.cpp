/*
 * Answers requests for a cover's colour field from the cache, the store or a decode of the image
 * file, with one job shared by the requests for the same cover and revision. The constructor
 * starts prime(), which copies stored fields into the cache and then completes State::ready;
 * runJob() waits for that before it asks the store. The coroutines hold State through a
 * shared_ptr, so it can outlive the sampler, and its disposed flag tells them to stop. A job whose
 * requests were all cancelled ends at its next check. Call dispose() before destruction if the
 * store has to be flushed.
 */
#include "features/home/data/cover_colour_sampler.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/home/data/cover_colour_worker.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRunnable>
#include <QThreadPool>

namespace tarlo {

namespace {

using JobKey = QPair<QString, qint64>;

struct Decoded {
    QByteArray pixels;
    int width = 0;
    int height = 0;
};

// The first frame scaled to 24 x 24, as premultiplied RGBA rows without
// padding; empty when the file does not decode.
Decoded decodeSmall(const QString& path)
{
    QImageReader reader(path);
    // Both sides are forced to 24 whatever the aspect ratio, so a wide cover is squeezed and not
    // cropped.
    reader.setScaledSize(QSize(24, 24));
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Decoded decoded;
    decoded.width = image.width();
    decoded.height = image.height();
    // 24 x 24 pixels of four bytes reserve 2304 bytes; the loop then appends 96 bytes per row.
    decoded.pixels.reserve(qsizetype(decoded.width) * decoded.height * 4);
    for (int y = 0; y < image.height(); ++y) {
        decoded.pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(decoded.width) * 4);
    }
    return decoded;
}

// Takes the path by value, since a reference could dangle once the coroutine is suspended. The
// pool thread completes its own copy of the completer, which ends the wait on this one.
QCoro::Task<Decoded> decodeOnPool(QString path)
{
    Completer<Decoded> done;
    QThreadPool::globalInstance()->start([path, done] { done.complete(decodeSmall(path)); });
    co_return co_await done.wait();
}

} // namespace

QCoro::Task<CoverColourEntries> NullCoverColourStore::load(int)
{
    co_return CoverColourEntries();
}

QCoro::Task<std::optional<CoverColourField>> NullCoverColourStore::lookup(QString)
{
    co_return std::nullopt;
}

void NullCoverColourStore::save(const QString&, const CoverColourField&)
{
}

QCoro::Task<void> NullCoverColourStore::flush()
{
    co_return;
}

FileCoverColourStore::FileCoverColourStore(std::shared_ptr<BackgroundCoverColourWorker> worker, QString scope,
                                           QString path)
    : worker_(std::move(worker))
    , scope_(std::move(scope))
    , path_(std::move(path))
{
}

// The first caller opens the file and later callers wait for the same result, so only the first
// limit counts: load(10) after a lookup() still gets what was opened with kPrimeLimit. A failure
// completes with no entries and is not tried again.
QCoro::Task<CoverColourEntries> FileCoverColourStore::opened(int limit)
{
    if (!opening_) {
        // Set before the first suspension, so a call that arrives while the worker is still
        // opening finds it and does not open again.
        opening_.emplace();
        const Completer<CoverColourEntries> done = *opening_;
        try {
            QCoro::Task<CoverColourEntries> open = worker_->open(path_, scope_, limit);
            done.complete(co_await std::move(open));
        } catch (...) {
            AppLogger::debug(QStringLiteral("CoverColourStore: open failed: %1").arg(errorText(std::current_exception())));
            done.complete(CoverColourEntries());
        }
    }
    const Completer<CoverColourEntries> done = *opening_;
    co_return co_await done.wait();
}

QCoro::Task<CoverColourEntries> FileCoverColourStore::load(int limit)
{
    co_return co_await opened(limit);
}

QCoro::Task<std::optional<CoverColourField>> FileCoverColourStore::lookup(QString coverArtId)
{
    // The entries are not used here. The wait makes sure the worker has read the file before it is
    // asked, and kPrimeLimit is passed because a later load() would share this opening.
    co_await opened(CoverColourSampler::kPrimeLimit);
    try {
        QCoro::Task<std::optional<CoverColourField>> found = worker_->lookup(coverArtId);
        co_return co_await std::move(found);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Does not wait for the opening: the worker's open() merges fields added before it over those in
// the file. Nothing is reported back to the caller.
void FileCoverColourStore::save(const QString& coverArtId, const CoverColourField& field)
{
    worker_->add(coverArtId, field);
}

QCoro::Task<void> FileCoverColourStore::flush()
{
    co_await worker_->flush();
}

// The first existing file decides the result; if it does not decode, later candidates are not
// tried. The revision is left for runJob() to fill in, as only the job knows it.
QCoro::Task<std::optional<CoverColourField>> decodeCoverColourField(QStringList candidateFiles,
                                                                    std::shared_ptr<BackgroundCoverColourWorker> worker)
{
    try {
        QString path;
        for (const QString& candidate : candidateFiles) {
            if (QFileInfo(candidate).isFile()) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            co_return std::nullopt;
        }
        const Decoded decoded = co_await decodeOnPool(path);
        if (decoded.pixels.isEmpty()) {
            co_return std::nullopt;
        }
        QCoro::Task<std::array<quint32, 9>> averaging = worker->average(decoded.pixels, decoded.width, decoded.height);
        const std::array<quint32, 9> colours = co_await std::move(averaging);
        CoverColourField field;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // A cell without an opaque pixel: no field of this cover.
            if (colours[i] < 0x01000000u) {
                co_return std::nullopt;
            }
            field.colours[i] = colours[i];
        }
        co_return field;
    } catch (...) {
        AppLogger::debug(QStringLiteral("CoverColourSampler: decode failed: %1").arg(errorText(std::current_exception())));
    }
    co_return std::nullopt;
}

// Held by its runJob() coroutine and, while it can still be joined, by State::jobs. It owns its
// requests, so a view that merely drops its pointer does not withdraw its wish; cancel() does.
struct CoverColourSamplerJob {
    QString coverArtId;
    qint64 revision = 0;
    QList<std::shared_ptr<CoverColourRequest>> requests;
};

struct CoverColourSampler::State {
    CoverColourDecode decode;
    // Not owned: the cache has to outlive the work that still uses it.
    CoverColourFieldCache* cache = nullptr;
    std::shared_ptr<CoverArtLoadCoordinator> coordinator;
    std::shared_ptr<CoverColourStore> store;
    QHash<JobKey, std::shared_ptr<CoverColourSamplerJob>> jobs;
    Completer<Unit> ready;
    bool disposed = false;
};

// Both pointers are weak because the job owns its requests: a strong one back to the job would
// close a cycle that keeps both alive.
struct CoverColourRequest::Link {
    std::weak_ptr<CoverColourSampler::State> state;
    std::weak_ptr<CoverColourSamplerJob> job;
};

namespace {

// request() registers its interest and runJob() acquires its permit under this key, so both have
// to build it here. The prefix keeps it different from the plain image cache key.
QString loadKeyOf(const QString& coverArtId, qint64 revision)
{
    return QStringLiteral("tint:") + coverArtImageCacheKey(coverArtId, 600, revision);
}

} // namespace

// The first value wins; a request that was already cancelled or answered stays as it is.
void completeCoverColourRequest(CoverColourRequest& request, const std::optional<CoverColourField>& value)
{
    if (!request.done_.isCompleted()) {
        request.done_.complete(value);
    }
}

void CoverColourRequest::cancel()
{
    if (interest_) {
        interest_->release();
        interest_.reset();
    }
    if (!done_.isCompleted()) {
        done_.complete(std::nullopt);
    }
    // Locked into locals because the removal below may drop the last pointer to this request;
    // after it, no member is touched.
    const std::shared_ptr<CoverColourSamplerJob> job = link_ ? link_->job.lock() : nullptr;
    const std::shared_ptr<CoverColourSampler::State> state = link_ ? link_->state.lock() : nullptr;
    if (!job) {
        return;
    }
    job->requests.removeIf([this](const std::shared_ptr<CoverColourRequest>& r) { return r.get() == this; });
    if (job->requests.isEmpty() && state) {
        const JobKey key{job->coverArtId, job->revision};
        if (state->jobs.value(key) == job) {
            state->jobs.remove(key);
        }
    }
}

namespace {

void complete(const std::shared_ptr<CoverColourSampler::State>& state, const std::shared_ptr<CoverColourSamplerJob>& job,
              const std::optional<CoverColourField>& value)
{
    const JobKey key{job->coverArtId, job->revision};
    // The key may already belong to another job. If the last request of job 1 is cancelled,
    // cancel() frees the key and a new request inserts job 2; when job 1 ends later, it must leave
    // job 2 in place.
    if (state->jobs.value(key) == job) {
        state->jobs.remove(key);
    }
    // Taken out before the loop, because cancel() removes entries from job->requests and would
    // otherwise change the list being walked.
    const QList<std::shared_ptr<CoverColourRequest>> requests = std::exchange(job->requests, {});
    for (const std::shared_ptr<CoverColourRequest>& request : requests) {
        // Completed before the interest goes: cancel() then only releases.
        completeCoverColourRequest(*request, value);
        request->cancel();
    }
}

// Asks the store, then waits for a permit and decodes. Requests can be cancelled and the sampler
// disposed during the awaits, so both are checked again before each costly step.
QCoro::Task<void> runJob(std::shared_ptr<CoverColourSampler::State> state, std::shared_ptr<CoverColourSamplerJob> job)
{
    std::optional<CoverColourField> result;
    try {
        co_await state->ready.wait();
        if (job->requests.isEmpty() || state->disposed) {
            complete(state, job, std::nullopt);
            co_return;
        }
        std::shared_ptr<CoverColourStore> store = state->store;
        const std::optional<CoverColourField> stored = co_await store->lookup(job->coverArtId);
        // A newer stored field also serves: a job for revision 5 takes a stored 7, while a stored
        // 3 leads on to the decode.
        if (stored && stored->revision >= job->revision) {
            state->cache->put(job->coverArtId, *stored);
            complete(state, job, stored);
            co_return;
        }
        if (job->requests.isEmpty() || state->disposed) {
            complete(state, job, stored);
            co_return;
        }
        std::shared_ptr<CoverArtLoadCoordinator> coordinator = state->coordinator;
        CoverArtLoadLease lease;
        try {
            QCoro::Task<CoverArtLoadLease> permit = coordinator->acquire(loadKeyOf(job->coverArtId, job->revision));
            lease = co_await std::move(permit);
        } catch (const CoverArtLoadCanceledException&) {
            // Without a permit the older stored field, if there is one, is still given as the
            // answer.
            complete(state, job, stored);
            co_return;
        }
        if (job->requests.isEmpty() || state->disposed) {
            lease.release();
            complete(state, job, stored);
            co_return;
        }
        CoverColourDecode decode = state->decode;
        std::optional<CoverColourField> field;
        try {
            QCoro::Task<std::optional<CoverColourField>> decoding = decode(job->coverArtId, job->revision);
            field = co_await std::move(decoding);
        } catch (...) {
            lease.release();
            throw;
        }
        // Given back before the second lookup, so that waiting for the store does not hold up
        // another decode.
        lease.release();
        if (field) {
            // request() and the checks below compare revisions, so the field must carry the one it
            // was sampled for.
            field->revision = job->revision;
        }
        if (field && !state->disposed) {
            // Asked again because a job for another revision of this cover may have saved its
            // field during the decode.
            const std::optional<CoverColourField> again = co_await store->lookup(job->coverArtId);
            if (!state->disposed) {
                // -1 stands for no field and lets revision 0 pass. With job revision 3 and stored
                // revision 5, neither cache nor store is changed, yet this job's requests still
                // get the field of revision 3.
                const qint64 storedRevision = again ? again->revision : -1;
                const std::optional<CoverColourField> cached = state->cache->peek(job->coverArtId);
                const qint64 cachedRevision = cached ? cached->revision : -1;
                // An older revision sampled late never replaces a newer one.
                if (job->revision >= storedRevision && job->revision >= cachedRevision) {
                    state->cache->put(job->coverArtId, *field);
                    store->save(job->coverArtId, *field);
                }
            }
        }
        result = field;
    } catch (...) {
        AppLogger::debug(QStringLiteral("CoverColourSampler: sampling failed: %1").arg(errorText(std::current_exception())));
        result.reset();
    }
    complete(state, job, result);
}

QCoro::Task<void> prime(std::shared_ptr<CoverColourSampler::State> state)
{
    try {
        std::shared_ptr<CoverColourStore> store = state->store;
        const CoverColourEntries entries = co_await store->load(CoverColourSampler::kPrimeLimit);
        for (const auto& [key, field] : entries) {
            if (state->disposed) {
                break;
            }
            // A field already in the cache stays, since it may be newer than the stored one.
            if (!state->cache->peek(key)) {
                state->cache->put(key, field);
            }
        }
    } catch (...) {
        AppLogger::debug(QStringLiteral("CoverColourSampler: store load failed: %1").arg(errorText(std::current_exception())));
    }
    // Outside the try block, so it is reached after a failed load and after disposal too;
    // otherwise waiting jobs and ready() would never go on.
    state->ready.complete();
}

} // namespace

CoverColourSampler::CoverColourSampler(CoverColourDecode decode, CoverColourFieldCache& cache,
                                       std::shared_ptr<CoverArtLoadCoordinator> coordinator,
                                       std::shared_ptr<CoverColourStore> store)
    : state_(std::make_shared<State>())
{
    state_->decode = std::move(decode);
    state_->cache = &cache;
    state_->coordinator = std::move(coordinator);
    state_->store = std::move(store);
    launchDetached(prime(state_), QStringLiteral("Cover colour store priming"));
}

// Only raises the flag for coroutines that still hold State; flushing the store takes dispose().
CoverColourSampler::~CoverColourSampler()
{
    state_->disposed = true;
}

std::shared_ptr<CoverColourRequest> CoverColourSampler::request(const QString& coverArtId,
                                                                CoverArtLoadPriority priority, qint64 revision)
{
    auto request = std::make_shared<CoverColourRequest>();
    request->coverArtId_ = coverArtId;
    request->revision_ = revision;
    const std::optional<CoverColourField> cached = state_->cache->lookup(coverArtId);
    // Once disposed, no job is started and the caller gets whatever the cache has, even an older
    // revision or nothing.
    if ((cached && cached->revision >= revision) || state_->disposed) {
        completeCoverColourRequest(*request, cached);
        return request;
    }
    const JobKey key{coverArtId, revision};
    std::shared_ptr<CoverColourSamplerJob> job = state_->jobs.value(key);
    const bool isNew = !job;
    if (isNew) {
        job = std::make_shared<CoverColourSamplerJob>();
        job->coverArtId = coverArtId;
        job->revision = revision;
    }
    request->link_ = std::make_shared<CoverColourRequest::Link>(CoverColourRequest::Link{state_, job});
    job->requests.append(request);
    request->interest_.emplace(state_->coordinator->registerInterest(loadKeyOf(coverArtId, revision), priority));
    // Launched last: a QCoro task runs at once up to its first suspension, and runJob() gives up
    // if the job has no request yet.
    if (isNew) {
        state_->jobs.insert(key, job);
        launchDetached(runJob(state_, job), QStringLiteral("Cover colour sampling"));
    }
    return request;
}

QCoro::Task<void> CoverColourSampler::dispose()
{
    // The local copy keeps State alive if the sampler is destroyed while the flush is awaited.
    std::shared_ptr<State> state = state_;
    if (state->disposed) {
        co_return;
    }
    try {
        std::shared_ptr<CoverColourStore> store = state->store;
        co_await store->flush();
    } catch (...) {
    }
    state->disposed = true;
    // Emptying the map first lets the loop walk its own copy while complete() and cancel() look up
    // keys in the original.
    const auto jobs = std::exchange(state->jobs, {});
    for (const std::shared_ptr<CoverColourSamplerJob>& job : jobs) {
        complete(state, job, std::nullopt);
    }
}

// Counts jobs that can still be joined; one whose requests were all cancelled is gone from here,
// though its coroutine may still be running.
int CoverColourSampler::jobCount() const
{
    return int(state_->jobs.size());
}

QCoro::Task<void> CoverColourSampler::ready() const
{
    const Completer<Unit> ready = state_->ready;
    co_await ready.wait();
}

} // namespace tarlo
