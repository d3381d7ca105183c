/*
 * Keeps a bounded history of outside calls and timed spans, with running totals per service, and
 * writes it all out as JSON. A call has its URL reduced, is dropped if it repeats a remembered
 * blocked one, and otherwise goes to the ring, the totals and the log. Spans go only to their own
 * ring. The totals are not cut with the rings, so they can exceed the number of calls kept. A
 * changed policy clears the memory of blocked calls, so the next refusal is recorded again.
 */
#include "features/integrations/data/integration_call_recorder.h"

#include "common/app_logger.h"

#include <QMetaEnum>
#include <QRegularExpression>

#include <algorithm>

namespace tarlo {

namespace {

// The enumerator names are themselves the exported text, so renaming one changes both the JSON and
// the log lines.
QString outcomeName(IntegrationCallOutcome outcome)
{
    return QString::fromLatin1(QMetaEnum::fromType<IntegrationCallOutcome>().valueToKey(int(outcome)));
}

// Converted to UTC so that times from different zones compare directly: 12:00 at two hours ahead
// of UTC is written as 10:00 with a closing Z.
OrderedJson utcText(const QDateTime& at)
{
    return jsonString(at.toUTC().toString(Qt::ISODateWithMs));
}

} // namespace

OrderedJson IntegrationCallRecord::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["service"] = jsonString(integrationServiceKey(service));
    json["method"] = jsonString(method);
    json["path"] = jsonString(path);
    // Null rather than 0 tells the reader that the call has no HTTP status.
    json["status"] = statusCode ? OrderedJson(*statusCode) : OrderedJson(nullptr);
    json["ms"] = durationMs;
    json["outcome"] = jsonString(outcomeName(outcome));
    json["blocked"] = outcome == IntegrationCallOutcome::blocked;
    json["at"] = utcText(at);
    return json;
}

OrderedJson IntegrationSpan::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["name"] = jsonString(name);
    OrderedJson countsJson = OrderedJson::object();
    // QMap iterates in key order, so the counts come out sorted by name, whatever order they were
    // added in.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        countsJson[it.key().toStdString()] = it.value();
    }
    json["counts"] = std::move(countsJson);
    json["ms"] = durationMs;
    json["at"] = utcText(at);
    return json;
}

OrderedJson IntegrationServiceCounters::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["requests"] = requests;
    json["blocked"] = blocked;
    json["errors"] = errors;
    json["totalMs"] = totalMs;
    return json;
}

QString reducedIntegrationPath(const QUrl& url)
{
    static const QRegularExpression userSegment(QStringLiteral("(/users?/)[^/]+"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString path = url.path(QUrl::FullyEncoded);
    path.replace(userSegment, QStringLiteral("\\1*"));
    if (path.size() > 200) {
        path.truncate(200);
    }
    return path;
}

IntegrationCallRecorder::IntegrationCallRecorder(Clock clock, LogSink tap)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , tap_(std::move(tap))
{
    // Each service gets zeroed counters up front, because counters() and toJson() use at(), which
    // throws on a missing key.
    for (const IntegrationService service : allIntegrationServices()) {
        counters_[service] = {};
    }
}

void IntegrationCallRecorder::recordCall(std::chrono::microseconds duration, const QString& method,
                                         IntegrationCallOutcome outcome, IntegrationService service, const QUrl& url,
                                         std::optional<int> statusCode)
{
    const QString path = reducedIntegrationPath(url);
    if (outcome == IntegrationCallOutcome::blocked) {
        // A repeat means the same service, host and reduced path. The method and the query are
        // left out, so a blocked GET and a blocked POST to one path count as the same call.
        const BlockedKey key{service, url.host().toLower(), path};
        const auto found = std::find(blockedKeys_.begin(), blockedKeys_.end(), key);
        const bool seen = found != blockedKeys_.end();
        if (seen) {
            blockedKeys_.erase(found);
        }
        // A key seen again moves to the newest end, so when a 201st distinct key arrives, the one
        // unseen for longest is dropped.
        blockedKeys_.push_back(key);
        while (blockedKeys_.size() > std::size_t(kBlockedKeyCapacity)) {
            blockedKeys_.pop_front();
        }
        // A repeat stops before the ring, the counters and the log: five refused tries of one
        // address, with its key still remembered, add one to blocked and not five.
        if (seen) {
            return;
        }
    }
    IntegrationCallRecord record;
    record.service = service;
    record.method = method.toUpper();
    record.path = path;
    record.statusCode = statusCode;
    // Whole milliseconds, rounded down: 1999 microseconds give 1, and a negative duration gives 0.
    record.durationMs = std::max<qint64>(0, duration.count() / 1000);
    record.outcome = outcome;
    record.at = clock_();
    calls_.push_back(record);
    while (calls_.size() > std::size_t(kCallCapacity)) {
        calls_.pop_front();
    }

    auto& counters = counters_[service];
    if (outcome == IntegrationCallOutcome::blocked) {
        counters.blocked += 1;
    } else {
        // Blocked calls never left the application, so they add neither to requests nor to
        // totalMs. A failed call counts as a request and as an error.
        counters.requests += 1;
        counters.totalMs += record.durationMs;
        if (outcome == IntegrationCallOutcome::error || outcome == IntegrationCallOutcome::serviceError) {
            counters.errors += 1;
        }
    }
    const QString status = statusCode ? QStringLiteral(" status=%1").arg(*statusCode) : QString();
    // All values go into a single arg() call, which fills the markers in one pass. With chained
    // calls, an escape such as "%20" in the path could be taken for a marker.
    const QString line = QStringLiteral("Integration call: %1 %2 %3 %4%5 %6ms")
                             .arg(integrationServiceKey(service), record.method, path, outcomeName(outcome), status,
                                  QString::number(record.durationMs));
    // Kept in the information ring, so that a problem report shows it.
    AppLogger::info(line);
    if (tap_) {
        tap_(line);
    }
}

void IntegrationCallRecorder::record(const QString& name, const QMap<QString, qint64>& counts,
                                     std::chrono::microseconds duration)
{
    spans_.push_back({name, counts, duration.count() / 1000, clock_()});
    while (spans_.size() > std::size_t(kSpanCapacity)) {
        spans_.pop_front();
    }
}

// An unchanged policy keeps the remembered keys; clearing them each time would let the same
// blocked calls be recorded over and over. The first call always stores the policy, since policy_
// starts empty.
void IntegrationCallRecorder::updatePolicy(const IntegrationPolicy& policy)
{
    if (policy_ && *policy_ == policy) {
        return;
    }
    policy_ = policy;
    blockedKeys_.clear();
}

// The limits pick the newest entries, still written oldest first: with 150 calls and a limit of
// 100, calls 51 to 150 appear. A limit of zero or less gives an empty array. The counters are not
// affected by the limits.
OrderedJson IntegrationCallRecorder::toJson(int callLimit, int spanLimit) const
{
    OrderedJson json = OrderedJson::object();
    OrderedJson counters = OrderedJson::object();
    for (const IntegrationService service : allIntegrationServices()) {
        counters[integrationServiceKey(service).toStdString()] = counters_.at(service).toJson();
    }
    json["counters"] = std::move(counters);
    OrderedJson calls = OrderedJson::array();
    for (const auto& call : tail(calls_, callLimit)) {
        calls.push_back(call.toJson());
    }
    json["calls"] = std::move(calls);
    OrderedJson spans = OrderedJson::array();
    for (const auto& span : tail(spans_, spanLimit)) {
        spans.push_back(span.toJson());
    }
    json["spans"] = std::move(spans);
    return json;
}

} // namespace tarlo
