/*
 * Runs one libmpv core as an audio player behind a Qt object. The coroutine methods wait until the
 * core is ready, check that the handle is still there, then send commands or property writes; what
 * mpv makes of them comes back as events. A wakeup from an mpv thread queues drainEvents on the
 * object's thread, and that loop turns events into member state, signals, watcher calls and
 * finished seeks. playlist_ mirrors mpv's own list, while starting_, fileOpen_ and
 * replacedEntryId_ keep late reports about an old file apart from the new one. Disposal takes the
 * handle out first, so later calls see null, and a separate thread destroys it once no event is in
 * use.
 */
#include "audio/mpv_backend/libmpv_player.h"

#include "audio/mpv_backend/mpv_api.h"
#include "audio/player_interface/audio_errors.h"
#include "common/completer.h"
#include "common/credential_redaction.h"
#include "common/lifetime_guard.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tarlo {

namespace {

// The values, 1 to 11, are the reply ids given to observeProperty; drainEvents casts an event's
// reply_userdata back to this enum. It looks the id up among the watchers first, so an MpvWatch
// value in this range would hide the player's own handling of that property.
enum class Observed : quint64 {
    duration = 1,
    timePos,
    demuxerCacheTime,
    pausedForCache,
    coreIdle,
    eofReached,
    volume,
    sampleRate,
    playlistPlayingPos,
    idleActive,
    pause,
};

// Shares the number 1 with Observed::duration without a clash: hook ids arrive in MPV_EVENT_HOOK
// and property ids in MPV_EVENT_PROPERTY_CHANGE, and each case compares only its own kind.
enum class Hook : quint64 { onLoad = 1 };

// mpv_terminate_destroy waits until the core has shut down (audio output,
// network reads), so it runs on a thread of its own and the caller's event
// loop goes on. The thread ends when nothing is left to destroy.
class HandleReaper {
public:
    static HandleReaper& instance()
    {
        static HandleReaper reaper;
        return reaper;
    }

    // `gone` completes once mpv has let go of the handle.
    void destroy(mpv_handle* handle, Completer<Unit> gone)
    {
        // Held through the whole method, so queueing and the choice whether to start a thread are
        // one step. The worker clears working_ under the same lock, and only with an empty queue,
        // so an item cannot be left behind by a thread that is about to end.
        std::lock_guard lock(mutex_);
        // Taken now: the entry points are not read from the reaper's thread.
        queue_.push_back({handle, mpv::api()->terminateDestroy, std::move(gone)});
        if (working_) {
            return;
        }
        // A finished std::thread stays joinable, and assigning a new thread to a joinable one
        // calls std::terminate. Joining with the mutex held cannot deadlock, because a worker that
        // has cleared working_ does not lock again.
        if (worker_.joinable()) {
            // It cleared working_ as its last step.
            worker_.join();
        }
        working_ = true;
        worker_ = std::thread([this] { run(); });
    }

    // Runs at program exit and waits for the queued handles. The thread is moved out under the
    // lock but joined without it, since run() needs the mutex to take further items and to finish.
    ~HandleReaper()
    {
        std::thread worker;
        {
            std::lock_guard lock(mutex_);
            worker = std::move(worker_);
        }
        if (worker.joinable()) {
            worker.join();
        }
    }

private:
    struct Item {
        mpv_handle* handle = nullptr;
        decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
        Completer<Unit> gone;
    };

    void run()
    {
        for (;;) {
            Item item;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    working_ = false;
                    return;
                }
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            // Called without the lock: it can take long, and destroy() on the owner's thread must
            // not wait for it. The completer fires on this worker thread, after mpv has let go.
            item.terminateDestroy(item.handle);
            item.gone.complete();
        }
    }

    std::mutex mutex_;
    std::deque<Item> queue_;
    std::thread worker_;
    bool working_ = false;
};

// Stops the wakeups at once, on the owner's thread, so no callback reaches a
// destroyed player; the handle itself goes on the reaper's thread.
void retire(mpv_handle* handle, Completer<Unit> gone)
{
    // Must come before the handle is queued, as it may be freed at any moment from then on.
    mpv::api()->setWakeupCallback(handle, nullptr, nullptr);
    HandleReaper::instance().destroy(handle, std::move(gone));
}

// Lets the unique_ptr give a handle to the reaper instead of blocking in the owner's destructor.
// The empty completer means that nobody waits for the end.
struct HandleDeleter {
    void operator()(mpv_handle* handle) const
    {
        if (handle && mpv::api()) {
            retire(handle, {});
        }
    }
};

// Rounds to the nearest microsecond instead of cutting off: 1.2345678 s becomes 1234568, not
// 1234567. Equal reports give equal integers, which the change checks in drainEvents compare.
Micros secondsToMicros(double seconds) { return Micros(std::llround(seconds * 1e6)); }

// mpv splits string lists at commas; a backslash escapes.
QString escapeListItem(QString text)
{
    // Backslashes go first; otherwise those added for the commas would be doubled in turn. The
    // text a,b\c becomes a,b\\c here and a\,b\\c after the next step.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char(','), QStringLiteral("\\,"));
    return text;
}

// Used on header names and values, where a line break would end the header and begin another one.
QString stripLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

bool isNetworkUri(const QString& uri)
{
    return uri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || uri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Node helpers: the strings must outlive the call, so they are kept in a
// list of byte arrays next to the nodes.
struct NodeBuilder {
    // Growing the vector moves the QByteArray objects but not the character data they own on the
    // heap, so pointers returned earlier by keep() stay valid until the builder goes.
    std::vector<QByteArray> texts;
    const char* keep(const QString& s)
    {
        texts.push_back(s.toUtf8());
        return texts.back().constData();
    }
};

} // namespace

// Reply ids of async seek commands; clear of the observer ids.
constexpr quint64 kSeekReplyBase = quint64(1) << 32;

struct LibmpvPlayer::Impl {
    // A seek sent to mpv. accepted: mpv ran the command, which only queues
    // the seek; playback restarts from the new position afterwards.
    struct PendingSeek {
        quint64 replyId = 0;
        bool accepted = false;
        Completer<Unit> done;
    };

    // Null once the player has been disposed; the methods that talk to mpv and the drain loop take
    // that as the sign to stop.
    std::unique_ptr<mpv_handle, HandleDeleter> handle;
    // Taken from `handle` while events were being drained: the event being
    // handled still lives in the handle, so it goes when the drain ends.
    std::vector<std::pair<mpv_handle*, Completer<Unit>>> retiring;
    Completer<Unit> initialized;
    std::map<quint64, std::function<void(QString)>> watchers;
    std::vector<std::function<void()>> onLoadHooks;
    // True while drainEvents is in its loop. It blocks a nested drain and makes releaseHandle park
    // the handle instead of destroying it.
    bool draining = false;
    // Set by the first idle-active report, which is not taken as a sign of readiness.
    bool idleActiveSeen = false;
    std::vector<PendingSeek> seeks;
    quint64 seekCount = 0;

    // Restarts and ends queued before mpv ran a seek command concern earlier
    // work and must not finish it; only those after its reply do.
    void finishSeeks(bool acceptedOnly)
    {
        // The completers are gathered first and completed once the list has settled, so that code
        // which resumes from complete() and seeks again does not change `seeks` during the erase.
        // With A accepted and B still without a reply, finishSeeks(true) completes A and keeps B.
        std::vector<Completer<Unit>> finished;
        std::erase_if(seeks, [&](const PendingSeek& s) {
            if (acceptedOnly && !s.accepted) {
                return false;
            }
            finished.push_back(s.done);
            return true;
        });
        for (const auto& done : finished) {
            done.complete();
        }
    }

    void seekReplied(quint64 replyId, int error)
    {
        auto it = std::find_if(seeks.begin(), seeks.end(), [&](const PendingSeek& s) { return s.replyId == replyId; });
        // No entry matches when finishSeeks(false) has already emptied the list.
        if (it == seeks.end()) {
            return;
        }
        // Acceptance leaves the caller waiting; the next playback restart or file end completes
        // the seek. A failure ends the wait at once with an exception.
        if (error >= 0) {
            it->accepted = true;
            return;
        }
        const Completer<Unit> done = it->done;
        seeks.erase(it);
        done.completeError(std::make_exception_ptr(
            AudioException(QStringLiteral("mpv seek failed: ") + QString::fromUtf8(mpv::api()->errorString(error)))));
    }
};

LibmpvPlayer::LibmpvPlayer(const Options& options, QObject* parent)
    : QObject(parent)
    , impl_(std::make_unique<Impl>())
{
    // The order below matters: create the handle, set the options, register observers, hook and
    // wakeup callback, and only then initialise, so that the first reports of the running core are
    // not missed.
    const mpv::Api* api = mpv::api();
    if (!api) {
        throw AudioException(QStringLiteral("libmpv is not loaded"));
    }
    mpv_handle* handle = api->create();
    if (!handle) {
        throw AudioException(QStringLiteral("mpv_create failed (is LC_NUMERIC set to \"C\"?)"));
    }
    impl_->handle.reset(handle);
    // The result is not looked at, so an option name that the loaded libmpv does not know does not
    // stop construction.
    auto set = [&](const char* name, const QString& value) {
        api->setOptionString(handle, name, value.toUtf8().constData());
    };
    // The items are joined with commas further down. The whitelist holds commas itself and
    // therefore sits in brackets: file and http give protocol_whitelist=[file,http], which mpv
    // reads as one value.
    QStringList lavf = {QStringLiteral("seg_max_retry=5"), QStringLiteral("strict=experimental"),
                        QStringLiteral("allowed_extensions=ALL"),
                        QStringLiteral("protocol_whitelist=[") + options.protocolWhitelist.join(QLatin1Char(','))
                            + QLatin1Char(']')};
    // Several entries carry the rest of the class. idle=yes keeps the core alive with an empty
    // playlist, and reaching that idle state is what counts as ready. keep-open=yes holds the last
    // file open at its end, so the end shows as eof-reached rather than as an unloaded file. Both
    // demuxer limits take bufferSize, one for data ahead and one for data behind, so the cache can
    // grow to about twice that size.
    const QList<QPair<const char*, QString>> base = {
        {"vid", QStringLiteral("no")},
        {"vo", QStringLiteral("null")},
        {"idle", QStringLiteral("yes")},
        {"pause", QStringLiteral("yes")},
        {"keep-open", QStringLiteral("yes")},
        {"audio-display", QStringLiteral("no")},
        {"cache", QStringLiteral("yes")},
        {"hr-seek", QStringLiteral("yes")},
        {"hr-seek-framedrop", QStringLiteral("no")},
        {"demuxer-max-bytes", QString::number(options.bufferSize)},
        {"demuxer-max-back-bytes", QString::number(options.bufferSize)},
        {"demuxer-lavf-o", lavf.join(QLatin1Char(','))},
        {"title", options.title},
        {"osc", QStringLiteral("no")},
        {"sub-ass", QStringLiteral("no")},
        {"sub-visibility", QStringLiteral("no")},
        {"secondary-sub-visibility", QStringLiteral("no")},
        {"osd-level", QStringLiteral("0")},
        // These are settled before initialisation: a failed URL must never
        // reach an external downloader, and TLS peers are always checked.
        {"force-seekable", QStringLiteral("yes")},
        {"ytdl", QStringLiteral("no")},
        {"network-timeout", QStringLiteral("60")},
        {"cache-on-disk", QStringLiteral("no")},
        {"input-default-bindings", QStringLiteral("no")},
        {"input-vo-keyboard", QStringLiteral("no")},
        {"terminal", QStringLiteral("no")},
        {"config", QStringLiteral("no")},
        {"load-scripts", QStringLiteral("no")},
        // mpv's built-in scripts are for its own window and terminal; each
        // costs a Lua thread and megabytes that a player without them never uses.
        {"load-stats-overlay", QStringLiteral("no")},
        {"load-osd-console", QStringLiteral("no")},
        {"load-auto-profiles", QStringLiteral("no")},
    };
    for (const auto& [name, value] : base) {
        set(name, value);
    }
    if (options.verifyTls) {
        set("tls-verify", QStringLiteral("yes"));
    }
    // Applied last, so an entry here replaces the value set above for the same option.
    for (const auto& [name, value] : options.extra) {
        set(name.toUtf8().constData(), value);
    }

    api->requestLogMessages(handle, options.logLevel.toUtf8().constData());
    // The format given here fixes the type that drainEvents reads through the event's data
    // pointer: FLAG as int, DOUBLE as double, INT64 as qint64. Change both places together.
    api->observeProperty(handle, quint64(Observed::idleActive), "idle-active", MPV_FORMAT_FLAG);
    api->observeProperty(handle, quint64(Observed::duration), "duration", MPV_FORMAT_DOUBLE);
    api->observeProperty(handle, quint64(Observed::timePos), "time-pos", MPV_FORMAT_DOUBLE);
    api->observeProperty(handle, quint64(Observed::demuxerCacheTime), "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    api->observeProperty(handle, quint64(Observed::pausedForCache), "paused-for-cache", MPV_FORMAT_FLAG);
    api->observeProperty(handle, quint64(Observed::coreIdle), "core-idle", MPV_FORMAT_FLAG);
    api->observeProperty(handle, quint64(Observed::eofReached), "eof-reached", MPV_FORMAT_FLAG);
    api->observeProperty(handle, quint64(Observed::volume), "volume", MPV_FORMAT_DOUBLE);
    api->observeProperty(handle, quint64(Observed::sampleRate), "audio-params/samplerate", MPV_FORMAT_INT64);
    api->observeProperty(handle, quint64(Observed::playlistPlayingPos), "playlist-playing-pos", MPV_FORMAT_INT64);
    api->observeProperty(handle, quint64(Observed::pause), "pause", MPV_FORMAT_FLAG);
    // With this hook mpv holds every file before opening it until hookContinue is called, which
    // gives the callbacks from addOnLoadHook time to set properties for that file.
    api->hookAdd(handle, quint64(Hook::onLoad), "on_load", 0);
    // No on_unload hook: while a client holds it after a file's natural end,
    // mpv runs the commands it is sent, and a seek among them (Next, a tap
    // on the seek bar) makes it abort the process once the file is gone.

    // The callback runs on an mpv thread: it only queues the drain.
    api->setWakeupCallback(
        handle,
        [](void* context) {
            QMetaObject::invokeMethod(static_cast<LibmpvPlayer*>(context), &LibmpvPlayer::drainEvents,
                                      Qt::QueuedConnection);
        },
        this);
    const int rc = api->initialize(handle);
    if (rc < 0) {
        // Goes through HandleDeleter, which also clears the wakeup callback that holds `this`,
        // before the exception leaves the constructor.
        impl_->handle.reset();
        throw AudioException(QStringLiteral("mpv_initialize failed: ") + QString::fromUtf8(api->errorString(rc)));
    }
}

LibmpvPlayer::~LibmpvPlayer()
{
    // Only parked handles are dealt with here; one that is still in use goes with impl_ through
    // HandleDeleter.
    retireRetiring();
}

// Takes the handle away from the player and completes `gone` when mpv has ended. Without a handle
// there is nothing to wait for, so `gone` completes at once.
void LibmpvPlayer::releaseHandle(Completer<Unit> gone)
{
    mpv_handle* handle = impl_->handle.release();
    if (!handle) {
        gone.complete();
        return;
    }
    if (impl_->draining) {
        // The wakeups stop now even though the handle stays alive a little longer; drainEvents
        // retires it after its loop.
        mpv::api()->setWakeupCallback(handle, nullptr, nullptr);
        impl_->retiring.emplace_back(handle, std::move(gone));
        return;
    }
    retire(handle, std::move(gone));
}

void LibmpvPlayer::retireRetiring()
{
    auto retiring = std::move(impl_->retiring);
    impl_->retiring.clear();
    for (auto& [handle, gone] : retiring) {
        retire(handle, std::move(gone));
    }
}

bool LibmpvPlayer::hasNative() const { return impl_->handle != nullptr; }

// Completes when the core reports idle, but also when dispose() gives up on it. Callers therefore
// call requireUsable() after the wait to tell the two apart.
QCoro::Task<void> LibmpvPlayer::waitInitialized()
{
    co_await impl_->initialized.wait();
}

void LibmpvPlayer::requireUsable() const
{
    if (disposed_ || !impl_->handle) {
        throw AudioStateError(QStringLiteral("The mpv player has been disposed"));
    }
}

// Gives nullopt both without a handle and when mpv has no value, for example while no file is
// loaded.
std::optional<QString> LibmpvPlayer::getPropertyString(const QString& name) const
{
    if (!impl_->handle) {
        return std::nullopt;
    }
    char* value = mpv::api()->getPropertyString(impl_->handle.get(), name.toUtf8().constData());
    if (!value) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(value);
    // mpv allocated the string, so it must be released with mpv's own function, after the copy
    // into `text`.
    mpv::api()->free(value);
    return text;
}

// Returns mpv's code, negative on failure. A missing handle gives a negative code too, so check()
// turns it into an exception like other failures.
int LibmpvPlayer::setPropertyString(const QString& name, const QString& value)
{
    if (!impl_->handle) {
        return MPV_ERROR_UNINITIALIZED;
    }
    return mpv::api()->setPropertyString(impl_->handle.get(), name.toUtf8().constData(), value.toUtf8().constData());
}

int LibmpvPlayer::command(const QStringList& args)
{
    if (!impl_->handle) {
        return MPV_ERROR_UNINITIALIZED;
    }
    // argv only points into these arrays, so they have to live until the synchronous command
    // returns. The closing nullptr is how mpv finds the end of the arguments.
    std::vector<QByteArray> texts;
    texts.reserve(args.size());
    std::vector<const char*> argv;
    for (const QString& a : args) {
        texts.push_back(a.toUtf8());
        argv.push_back(texts.back().constData());
    }
    argv.push_back(nullptr);
    return mpv::api()->command(impl_->handle.get(), argv.data());
}

QCoro::Task<void> LibmpvPlayer::setProperty(QString name, QString value)
{
    co_await guardedAwait(this, waitInitialized());
    // Unlike the playback methods, this one does not throw when the player was disposed during the
    // wait; the write is simply dropped.
    if (impl_->handle) {
        setPropertyString(name, value);
    }
}

// Appends one entry to mpv's playlist without starting it, as the node array loadfile, target,
// append and, if there are any, a map of options for this file alone. The handle is not checked
// here: callers run requireUsable() first. The result is mpv's code, for check().
int LibmpvPlayer::loadfile(const MpvEntry& entry)
{
    NodeBuilder b;
    const QString target = normaliseUri(entry.uri);
    std::vector<const char*> keys;
    std::vector<mpv_node> values;
    // keys and values grow together, so that index i in one belongs to index i in the other.
    auto option = [&](const QString& k, const QString& v) {
        keys.push_back(b.keep(k));
        mpv_node n{};
        n.format = MPV_FORMAT_STRING;
        n.u.string = const_cast<char*>(b.keep(v));
        values.push_back(n);
    };
    if (!entry.headers.empty()) {
        QStringList fields;
        for (const auto& [k, v] : entry.headers) {
            // Escaped per header, then joined with plain commas. A header A with the value x,y
            // becomes A: x\,y and stays one item when mpv splits the list.
            fields << escapeListItem(stripLineBreaks(k) + QStringLiteral(": ") + stripLineBreaks(v));
        }
        option(QStringLiteral("http-header-fields"), fields.join(QLatin1Char(',')));
    }
    if (isNetworkUri(target)) {
        // Remote content may only lead to network protocols: a remote
        // playlist cannot reach local files or inline data.
        option(QStringLiteral("demuxer-lavf-o"),
               QStringLiteral("seg_max_retry=5,strict=experimental,protocol_whitelist=[http,https,tcp,tls,crypto],usetoc=1"));
    }
    // Filled only after the last option() call, because a further push_back could move the
    // vectors' storage and leave these pointers dangling.
    mpv_node_list optionList{};
    optionList.num = int(values.size());
    optionList.values = values.data();
    optionList.keys = const_cast<char**>(keys.data());

    mpv_node args[4]{};
    args[0].format = MPV_FORMAT_STRING;
    args[0].u.string = const_cast<char*>("loadfile");
    args[1].format = MPV_FORMAT_STRING;
    args[1].u.string = const_cast<char*>(b.keep(target));
    args[2].format = MPV_FORMAT_STRING;
    args[2].u.string = const_cast<char*>("append");
    args[3].format = MPV_FORMAT_NODE_MAP;
    args[3].u.list = &optionList;
    mpv_node_list argList{};
    // The option map is left out when it is empty: a local file without headers sends three
    // arguments, while an http address has at least the demuxer option and sends four.
    argList.num = values.empty() ? 3 : 4;
    argList.values = args;
    mpv_node cmd{};
    cmd.format = MPV_FORMAT_NODE_ARRAY;
    cmd.u.list = &argList;
    return mpv::api()->commandNode(impl_->handle.get(), &cmd, nullptr);
}

namespace {
void check(int rc, const char* what)
{
    if (rc < 0) {
        // Both texts go into one arg() call, so a percent sign in the first is not taken for a
        // placeholder when the second is filled in.
        throw AudioException(QStringLiteral("mpv %1 failed: %2")
                                 .arg(QString::fromLatin1(what), QString::fromUtf8(mpv::api()->errorString(rc))));
    }
}
} // namespace

// Replaces the whole playlist. mpv is paused before the new entries go in and unpaused only on
// request, ahead of the index command that starts loading. There is no wait after the first line,
// so the events caused by these commands are still undrained when the state below is set.
QCoro::Task<void> LibmpvPlayer::open(QList<MpvEntry> entries, int startIndex, bool play)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    command({QStringLiteral("stop")});
    command({QStringLiteral("playlist-clear")});
    command({QStringLiteral("playlist-play-index"), QStringLiteral("none")});
    setPropertyString(QStringLiteral("pause"), QStringLiteral("yes"));
    playlist_.clear();
    for (const MpvEntry& entry : entries) {
        check(loadfile(entry), "loadfile");
        // Appended only after mpv has taken the entry, so the two lists stay in step even if a
        // later entry throws.
        playlist_.append(entry);
    }
    if (play) {
        setPropertyString(QStringLiteral("pause"), QStringLiteral("no"));
    }
    completed_ = false;
    // Set ahead of mpv's report: END_FILE uses it to name a file that fails to open, and a
    // playlist-playing-pos report with the same index then causes no second playlistChanged.
    currentIndex_ = startIndex;
    if (!entries.isEmpty()) {
        // The file starts loading now, before mpv reports it.
        beginStart();
        check(command({QStringLiteral("playlist-play-index"), QString::number(startIndex)}), "playlist-play-index");
    }
    emitPlaylist();
}

QCoro::Task<void> LibmpvPlayer::play()
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    // paused_ and playing_ are not touched here; they follow the report of the pause property in
    // drainEvents.
    check(setPropertyString(QStringLiteral("pause"), QStringLiteral("no")), "pause");
}

QCoro::Task<void> LibmpvPlayer::pause()
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    check(setPropertyString(QStringLiteral("pause"), QStringLiteral("yes")), "pause");
}

// Leaves currentIndex_ alone; it changes, and playlistChanged is emitted, when mpv reports the new
// playlist-playing-pos.
QCoro::Task<void> LibmpvPlayer::jump(int index)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    completed_ = false;
    beginStart();
    check(setPropertyString(QStringLiteral("playlist-pos"), QString::number(index)), "playlist-pos");
}

QCoro::Task<void> LibmpvPlayer::add(MpvEntry entry)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    check(loadfile(entry), "loadfile");
    playlist_.append(entry);
    emitPlaylist();
}

QCoro::Task<void> LibmpvPlayer::remove(int index)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    // Done in mpv first: if mpv refuses the index, check() throws and playlist_ stays as it was.
    check(command({QStringLiteral("playlist-remove"), QString::number(index)}), "playlist-remove");
    if (index >= 0 && index < playlist_.size()) {
        playlist_.removeAt(index);
    }
    emitPlaylist();
}

QCoro::Task<void> LibmpvPlayer::move(int from, int to)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    check(command({QStringLiteral("playlist-move"), QString::number(from), QString::number(to)}), "playlist-move");
    if (from >= 0 && from < playlist_.size() && from != to) {
        const MpvEntry entry = playlist_.takeAt(from);
        // mpv's target index names the entry to insert before, counted while the moved one is
        // still in place. Taking an entry out from below the target shifts the target down by one.
        // For A B C D, moving 0 to 2 inserts at 1 and gives B A C D, while moving 3 to 1 inserts
        // at 1 and gives A D B C. The clamp turns a target past the end into the last place.
        playlist_.insert(std::clamp(to > from ? to - 1 : to, 0, int(playlist_.size())), entry);
    }
    emitPlaylist();
}

QCoro::Task<void> LibmpvPlayer::setPlaylistMode(MpvPlaylistMode mode)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    // The two loop settings exclude each other: single repeats the file, loop repeats the list,
    // and any other mode turns both off. They are written on each call, but the signal is sent
    // only when the mode changes.
    setPropertyString(QStringLiteral("loop-file"), mode == MpvPlaylistMode::single ? QStringLiteral("inf") : QStringLiteral("no"));
    setPropertyString(QStringLiteral("loop-playlist"), mode == MpvPlaylistMode::loop ? QStringLiteral("inf") : QStringLiteral("no"));
    if (mode != playlistMode_) {
        playlistMode_ = mode;
        emit playlistModeChanged(mode);
    }
}

QCoro::Task<void> LibmpvPlayer::shuffle(bool on)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    check(command({on ? QStringLiteral("playlist-shuffle") : QStringLiteral("playlist-unshuffle")}), "shuffle");
    // Re-read the order mpv chose, matching each file to a known entry.
    const int count = getPropertyString(QStringLiteral("playlist-count")).value_or(QStringLiteral("0")).toInt();
    // Matched entries are taken out of this copy, so two entries with the same address are each
    // used once and both keep their own headers.
    QList<MpvEntry> remaining = playlist_;
    QList<MpvEntry> ordered;
    for (int i = 0; i < count; ++i) {
        const QString file = getPropertyString(QStringLiteral("playlist/%1/filename").arg(i)).value_or(QString());
        auto it = std::find_if(remaining.begin(), remaining.end(),
                               [&](const MpvEntry& e) { return normaliseUri(e.uri) == file; });
        // mpv reports only the file name, so the headers come from the known entry. loadfile sent
        // the normalised address, which is why the comparison normalises too. A file without a
        // match is kept with no headers, so the list keeps mpv's length and indexes.
        if (it != remaining.end()) {
            ordered.append(*it);
            remaining.erase(it);
        } else {
            ordered.append(MpvEntry{file, {}});
        }
    }
    playlist_ = ordered;
    emitPlaylist();
}

QCoro::Task<void> LibmpvPlayer::setVolume(double volume)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    // Fixed notation with a point in any locale: 50 is sent as 50.000000. volume_ changes when mpv
    // reports the new value.
    check(setPropertyString(QStringLiteral("volume"), QString::number(volume, 'f', 6)), "volume");
}

// Sends the seek without blocking and waits until playback runs from the new position. It also
// ends normally when the file ends after mpv accepted the seek or when the player is disposed, and
// with an exception when mpv refuses the command.
QCoro::Task<void> LibmpvPlayer::seek(Micros position)
{
    co_await guardedAwait(this, waitInitialized());
    requireUsable();
    completed_ = false;
    // Four decimals give steps of a tenth of a millisecond: 1234567 microseconds are sent as
    // 1.2346.
    const QByteArray seconds = QByteArray::number(double(position.count()) / 1e6, 'f', 4);
    const char* args[] = {"seek", seconds.constData(), "absolute", nullptr};
    // The first seek gets 4294967297, and each later one the next number, so a reply can be
    // matched even when several seeks are under way.
    const quint64 replyId = kSeekReplyBase + ++impl_->seekCount;
    check(mpv::api()->commandAsync(impl_->handle.get(), replyId, args), "seek");
    const Completer<Unit> done;
    // Recorded after sending, so a command that cannot be queued leaves no entry behind. The reply
    // cannot overtake this line, because drainEvents runs on the same thread and there is no wait
    // in between.
    impl_->seeks.push_back(Impl::PendingSeek{replyId, false, done});
    // Done when mpv plays from the new position, so that what is read
    // afterwards (time-pos, the state) already shows the seek.
    co_await done.wait();
}

// One listener per id. The property is requested as a string whatever its own type, since
// drainEvents hands listeners text.
void LibmpvPlayer::observe(MpvWatch watch, const QString& name, std::function<void(QString)> listener)
{
    const quint64 id = quint64(watch);
    if (impl_->watchers.count(id)) {
        throw AudioStateError(QStringLiteral("Property observed twice: ") + name);
    }
    impl_->watchers[id] = std::move(listener);
    if (impl_->handle) {
        mpv::api()->observeProperty(impl_->handle.get(), id, name.toUtf8().constData(), MPV_FORMAT_STRING);
    }
}

void LibmpvPlayer::unobserve(MpvWatch watch)
{
    const quint64 id = quint64(watch);
    // A report that is already queued then finds no listener and goes on to the Observed switch,
    // where it matches no case as long as watch ids stay outside that enum.
    impl_->watchers.erase(id);
    if (impl_->handle) {
        mpv::api()->unobserveProperty(impl_->handle.get(), id);
    }
}

// Hooks run in the order they were added, on the player's thread, before each file is opened.
void LibmpvPlayer::addOnLoadHook(std::function<void()> hook) { impl_->onLoadHooks.push_back(std::move(hook)); }

// Shuts the player down and finishes when mpv has let go of the handle. A second call returns at
// once, without waiting for the first. Called from inside a drain, it leaves the handle parked
// until the loop ends, and only then can the wait complete.
QCoro::Task<void> LibmpvPlayer::dispose()
{
    if (disposed_) {
        co_return;
    }
    disposed_ = true;
    impl_->watchers.clear();
    impl_->onLoadHooks.clear();
    Completer<Unit> gone;
    releaseHandle(gone);
    // Seeks still waiting end without an error, whether mpv had accepted them or not, since no
    // further event will come for them.
    impl_->finishSeeks(false);
    // Anyone still waiting for readiness gives up with the state error.
    impl_->initialized.complete();
    // Nothing of this object is touched after the wait.
    co_await gone.wait();
}

QString LibmpvPlayer::normaliseUri(const QString& uri)
{
    const QUrl url(uri);
    if (url.isLocalFile()) {
        return url.toLocalFile();
    }
    if (url.scheme().isEmpty()) {
        return uri;
    }
    return url.toString(QUrl::FullyEncoded);
}

void LibmpvPlayer::setBuffering(bool value)
{
    if (buffering_ != value) {
        buffering_ = value;
        emit bufferingChanged(value);
    }
}

// Marks a start that mpv has not reported yet. If entry 3 is open or loading, its id is kept in
// replacedEntryId_, so that its END_FILE does not end the buffering state of the new file; -1
// means that nothing is being replaced. Call it before the command that triggers the start.
void LibmpvPlayer::beginStart()
{
    replacedEntryId_ = fileOpen_ || starting_ ? playingEntryId_ : -1;
    fileOpen_ = false;
    starting_ = true;
    setBuffering(true);
}

void LibmpvPlayer::emitPlaylist() { emit playlistChanged(playlist_, currentIndex_); }

void LibmpvPlayer::drainEvents()
{
    // A handler can run an event loop of its own and get here again. Fetching an event there would
    // invalidate the one the outer loop is still reading; the outer loop picks up the rest anyway.
    if (impl_->draining) {
        return;
    }
    impl_->draining = true;
    int count = 0;
    // Tested again for each event, as a signal handler or listener may have disposed the player.
    // One wakeup can stand for many events, so the loop goes on until mpv has none left; the
    // timeout of 0 keeps it from blocking.
    while (impl_->handle) {
        mpv_event* event = mpv::api()->waitEvent(impl_->handle.get(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE) {
            break;
        }
        ++count;
        switch (event->event_id) {
        case MPV_EVENT_IDLE:
            // Readiness may come from this event or from the idle-active report below; the flag
            // makes whichever is first count, and only once.
            if (!initialized_) {
                initialized_ = true;
                impl_->initialized.complete();
                emit initializedChanged();
            }
            break;
        case MPV_EVENT_START_FILE: {
            fileOpen_ = false;
            completed_ = false;
            starting_ = true;
            // The new file has begun, so an END_FILE from now on concerns this entry and must be
            // handled in full.
            replacedEntryId_ = -1;
            if (auto* start = static_cast<mpv_event_start_file*>(event->data)) {
                playingEntryId_ = start->playlist_entry_id;
            }
            setBuffering(true);
            emit fileStarted();
            break;
        }
        case MPV_EVENT_END_FILE: {
            fileOpen_ = false;
            // The file a seek was applied to is gone.
            impl_->finishSeeks(true);
            auto* end = static_cast<mpv_event_end_file*>(event->data);
            // Entry 3 is playing and a jump begins: replacedEntryId_ is 3, and this event for 3
            // only clears it. starting_ and the buffering state stay on for the file that is
            // coming.
            if (end && replacedEntryId_ >= 0 && end->playlist_entry_id == replacedEntryId_) {
                // The file that a new start replaced: the new one still loads.
                replacedEntryId_ = -1;
                break;
            }
            starting_ = false;
            // The log line that names the failure may come after this event;
            // report the failure first so that the end is not taken for a
            // successful open.
            if (end && end->reason == MPV_END_FILE_REASON_ERROR && currentIndex_ >= 0 && currentIndex_ < playlist_.size()) {
                // The address alone is redacted: a credential value last in
                // the query would take the sentence's full stop with it.
                emit errorOccurred(QStringLiteral("Failed to open %1.")
                                       .arg(redactCredentials(normaliseUri(playlist_.at(currentIndex_).uri))));
            }
            // A slot connected to errorOccurred may have disposed the player in the meantime.
            if (impl_->handle) {
                setBuffering(false);
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED: {
            fileOpen_ = true;
            // Property reports trail the events; readiness needs the duration now.
            double seconds = 0;
            // Where mpv knows no duration the call fails and duration_ keeps its value until the
            // property report arrives.
            if (mpv::api()->getProperty(impl_->handle.get(), "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0) {
                const OptMicros d = secondsToMicros(seconds);
                if (d != duration_) {
                    duration_ = d;
                    emit durationChanged(d);
                }
            }
            emit fileLoaded();
            starting_ = false;
            setBuffering(pausedForCache_);
            break;
        }
        case MPV_EVENT_PLAYBACK_RESTART:
            impl_->finishSeeks(true);
            // A paused file never turns core-idle off: output resumed (or is
            // ready to) once mpv restarts playback.
            setBuffering(pausedForCache_);
            emit playbackRestarted();
            break;
        case MPV_EVENT_LOG_MESSAGE: {
            auto* msg = static_cast<mpv_event_log_message*>(event->data);
            const QString level = QString::fromUtf8(msg->level);
            const QString prefix = QString::fromUtf8(msg->prefix);
            const QString text = QString::fromUtf8(msg->text).trimmed();
            emit logMessage(level, prefix, text);
            // Lower numbers are more severe in mpv, so this takes errors and fatal messages. The
            // two special cplayer texts are tested first, because the general branch below would
            // report them as playback errors.
            if (msg->log_level <= MPV_LOG_LEVEL_ERROR) {
                if (prefix == QLatin1String("cplayer") && text.startsWith(QLatin1String("Audio filter initialized failed"))) {
                    emit audioFilterFailed();
                } else if (prefix == QLatin1String("cplayer") && text.startsWith(QLatin1String("Option "))) {
                    // A rejected option write of our own; the caller saw the code.
                } else if (prefix == QLatin1String("file") || prefix == QLatin1String("vd") || prefix == QLatin1String("ad")
                           || prefix == QLatin1String("cplayer") || prefix == QLatin1String("stream")
                           || (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("tcp:")))) {
                    // mpv names the failed address, credentials and all.
                    emit errorOccurred(redactCredentials(text));
                }
            }
            break;
        }
        case MPV_EVENT_HOOK: {
            auto* hook = static_cast<mpv_event_hook*>(event->data);
            const quint64 hookId = hook->id;
            if (event->reply_userdata == quint64(Hook::onLoad)) {
                // A copy, because a hook may add another one or dispose the player, which clears
                // the list during the loop.
                const auto hooks = impl_->onLoadHooks;
                for (const auto& run : hooks) {
                    // An exception must not skip hookContinue: mpv would hold the file and never
                    // load it.
                    try {
                        run();
                    } catch (const std::exception& e) {
                        emit logMessage(QStringLiteral("error"), QStringLiteral("hook"), QString::fromUtf8(e.what()));
                    }
                    if (!impl_->handle) {
                        break;
                    }
                }
            }
            if (impl_->handle) {
                mpv::api()->hookContinue(impl_->handle.get(), hookId);
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto* prop = static_cast<mpv_event_property*>(event->data);
            // mpv sends such a report when a property has no value, for example without an open
            // file. The readers below then give 0, false or -1 instead of following the pointer.
            const bool none = prop->format == MPV_FORMAT_NONE || !prop->data;
            const quint64 id = event->reply_userdata;
            auto asDouble = [&] { return none ? 0.0 : *static_cast<double*>(prop->data); };
            auto asFlag = [&] { return !none && *static_cast<int*>(prop->data) != 0; };
            auto asInt = [&] { return none ? qint64(-1) : *static_cast<qint64*>(prop->data); };
            if (auto it = impl_->watchers.find(id); it != impl_->watchers.end()) {
                const QString text = (none || prop->format != MPV_FORMAT_STRING)
                    ? QString()
                    : QString::fromUtf8(*static_cast<char**>(prop->data));
                // Copied so that a listener which calls unobserve() or dispose() does not destroy
                // the function that is running.
                auto listener = it->second;
                listener(text);
                break;
            }
            switch (Observed(id)) {
            case Observed::idleActive:
                // The value delivered on observing can say idle before the
                // core runs its idle loop; only a later report counts.
                if (!impl_->idleActiveSeen) {
                    impl_->idleActiveSeen = true;
                    break;
                }
                if (asFlag() && !initialized_) {
                    initialized_ = true;
                    impl_->initialized.complete();
                    emit initializedChanged();
                }
                break;
            case Observed::duration: {
                // A lost duration is passed on as empty, whereas the two positions below ignore
                // such reports and keep their last value.
                const OptMicros d = none ? OptMicros{} : OptMicros{secondsToMicros(asDouble())};
                if (d != duration_) {
                    duration_ = d;
                    emit durationChanged(d);
                }
                break;
            }
            case Observed::timePos:
                if (!none) {
                    const Micros p = secondsToMicros(asDouble());
                    if (p != position_) {
                        position_ = p;
                        emit positionChanged(p);
                    }
                }
                break;
            case Observed::demuxerCacheTime:
                if (!none) {
                    const Micros p = secondsToMicros(asDouble());
                    if (p != bufferedPosition_) {
                        bufferedPosition_ = p;
                        emit bufferedPositionChanged(p);
                    }
                }
                break;
            case Observed::pausedForCache:
                pausedForCache_ = asFlag();
                // While a file starts, a report that the cache is fine must not end buffering;
                // FILE_LOADED does that. A report that the cache ran dry counts at any time.
                if (pausedForCache_ || !starting_) {
                    setBuffering(pausedForCache_);
                }
                break;
            case Observed::coreIdle:
                if (asFlag()) {
                    // mpv's core is idle when paused or at the end as well, so only idling that
                    // neither explains is shown as buffering.
                    if (!paused_ && !completed_) {
                        setBuffering(true);
                    }
                } else if (!starting_) {
                    setBuffering(false);
                }
                break;
            case Observed::eofReached: {
                const bool c = asFlag();
                // This flag can also belong to the file before, so it does not end the buffering
                // of one that is still starting.
                if (c && !starting_) {
                    setBuffering(false);
                }
                if (c != completed_) {
                    completed_ = c;
                    emit completedChanged(c);
                }
                break;
            }
            case Observed::volume:
                if (!none && volume_ != asDouble()) {
                    volume_ = asDouble();
                    emit volumeChanged(*volume_);
                }
                break;
            case Observed::sampleRate:
                sampleRate_ = none ? std::optional<double>{} : std::optional<double>{double(asInt())};
                emit audioParamsChanged(sampleRate_);
                break;
            case Observed::playlistPlayingPos: {
                const qint64 pos = asInt();
                // mpv reports -1 when nothing plays. Ignoring it keeps the last index, which
                // END_FILE needs to name a file that failed.
                if (pos >= 0 && pos != currentIndex_) {
                    currentIndex_ = int(pos);
                    emitPlaylist();
                }
                break;
            }
            case Observed::pause:
                // Without a value the player counts as paused.
                paused_ = none ? true : asFlag();
                playing_ = !paused_;
                break;
            }
            break;
        }
        case MPV_EVENT_COMMAND_REPLY:
            // The id is one from seek(); a reply to any other id would find no entry and have no
            // effect.
            impl_->seekReplied(event->reply_userdata, event->error);
            break;
        case MPV_EVENT_SHUTDOWN:
            break;
        default:
            break;
        }
    }
    // No event is being read any more, so parked handles can go to the reaper. The flag is cleared
    // before the signal, so a slot that disposes the player there retires the handle directly
    // instead of parking it with no drain to follow.
    impl_->draining = false;
    retireRetiring();
    if (count > 0) {
        emit eventsDrained(count);
    }
}

} // namespace tarlo
