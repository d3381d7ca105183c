/*
 * Keeps a size-bounded JSON-lines diary of start-up events, rewriting the whole file for each new
 * entry. A recorded event becomes an entry, joins a queue and wakes a single drain coroutine,
 * which reads the old file on a worker, appends, trims and saves, then resumes whoever waits for
 * that write. Reading is lenient: lines that do not validate are skipped, so they also vanish at
 * the next rewrite. Queue, flags and waiter lists have no lock and are touched only outside the
 * worker lambdas, which get copies of what they need. Export waits for the queue to empty before
 * it merges the worker's file in.
 */
#include "common/startup_timeline.h"

#include "common/application_support.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "common/ordered_json.h"
#include "common/saved_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <qcoro/qcoroprocess.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarlo {
namespace {

constexpr int kMaxAtLength = 32;
constexpr int kChmodTimeoutMs = 10'000;

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each enumeration gets its own table, which matters because "timeout" names both an outcome and a
// failure type.
template <typename E>
const QHash<QString, E>& valuesByName()
{
    // Built on first use; the initialisation of a local static is thread-safe, which is needed
    // because lines are parsed both on pool threads and in exportText().
    static const QHash<QString, E> values = [] {
        QHash<QString, E> result;
        const QMetaEnum meta = QMetaEnum::fromType<E>();
        for (int i = 0; i < meta.keyCount(); ++i) {
            result.insert(QString::fromLatin1(meta.key(i)), static_cast<E>(meta.value(i)));
        }
        return result;
    }();
    return values;
}

template <typename E>
std::optional<E> valueNamed(const nlohmann::json& value)
{
    // Checked first because get_ref throws on a value of another type, and a bad member must only
    // read as none.
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& values = valuesByName<E>();
    const auto found = values.constFind(fromStd(value.get_ref<const std::string&>()));
    if (found == values.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

// parseLine() uses this to keep the two files apart: these two events are valid only in the
// worker's file, the others only in the diary.
bool isWorkerEvent(StartupEvent event)
{
    return event == StartupEvent::workerEntry || event == StartupEvent::workerExit;
}

// Outcomes accepted in the worker's file. Another one, such as "cold", does not reject its line;
// parseLine() only leaves the outcome out. A new worker outcome must be added here or it is lost
// on reading.
bool isWorkerOutcome(StartupOutcome outcome)
{
    switch (outcome) {
    case StartupOutcome::success:
    case StartupOutcome::failure:
    case StartupOutcome::timeout:
    case StartupOutcome::deferredPlayback:
    case StartupOutcome::deferredPolicy:
    case StartupOutcome::noWorkDue:
    case StartupOutcome::credentialUnavailable:
    case StartupOutcome::deferredSetup:
    case StartupOutcome::deferredUpgrade:
    case StartupOutcome::leaseHeld:
    case StartupOutcome::permanentFailure:
    case StartupOutcome::transientFailure:
    case StartupOutcome::stoppedBySystem:
    case StartupOutcome::deferredScanChanged:
        return true;
    default:
        return false;
    }
}

bool parsesAsDateTime(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

// An integer member within 0..max, or nothing (floats, negatives, too large).
std::optional<qint64> boundedInteger(const nlohmann::json& object, const char* name, qint64 max)
{
    const auto found = object.find(name);
    if (found == object.end()) {
        return std::nullopt;
    }
    // The parser stores non-negative integers as unsigned. Comparing before the cast keeps a
    // number beyond the signed range from wrapping into a valid one.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(max) ? std::optional<qint64>(static_cast<qint64>(value)) : std::nullopt;
    }
    // Parsed negatives end up here: 5 took the branch above, -1 is refused here, and 3.0 is a
    // float that matches neither branch.
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        return value >= 0 && value <= max ? std::optional<qint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

// A line needs a valid "at" and "event" to count. The other members are optional, and a bad one is
// dropped alone: with "attempt": -1 the entry survives without an attempt. Unknown members are
// ignored.
std::optional<StartupTimelineEntry> parseLine(const QByteArray& line, bool workerFile)
{
    // The parser rejects invalid UTF-8 along with malformed JSON.
    const nlohmann::json json = nlohmann::json::parse(line.cbegin(), line.cend(), nullptr, false);
    // With exceptions switched off, the parser reports bad input as a discarded value.
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto at = json.find("at");
    if (at == json.end() || !at->is_string()) {
        return std::nullopt;
    }
    const QString atText = fromStd(at->get_ref<const std::string&>());
    // The form that buildEntry() writes, like 2024-01-02T03:04:05.678Z, has 24 characters and
    // fits. The text is kept as read, not normalised.
    if (atText.size() > kMaxAtLength || !parsesAsDateTime(atText)) {
        return std::nullopt;
    }
    const auto eventMember = json.find("event");
    if (eventMember == json.end()) {
        return std::nullopt;
    }
    const std::optional<StartupEvent> event = valueNamed<StartupEvent>(*eventMember);
    // Both sides must agree: workerExit is refused in the diary, and processStart in the worker's
    // file.
    if (!event || isWorkerEvent(*event) != workerFile) {
        return std::nullopt;
    }
    StartupTimelineEntry entry;
    entry.at = atText;
    entry.event = *event;
    entry.attempt = boundedInteger(json, "attempt", kStartupMaxAttempt);
    entry.elapsedMs = boundedInteger(json, "elapsedMs", kStartupMaxElapsedMs);
    if (const auto failure = json.find("failureType"); failure != json.end()) {
        entry.failureType = valueNamed<StartupFailure>(*failure);
    }
    if (const auto outcomeMember = json.find("outcome"); outcomeMember != json.end()) {
        const std::optional<StartupOutcome> outcome = valueNamed<StartupOutcome>(*outcomeMember);
        if (outcome && (!workerFile || isWorkerOutcome(*outcome))) {
            entry.outcome = outcome;
        }
    }
    return entry;
}

// Lines at "\n", "\r\n" or "\r"; a final line ending adds no empty line.
QList<QByteArray> splitLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
            lines << data.mid(start, i - start);
            // Skips the second half of "\r\n", which would otherwise count as an empty line. For
            // "a\r\nb" the "\r" at index 1 emits "a", start becomes 3, and the tail "b" is added
            // after the loop.
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < data.size()) {
        lines << data.mid(start);
    }
    return lines;
}

// Runs chmod 600 on the path without blocking the event loop while it waits. Every failure, from a
// missing program to a timeout or a non-zero exit code, comes back as false.
QCoro::Task<bool> makeOwnerOnly(const QString& path)
{
    // Looked up first: a program that cannot start would otherwise only be
    // noticed when the start wait times out.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chmod"));
    if (program.isEmpty()) {
        co_return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("600"), path});
    auto coProcess = qCoro(process);
    if (!co_await coProcess.start(QIODevice::ReadOnly, std::chrono::milliseconds(kChmodTimeoutMs))) {
        co_return false;
    }
    if (!co_await coProcess.waitForFinished(kChmodTimeoutMs)) {
        // The process object is about to go out of scope, so the killed child gets up to a second
        // to end first; this short wait does block.
        process.kill();
        process.waitForFinished(1000);
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Suspends until a flag is set; whoever sets it resumes the waiters. Resuming
// directly keeps each waiter woken exactly once, however many writes finish
// before the event loop runs again.
struct FlagAwaiter {
    // Both members are references, so the flag and the list must outlive the suspension;
    // recordEntry() ensures that by holding its PendingWrite in its own frame.
    const bool& flag;
    std::vector<std::coroutine_handle<>>& waiters;

    bool await_ready() const noexcept { return flag; }
    void await_suspend(std::coroutine_handle<> handle) { waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

void resumeAll(std::vector<std::coroutine_handle<>>& waiters)
{
    // The list is emptied before anyone is resumed, because a resumed coroutine may wait again and
    // push onto the same list, or destroy the object that owns it.
    std::vector<std::coroutine_handle<>> ready;
    ready.swap(waiters);
    for (std::coroutine_handle<> handle : ready) {
        handle.resume();
    }
}

// The diary with the entry appended: the valid lines of the old file, then
// the new one, the oldest dropped while the text is over its size bound.
QByteArray diaryWith(const QString& path, const StartupTimelineEntry& entry)
{
    QList<QByteArray> lines;
    // One less than the line limit leaves room for the new entry: at most 199 old lines plus one.
    // A file that cannot be read, or is over the size bound, yields no entries, and the diary then
    // restarts with the new one.
    const QList<StartupTimelineEntry> existing = StartupTimeline::readEntries(path, kStartupTimelineMaxLines - 1);
    lines.reserve(existing.size() + 1);
    for (const StartupTimelineEntry& old : existing) {
        lines << encodeStartupEntry(old, StartupEntryOrder::ReadBack).toUtf8();
    }
    lines << encodeStartupEntry(entry, StartupEntryOrder::Recorded).toUtf8();

    qint64 size = 0;
    for (const QByteArray& line : lines) {
        // The extra byte is the newline that is written after each line.
        size += line.size() + 1;
    }
    qsizetype first = 0;
    // Drops from the front but never the new entry, which is last. With 32,900 bytes and a first
    // line of 150, removing 151 leaves 32,749, which is within 32,768, so one line goes.
    while (size > kStartupTimelineMaxBytes && lines.size() - first > 1) {
        size -= lines[first].size() + 1;
        ++first;
    }
    QByteArray content;
    content.reserve(size);
    for (qsizetype i = first; i < lines.size(); ++i) {
        content += lines[i];
        content += '\n';
    }
    return content;
}

} // namespace

QString encodeStartupEntry(const StartupTimelineEntry& entry, StartupEntryOrder order)
{
    // The ordered variant keeps members in insertion order; plain nlohmann::json would sort them
    // by name. Absent optional values are left out rather than written as null.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["at"] = entry.at.toStdString();
    json["event"] = startupValueName(entry.event).toStdString();
    if (entry.attempt) {
        json["attempt"] = *entry.attempt;
    }
    if (entry.elapsedMs) {
        json["elapsedMs"] = *entry.elapsedMs;
    }
    const auto addOutcome = [&] {
        if (entry.outcome) {
            json["outcome"] = startupValueName(*entry.outcome).toStdString();
        }
    };
    const auto addFailure = [&] {
        if (entry.failureType) {
            json["failureType"] = startupValueName(*entry.failureType).toStdString();
        }
    };
    if (order == StartupEntryOrder::Recorded) {
        addOutcome();
        addFailure();
    } else {
        addFailure();
        addOutcome();
    }
    return dumpOrderedJson(json);
}

// Shared by the queue, the drain and the frame of recordEntry(), so it lives until the last of
// them lets go. The error is stored before done is set, and waiters look at it only after that.
struct StartupTimeline::PendingWrite {
    StartupTimelineEntry entry;
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
};

// An empty provider or clock is replaced by a default here, so the other methods call both without
// checking.
StartupTimeline::StartupTimeline(DirectoryProvider directoryProvider, Clock clock, QObject* parent)
    : QObject(parent)
    , directoryProvider_(directoryProvider ? std::move(directoryProvider) : DirectoryProvider(applicationSupportDirectory))
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

StartupTimeline::~StartupTimeline() = default;

StartupTimelineEntry StartupTimeline::buildEntry(StartupEvent event, const StartupEventDetails& details) const
{
    StartupTimelineEntry entry;
    entry.at = clock_().toUTC().toString(Qt::ISODateWithMs);
    entry.event = event;
    if (details.attempt) {
        // Clamped to the range that boundedInteger() accepts, so a written value is not dropped on
        // reading: -3 becomes 0 and 2,000,000 becomes 1,000,000.
        entry.attempt = std::clamp<qint64>(*details.attempt, 0, kStartupMaxAttempt);
    }
    if (details.elapsedMs) {
        entry.elapsedMs = std::clamp<qint64>(*details.elapsedMs, 0, kStartupMaxElapsedMs);
    }
    entry.outcome = details.outcome;
    entry.failureType = details.failureType;
    return entry;
}

// Not a coroutine itself: the entry gets its time during this call, however long its write then
// waits in the queue.
QCoro::Task<void> StartupTimeline::record(StartupEvent event, StartupEventDetails details)
{
    return recordEntry(buildEntry(event, details));
}

QCoro::Task<void> StartupTimeline::recordEntry(StartupTimelineEntry entry)
{
    auto pending = std::make_shared<PendingWrite>();
    pending->entry = std::move(entry);
    queue_.push_back(pending);
    // At most one drain runs at a time, which is what keeps writes in order. If one is active, it
    // picks up the new entry on its next round.
    if (!draining_) {
        // Runs on by itself; its frame is freed when it finishes.
        [[maybe_unused]] auto running = drainQueue();
    }
    // Does not suspend if the drain has already finished this write.
    co_await FlagAwaiter{pending->done, pending->waiters};
    if (pending->error) {
        std::rethrow_exception(pending->error);
    }
}

QCoro::Task<void> StartupTimeline::drainQueue()
{
    draining_ = true;
    QPointer<StartupTimeline> self(this);
    while (!queue_.empty()) {
        const std::shared_ptr<PendingWrite> pending = queue_.front();
        // Taken off before the write starts, so an empty queue alone does not mean idle; isIdle()
        // checks draining_ as well.
        queue_.pop_front();
        try {
            co_await writeEntry(pending->entry);
        } catch (...) {
            // Kept for the caller that recorded the entry, so the loop goes on to the next write.
            pending->error = std::current_exception();
        }
        pending->done = true;
        resumeAll(pending->waiters);
        // The timeline may have been destroyed during the write or by a resumed waiter; from then
        // on no member may be touched, not even the queue.
        if (!self) {
            co_return;
        }
    }
    // Cleared before the waiters resume, since waitUntilIdle() checks isIdle() again as soon as it
    // wakes.
    draining_ = false;
    resumeAll(idleWaiters_);
}

// Takes the entry by value so that it survives the suspensions. Failures are thrown, and
// drainQueue() hands them to the recorder.
QCoro::Task<void> StartupTimeline::writeEntry(StartupTimelineEntry entry)
{
    const QString dir = directory();
    if (dir.isEmpty()) {
        throw FileSystemException(QStringLiteral("Application support directory unavailable"));
    }
    const QString path = timelinePath();
    // Copied before the hop to the pool thread, so the lambda reads no member.
    const bool mayCreate = !modeSet_;
    QPointer<StartupTimeline> self(this);

    // The disk work runs on a pool thread; the write queue keeps one write
    // at a time, so the file sees them in the order they were recorded.
    // Named first: g++ 12 mishandles a lambda temporary inside co_await.
    auto prepare = [dir, path, entry, mayCreate] {
        if (!QDir().mkpath(dir)) {
            throw FileSystemException(QStringLiteral("Cannot create directory"), dir);
        }
        if (mayCreate) {
            // chmod needs an existing file, so an empty one is created if there is none. An
            // existing file is not opened here.
            QFile file(path);
            if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                throw FileSystemException(QStringLiteral("Cannot create file: ") + file.errorString(), path);
            }
        }
        return diaryWith(path, entry);
    };
    const QByteArray content = co_await onWorker(std::move(prepare));
    if (!self) {
        throw FileSystemException(QStringLiteral("Startup timeline closed"), path);
    }
    // Runs until it succeeds once per object. The content is saved only afterwards, so if chmod
    // fails this entry is not stored and the next write tries again.
    if (!modeSet_) {
        const bool madePrivate = co_await makeOwnerOnly(path);
        if (!self) {
            throw FileSystemException(QStringLiteral("Startup timeline closed"), path);
        }
        if (!madePrivate) {
            throw FileSystemException(QStringLiteral("Private startup storage unavailable"), path);
        }
        modeSet_ = true;
    }
    // Written aside and renamed over the old file, so a crash mid-write
    // cannot leave a torn diary behind; the new file is owner-only from the start.
    auto save = [path, content] {
        saveFileReplacing(path, content,
                          {.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner, .syncToDisk = true});
        return true;
    };
    // No member is used after this point, so no further check of self is needed.
    co_await onWorker(std::move(save));
}

// Invalid lines are skipped before the limit applies, so they do not use up places among
// maxEntries.
QList<StartupTimelineEntry> StartupTimeline::readEntries(const QString& path, int maxEntries, bool workerFile)
{
    if (maxEntries <= 0) {
        return {};
    }
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() > kStartupTimelineMaxBytes) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The file may have grown since it was measured.
    const QByteArray data = file.read(kStartupTimelineMaxBytes + 1);
    // One byte more than the limit was requested, so receiving 32,769 bytes shows that the file is
    // too large.
    if (file.error() != QFileDevice::NoError || data.size() > kStartupTimelineMaxBytes) {
        return {};
    }
    QList<StartupTimelineEntry> entries;
    for (const QByteArray& line : splitLines(data)) {
        if (auto entry = parseLine(line, workerFile)) {
            entries << std::move(*entry);
        }
    }
    if (entries.size() > maxEntries) {
        // Keeps the tail, which is the newest part: with 250 entries and a limit of 200, the first
        // 50 go.
        entries = entries.mid(entries.size() - maxEntries);
    }
    return entries;
}

QCoro::Task<QString> StartupTimeline::exportText()
{
    // Lets events that were recorded just before the export reach the file first.
    co_await waitUntilIdle();
    const QString dir = directory();
    if (dir.isEmpty()) {
        co_return QString();
    }
    QList<StartupTimelineEntry> entries = readEntries(timelinePath(), kStartupTimelineMaxLines);
    entries += readEntries(QDir(dir).absoluteFilePath(QLatin1String(kStartupWorkerFileName)), 100, true);
    // Compares text, which follows time order for the fixed-width UTC form that buildEntry()
    // writes. Being stable, the sort leaves diary entries ahead of worker entries with an equal
    // time.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StartupTimelineEntry& a, const StartupTimelineEntry& b) { return a.at < b.at; });
    QStringList lines;
    lines.reserve(entries.size());
    for (const StartupTimelineEntry& entry : entries) {
        lines << encodeStartupEntry(entry, StartupEntryOrder::ReadBack);
    }
    co_return lines.join(u'\n');
}

QCoro::Task<void> StartupTimeline::waitUntilIdle()
{
    // A waiter woken at the end of one drain may find a new one started.
    while (!isIdle()) {
        // Stays false, so the await suspends each time; the wake-up comes from the end of
        // drainQueue(), and the loop condition decides whether to wait again.
        bool idleNow = false;
        co_await FlagAwaiter{idleNow, idleWaiters_};
    }
}

bool StartupTimeline::isIdle() const
{
    return !draining_ && queue_.empty();
}

// Asks the provider on every call; the result is not cached.
QString StartupTimeline::directory() const
{
    return directoryProvider_();
}

QString StartupTimeline::timelinePath() const
{
    // Absolute, so that the path handed to chmod can never read as an option.
    return QDir(directory()).absoluteFilePath(QLatin1String(kStartupTimelineFileName));
}

} // namespace tarlo
