/*
 * Formats log messages, cuts them to length and keeps them in two bounded in-memory rings, one for
 * warnings and errors and one for infos, with an optional console copy. Warnings and errors are
 * redacted before they are stored, infos only when a report is built. The rings, the sequence
 * counter and the known host names sit in one state object behind one mutex, and text work is done
 * outside that lock. Start-up events take a separate path: they are handed to a timeline object
 * and written on its thread.
 */
#include "common/app_logger.h"

#include "common/credential_redaction.h"
#include "common/error_description.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <deque>

namespace tarlo {
namespace {

// The mutex guards every other field. One counter numbers the entries of both rings, so their
// order can be restored when the rings are merged. Hosts are only ever added.
struct LoggerState {
    QMutex mutex;
    std::deque<LogEntry> warnings;
    std::deque<LogEntry> infos;
    qint64 nextSeq = 0;
    QStringList sessionHosts; // ordered, lower case, no duplicates
};

LoggerState& state()
{
    static LoggerState s;
    return s;
}

enum class ConsoleLevel { Trace, Info, Warning, Error };

QString consoleLevelName(ConsoleLevel level)
{
    switch (level) {
    case ConsoleLevel::Trace:
        return QStringLiteral("TRACE");
    case ConsoleLevel::Info:
        return QStringLiteral("INFO");
    case ConsoleLevel::Warning:
        return QStringLiteral("WARNING");
    case ConsoleLevel::Error:
        return QStringLiteral("ERROR");
    }
    return {};
}

// The developer console. consolePrint redacts every line it writes.
void toConsole(ConsoleLevel level, const QString& message, const std::optional<QString>& error = std::nullopt,
               const std::optional<QString>& stackTrace = std::nullopt)
{
    // Checked first, so that a disabled console costs no formatting.
    if (!AppLogger::consoleEnabled()) {
        return;
    }
    QString text = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" [")
                   + consoleLevelName(level) + QStringLiteral("] ") + message;
    if (error) {
        text += u'\n' + *error;
    }
    if (stackTrace && !stackTrace->isEmpty()) {
        text += u'\n' + *stackTrace;
    }
    consolePrint(text);
}

bool isTrailingSpace(QChar c)
{
    // QChar::isSpace does not count U+FEFF, the byte order mark, as a space, so it is tested
    // separately.
    return c.isSpace() || c == QChar(0xFEFF);
}

QString trimmedRight(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrailingSpace(text[end - 1])) {
        --end;
    }
    return text.left(end);
}

// The first lines of a stack trace, without scanning past them.
QString firstLines(const QString& text, int count)
{
    // Looks for one newline per wanted line and stops at the last one. With "a\nb\nc" and a count
    // of 2 the newlines found are at 1 and 3, and the first 3 characters, "a\nb", are returned. A
    // text with fewer lines comes back whole.
    qsizetype pos = 0;
    for (int line = 0; line < count; ++line) {
        const qsizetype newline = text.indexOf(u'\n', pos);
        if (newline < 0) {
            return text;
        }
        if (line == count - 1) {
            return text.left(newline);
        }
        pos = newline + 1;
    }
    return text;
}

QString isoUtc(const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// Takes the task by value so that it lives in this coroutine's frame until the write ends. Callers
// drop the returned task, so an exception that left this function would reach nobody; it is turned
// into a warning that holds the exception's type name but not its message.
QCoro::Task<void> warnWhenWriteFails(QCoro::Task<void> write)
{
    try {
        co_await std::move(write);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Startup details write failed: ") + typeNameOf(std::current_exception()));
    }
}

} // namespace

// Cuts a text to the limit and appends how many characters are gone, including those a caller cut
// earlier. With 8000 characters left, 1000 already dropped and a limit of 4000, the result is the
// first 4000 characters and "[truncated 5000 chars]". The marker comes on top of the limit, so a
// cut text is a little longer than the limit. A negative limit counts as zero.
QString capLogText(const QString& text, int limit, qsizetype alreadyDropped)
{
    const qsizetype safeLimit = std::max(limit, 0);
    const qsizetype total = alreadyDropped + text.size();
    if (safeLimit >= total) {
        return text;
    }
    return text.left(std::min(safeLimit, text.size())) + QStringLiteral("\u2026 [truncated ")
           + QString::number(std::max<qsizetype>(total - safeLimit, 0)) + QStringLiteral(" chars]");
}

void AppLogger::info(const QString& message)
{
    record(QStringLiteral("INFO"), message, false);
    toConsole(ConsoleLevel::Info, message);
}

void AppLogger::warning(const QString& message)
{
    record(QStringLiteral("WARNING"), message, true);
    toConsole(ConsoleLevel::Warning, message);
}

void AppLogger::error(const QString& message, const std::optional<QString>& error,
                      const std::optional<QString>& stackTrace)
{
    record(QStringLiteral("ERROR"), message, true, error, stackTrace);
    toConsole(ConsoleLevel::Error, message, error, stackTrace);
}

// Stores the error in the ring without printing it to the console, unlike error().
void AppLogger::recordError(const QString& message, const QString& stackTrace)
{
    record(QStringLiteral("ERROR"), message, true, std::nullopt, stackTrace);
}

// Goes to the console only. Debug messages enter no ring and so do not appear in the report.
void AppLogger::debug(const QString& message)
{
    toConsole(ConsoleLevel::Trace, message);
}

void AppLogger::record(const QString& level, const QString& message, bool isWarningOrError,
                       const std::optional<QString>& error, const std::optional<QString>& stackTrace)
{
    QString text = message;
    if (error) {
        text += u' ' + *error;
    }
    if (stackTrace) {
        // Trailing space is trimmed before the lines are counted; the rest of a long trace is
        // dropped without a truncation marker.
        text += u'\n' + firstLines(trimmedRight(*stackTrace), kStackTraceLines);
    }
    qsizetype dropped = 0;
    if (isWarningOrError) {
        // Cut first so that redaction never runs over an unbounded text.
        if (text.size() > kWarningCutBeforeRedaction) {
            dropped = text.size() - kWarningCutBeforeRedaction;
            text.truncate(kWarningCutBeforeRedaction);
        }
        // Redaction has to come before the final cut: a credential or address split by the cut at
        // the smaller limit might no longer be recognised.
        text = redactServerAddresses(redactCredentials(text));
    }
    // Infos reach this point unredacted. They keep at most 500 characters against 4000 for
    // warnings and errors.
    const int limit = isWarningOrError ? kWarningTextLimit : kInfoTextLimit;
    text = capLogText(text, limit, dropped);

    LoggerState& s = state();
    // The lock is taken only now, after the costly text work. The number is assigned and the entry
    // pushed under the same lock, so each ring stays in ascending sequence order.
    QMutexLocker lock(&s.mutex);
    LogEntry entry{QDateTime::currentDateTimeUtc(), level, s.nextSeq++, std::move(text)};
    std::deque<LogEntry>& ring = isWarningOrError ? s.warnings : s.infos;
    const std::size_t ringLimit = isWarningOrError ? kWarningRingSize : kInfoRingSize;
    ring.push_back(std::move(entry));
    // The oldest entries go first. The rings have separate limits, so a flood of infos cannot push
    // out a warning.
    while (ring.size() > ringLimit) {
        ring.pop_front();
    }
}

void AppLogger::registerSessionHosts(const QStringList& urls)
{
    LoggerState& s = state();
    for (const QString& text : urls) {
        const QUrl url(text);
        if (!url.isValid()) {
            continue;
        }
        // Lower case makes the duplicate check below ignore case. Text without a host part is
        // skipped: "media.local" without a scheme parses as a plain path and has an empty host.
        const QString host = url.host().toLower();
        if (host.isEmpty()) {
            continue;
        }
        QMutexLocker lock(&s.mutex);
        if (!s.sessionHosts.contains(host)) {
            s.sessionHosts << host;
        }
    }
}

// Copies hosts and entries under the lock, then sorts, redacts and joins the copies without it, so
// other threads can go on logging while a report is built. The given server's host is put first
// and need not have been registered.
QString AppLogger::recentLogsReport(const std::optional<QString>& serverUrl, const QString& appVersion)
{
    LoggerState& s = state();
    QStringList hosts;
    const QUrl server(serverUrl.value_or(QString()));
    if (server.isValid() && !server.host().isEmpty()) {
        hosts << server.host().toLower();
    }
    std::vector<LogEntry> entries;
    {
        QMutexLocker lock(&s.mutex);
        for (const QString& host : std::as_const(s.sessionHosts)) {
            if (!hosts.contains(host)) {
                hosts << host;
            }
        }
        entries.insert(entries.end(), s.warnings.begin(), s.warnings.end());
        entries.insert(entries.end(), s.infos.begin(), s.infos.end());
    }
    // Sorted by sequence number and not by time, so the order holds even when the system clock is
    // set back or two entries share a millisecond.
    std::sort(entries.begin(), entries.end(), [](const LogEntry& a, const LogEntry& b) { return a.seq < b.seq; });

    const auto scrub = [&hosts](const QString& line) {
        // For infos this is the first redaction. The general pass runs once, then one pass for
        // each known host. Header lines go through it too, since the version text comes from the
        // caller.
        QString result = redactForExport(line);
        for (const QString& host : std::as_const(hosts)) {
            result = redactServerAddresses(result, host);
        }
        return result;
    };

    QStringList lines;
    const QStringList header{
        QStringLiteral("Tarlo recent logs"),
        QStringLiteral("App version: ") + appVersion,
        QStringLiteral("Channel: stable"),
        QStringLiteral("Platform: linux"),
        QStringLiteral("Captured: ") + isoUtc(QDateTime::currentDateTimeUtc()),
        // Every thread of this process logs into the rings; a worker process keeps its own.
        QStringLiteral("Scope: entries logged by this application process since launch (not by separate worker processes)."),
    };
    for (const QString& line : header) {
        lines << scrub(line);
    }
    lines << QString();
    if (entries.empty()) {
        lines << QStringLiteral("No log entries recorded since launch.");
    }
    for (const LogEntry& entry : entries) {
        lines << scrub(isoUtc(entry.at) + QStringLiteral(" [") + entry.level + QStringLiteral("] ") + entry.text);
    }
    // The empty last element makes the joined report end with a newline.
    lines << QString();
    return lines.join(u'\n');
}

QList<LogEntry> AppLogger::warningEntries()
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    return QList<LogEntry>(s.warnings.begin(), s.warnings.end());
}

QList<LogEntry> AppLogger::infoEntries()
{
    LoggerState& s = state();
    QMutexLocker lock(&s.mutex);
    return QList<LogEntry>(s.infos.begin(), s.infos.end());
}

void AppLogger::startupEvent(StartupEvent event, StartupEventDetails details)
{
    StartupTimeline& timeline = startupTimeline();
    // Built on the calling thread before any hand-over, so the entry is made when the event
    // happens and not when the other thread gets to it.
    StartupTimelineEntry entry = timeline.buildEntry(event, details);
    if (QThread::currentThread() != timeline.thread()) {
        // The write queue belongs to the event loop of the timeline's thread.
        QMetaObject::invokeMethod(
            &timeline,
            [&timeline, entry = std::move(entry)]() mutable {
                // Dropping the task object does not stop the write: a QCoro task starts at once
                // and its coroutine runs on after the handle is gone.
                [[maybe_unused]] auto running = warnWhenWriteFails(timeline.recordEntry(std::move(entry)));
            },
            Qt::QueuedConnection);
        return;
    }
    [[maybe_unused]] auto running = warnWhenWriteFails(timeline.recordEntry(std::move(entry)));
}

QCoro::Task<QString> AppLogger::startupDetailsText()
{
    co_return co_await startupTimeline().exportText();
}

StartupTimeline& AppLogger::startupTimeline()
{
    static StartupTimeline timeline;
    // A static initialiser runs once, so the move to the application's thread is tried on the
    // first call only. If no application object exists by then, the timeline stays on the thread
    // that created it.
    static const bool onMainThread = [] {
        // Whoever asks first, the timeline lives on the application's thread.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            timeline.moveToThread(app->thread());
        }
        return true;
    }();
    Q_UNUSED(onMainThread);
    return timeline;
}

bool AppLogger::consoleEnabled()
{
    // Read once and kept; changing the variable later in the run has no effect.
    static const bool enabled = qEnvironmentVariable("TARLO_DEV_LOG") == QLatin1String("1");
    return enabled;
}

} // namespace tarlo
