/*
 * Enforces the budgets of one sync run and records what each transport attempt did. Engine
 * requests take a place with enterAdmission, are checked and counted by admit, and return the
 * place with leaveAdmission; transport attempts are counted separately by beginAttempt and report
 * bytes and outcome back to the scope. The first limit reached is stored, and every later
 * checkLimits throws it again, so a stopped run stays stopped. Attempts hold a plain pointer to
 * the scope, which must outlive their addBytes and finish calls.
 */
#include "api/sync_request_scope.h"

#include <algorithm>

namespace tarlo {

namespace {

QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

SyncTransportAttempt::SyncTransportAttempt(SyncRequestScope& scope, QString endpoint, int ordinal, int requestOrdinal,
                                           int retry, QDateTime startedAt)
    : scope_(&scope)
    , endpoint_(std::move(endpoint))
    , ordinal_(ordinal)
    , requestOrdinal_(requestOrdinal)
    , retry_(retry)
    , startedAt_(std::move(startedAt))
{
    stopwatch_.start();
}

void SyncTransportAttempt::addBytes(qint64 received)
{
    // Counts are cumulative: 100 followed by 250 adds 150, and a repeated 250 adds nothing.
    if (received <= bytes_) {
        return;
    }
    const qint64 delta = received - bytes_;
    scope_->bytes_ += delta;
    scope_->endpointBytes_[endpoint_] += delta;
    bytes_ = received;
    // The totals are updated before this can throw, so they include the bytes that broke the
    // limit. Landing exactly on byteBudget passes here, but checkLimits refuses the next request.
    if (received > scope_->options_.maxResponseBytes || scope_->bytes_ > scope_->options_.byteBudget) {
        scope_->raiseLimit(QStringLiteral("byteBudget"));
    }
}

void SyncTransportAttempt::finish(bool accepted)
{
    // The first call decides the outcome; later ones must not count the attempt twice.
    if (outcome_ != QLatin1String("running")) {
        return;
    }
    elapsedMicros_ = stopwatch_.nsecsElapsed() / 1000;
    outcome_ = accepted ? QStringLiteral("envelopeAccepted") : QStringLiteral("failed");
    if (accepted) {
        scope_->envelopeAccepted_ += 1;
    } else {
        scope_->failed_ += 1;
    }
}

OrderedJson SyncTransportAttempt::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["ordinal"] = ordinal_;
    json["requestOrdinal"] = requestOrdinal_;
    json["endpoint"] = endpoint_.toStdString();
    json["retry"] = retry_;
    json["startedAt"] = isoUtc(startedAt_).toStdString();
    // A running attempt still holds -1 and reports its live time instead.
    json["elapsedMicros"] = elapsedMicros_ >= 0 ? elapsedMicros_ : stopwatch_.nsecsElapsed() / 1000;
    json["bytes"] = bytes_;
    json["outcome"] = outcome_.toStdString();
    return json;
}

SyncRequestScope::SyncRequestScope(SyncRequestScopeOptions options)
    : options_(std::move(options))
{
    // The clock must be in place before the deadline is computed from it. A time budget of 0 puts
    // the deadline at the start, so the first check already fails.
    if (!options_.now) {
        options_.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    deadline_ = now().addMSecs(options_.timeBudget.count());
}

QDateTime SyncRequestScope::now() const
{
    return options_.now();
}

// Yields the names that the allowed list and the per-label budgets compare against:
// "/rest/getAlbum.view" becomes "getAlbum", and getAlbumList2 with type "newest" gets a name of
// its own, which admit ties to the page budget.
QString SyncRequestScope::endpointNameOf(const QString& path, const QueryParams& query)
{
    const QString segment = path.section(QLatin1Char('/'), -1);
    if (segment == QLatin1String("getAlbumList2.view")) {
        return queryValue(query, QStringLiteral("type")) == QLatin1String("newest")
                   ? QStringLiteral("getNewestAlbumList2")
                   : QStringLiteral("getAlbumList2");
    }
    if (segment == QLatin1String("getStarred2.view")) {
        return QStringLiteral("getStarredContent");
    }
    if (segment == QLatin1String("search3.view")) {
        return QStringLiteral("searchSongsPage");
    }
    QString name = segment;
    const qsizetype at = name.indexOf(QLatin1String(".view"));
    if (at >= 0) {
        name.remove(at, 5);
    }
    return name;
}

void SyncRequestScope::checkLimits(const std::optional<QString>& endpoint)
{
    // A stored limit comes before fresh checks, so callers keep seeing the first kind.
    if (limitError_) {
        throw *limitError_;
    }
    if (options_.isNetworkAllowed && !options_.isNetworkAllowed()) {
        raiseLimit(QStringLiteral("networkPolicy"));
    }
    if (!(now() < deadline_)) {
        raiseLimit(QStringLiteral("timeBudget"));
    }
    // getScanStatus passes even when it is not in the allowed list. Without an endpoint this check
    // is skipped.
    if (endpoint && *endpoint != QLatin1String("getScanStatus") && !options_.allowedEndpoints.contains(*endpoint)) {
        raiseLimit(QStringLiteral("endpointPolicy"));
    }
    if (bytes_ >= options_.byteBudget) {
        raiseLimit(QStringLiteral("byteBudget"));
    }
}

std::shared_ptr<SyncTransportAttempt> SyncRequestScope::beginAttempt(
    const QString& endpoint, const std::shared_ptr<SyncTransportAttempt>& retryOf)
{
    // Set before the checks, so even a refused attempt marks the scope as observed.
    observed_ = true;
    checkLimits(endpoint);
    if (requests_ >= options_.requestBudget) {
        raiseLimit(QStringLiteral("requestBudget"));
    }
    // Retries use up the request budget as well. If request 1 is retried, the retry gets ordinal
    // 2, requestOrdinal 1 and retry 1.
    requests_ += 1;
    if (retryOf) {
        retries_ += 1;
    }
    endpointRequests_[endpoint] += 1;
    auto attempt = std::make_shared<SyncTransportAttempt>(*this, endpoint, requests_,
                                                          retryOf ? retryOf->requestOrdinal() : requests_,
                                                          retryOf ? retryOf->retry() + 1 : 0, now());
    attempts_.push_back(attempt);
    // Only the newest entries are kept for the report; a caller's shared pointer keeps a dropped
    // attempt usable.
    while (attempts_.size() > static_cast<size_t>(kMaxKeptAttempts)) {
        attempts_.pop_front();
    }
    return attempt;
}

// The callback runs on each call, but the exception carries the kind that was stored first.
void SyncRequestScope::raiseLimit(const QString& limitKind)
{
    if (options_.onLimitReached) {
        options_.onLimitReached();
    }
    if (!limitError_) {
        limitError_.emplace(QString::fromLatin1(kSyncLimitMessage), limitKind);
    }
    throw *limitError_;
}

// With no caller to catch an exception, the limit is only stored; the next checkLimits throws it.
void SyncRequestScope::onDeadline()
{
    if (!limitError_) {
        limitError_.emplace(QString::fromLatin1(kSyncLimitMessage), QStringLiteral("timeBudget"));
    }
    if (options_.onLimitReached) {
        options_.onLimitReached();
    }
}

QCoro::Task<void> SyncRequestScope::enterAdmission()
{
    // Checked again after each wake-up, since another caller may have taken the freed place first.
    // A configured maximum below 1 still lets one request through.
    while (inFlight_ >= std::max(1, options_.maxConcurrentRequests)) {
        Completer<> waiter;
        waiters_.push_back(waiter);
        co_await waiter.wait();
    }
    inFlight_ += 1;
}

// Call it only while holding a place from enterAdmission. When it throws, the place has already
// been returned, so the caller must not call leaveAdmission as well.
void SyncRequestScope::admit(const QString& label)
{
    try {
        checkLimits(label);
        const int count = endpointRuns_.value(label, 0);
        // With a page budget of 3, counts 0 to 2 pass and the fourth request is refused.
        if (label == QLatin1String("getNewestAlbumList2") && options_.pageBudget > 0 && count >= options_.pageBudget) {
            raiseLimit(QStringLiteral("pageBudget"));
        }
        if (label == QLatin1String("getAlbum") && options_.entityBudget > 0 && count >= options_.entityBudget) {
            raiseLimit(QStringLiteral("entityBudget"));
        }
        // Sums the runs of all labels, including those added by countRun; this is separate from
        // requests_, which counts transport attempts.
        int total = 0;
        for (auto it = endpointRuns_.cbegin(); it != endpointRuns_.cend(); ++it) {
            total += it.value();
        }
        if (total >= options_.requestBudget) {
            raiseLimit(QStringLiteral("requestBudget"));
        }
        endpointRuns_[label] = count + 1;
    } catch (...) {
        leaveAdmission();
        throw;
    }
}

void SyncRequestScope::leaveAdmission()
{
    // The place is freed and the waiter unqueued before it is woken, so it finds room when it
    // checks again.
    inFlight_ = std::max(0, inFlight_ - 1);
    if (!waiters_.empty()) {
        Completer<> next = waiters_.front();
        waiters_.pop_front();
        next.complete();
    }
}

int SyncRequestScope::remainingEntityBudget() const
{
    // Without an entity budget the whole request budget is returned, with no runs subtracted.
    if (options_.entityBudget <= 0) {
        return options_.requestBudget;
    }
    return options_.entityBudget - endpointRuns_.value(QStringLiteral("getAlbum"), 0);
}

int SyncRequestScope::entityBatchSize()
{
    checkLimits();
    const int remaining = remainingEntityBudget();
    if (remaining < 1) {
        raiseLimit(QStringLiteral("entityBudget"));
    }
    const int batch = std::min({options_.maxConcurrentRequests, 48, remaining});
    // Assumes that each response may reach its maximum size: with 40 MiB left and a 16 MiB
    // maximum, two requests fit.
    const qint64 allowance =
        options_.maxResponseBytes > 0 ? (options_.byteBudget - bytes_) / options_.maxResponseBytes : batch;
    if (allowance >= batch) {
        return batch;
    }
    // Less than one full response is left, but checkLimits has shown that some bytes remain, so
    // one request may try; addBytes stops it if it overruns.
    if (allowance < 1) {
        return 1;
    }
    return static_cast<int>(allowance);
}

OrderedJson SyncRequestScope::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["observed"] = observed_;
    json["requests"] = requests_;
    json["retries"] = retries_;
    json["envelopeAccepted"] = envelopeAccepted_;
    json["failed"] = failed_;
    // Derived, since each attempt ends as accepted or failed at most once.
    json["running"] = requests_ - envelopeAccepted_ - failed_;
    // Null means that no attempt was ever begun, unlike 0, which means that none delivered bytes.
    json["bytes"] = observed_ ? OrderedJson(bytes_) : OrderedJson(nullptr);
    OrderedJson requests = OrderedJson::object();
    for (auto it = endpointRequests_.cbegin(); it != endpointRequests_.cend(); ++it) {
        requests[it.key().toStdString()] = it.value();
    }
    json["endpointRequests"] = requests;
    OrderedJson bytes = OrderedJson::object();
    for (auto it = endpointBytes_.cbegin(); it != endpointBytes_.cend(); ++it) {
        bytes[it.key().toStdString()] = it.value();
    }
    json["endpointBytes"] = bytes;
    // After 130 attempts with 128 kept, this is 2.
    json["omittedAttempts"] = requests_ - static_cast<int>(attempts_.size());
    OrderedJson list = OrderedJson::array();
    for (const auto& attempt : attempts_) {
        list.push_back(attempt->toJson());
    }
    json["attempts"] = list;
    return json;
}

} // namespace tarlo
