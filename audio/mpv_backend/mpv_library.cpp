/*
 * Finds libmpv at run time with dlopen, resolves the functions the player needs into one table,
 * and keeps the result for the whole process. A search fills a local Loaded and touches no shared
 * state, so it can run on a worker thread; install() then publishes it, and the first library
 * installed stays. load() does both steps at once and throws on failure, while loadInBackground()
 * reports the outcome through a completer that later callers share. Until one of them succeeds,
 * mpv::api() returns null.
 */
#include "audio/mpv_backend/mpv_library.h"

#include "audio/mpv_backend/mpv_api.h"
#include "audio/player_interface/audio_errors.h"
#include "common/detached_task.h"
#include "common/on_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace tarlo {

namespace {

// A non-null handle marks the whole record as valid; name and api mean nothing without it.
struct Loaded {
    void* handle = nullptr;
    QString name;
    mpv::Api api;
};

Loaded& loaded()
{
    static Loaded state;
    return state;
}

template <typename Fn>
bool resolve(void* handle, Fn& out, const char* symbol)
{
    // dlsym gives an untyped address, so the cast relies on the member of Api having the exact
    // signature of the named C function.
    out = reinterpret_cast<Fn>(dlsym(handle, symbol));
    return out != nullptr;
}

// Opens and checks one candidate; writes nothing shared, so that it may run
// off the UI thread.
bool tryLoad(const QString& file, QStringList& errors, Loaded& out)
{
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() describes the latest failure and clears it, so it is read before any other dl
        // call.
        errors << QString::fromLocal8Bit(dlerror());
        return false;
    }
    mpv::Api api;
    const bool ok = resolve(handle, api.create, "mpv_create") && resolve(handle, api.initialize, "mpv_initialize")
        && resolve(handle, api.terminateDestroy, "mpv_terminate_destroy")
        && resolve(handle, api.setOptionString, "mpv_set_option_string")
        && resolve(handle, api.setPropertyString, "mpv_set_property_string")
        && resolve(handle, api.getPropertyString, "mpv_get_property_string")
        && resolve(handle, api.getProperty, "mpv_get_property") && resolve(handle, api.command, "mpv_command")
        && resolve(handle, api.commandAsync, "mpv_command_async")
        && resolve(handle, api.commandNode, "mpv_command_node")
        && resolve(handle, api.commandString, "mpv_command_string")
        && resolve(handle, api.observeProperty, "mpv_observe_property")
        && resolve(handle, api.unobserveProperty, "mpv_unobserve_property")
        && resolve(handle, api.requestLogMessages, "mpv_request_log_messages")
        && resolve(handle, api.waitEvent, "mpv_wait_event")
        && resolve(handle, api.setWakeupCallback, "mpv_set_wakeup_callback")
        && resolve(handle, api.hookAdd, "mpv_hook_add") && resolve(handle, api.hookContinue, "mpv_hook_continue")
        && resolve(handle, api.free, "mpv_free") && resolve(handle, api.freeNodeContents, "mpv_free_node_contents")
        && resolve(handle, api.errorString, "mpv_error_string")
        && resolve(handle, api.clientApiVersion, "mpv_client_api_version");
    // The upper 16 bits hold the major version: 0x20001 and 0x20003 both shift to 2 and match,
    // while 0x10065 shifts to 1 and is refused. Testing ok first avoids calling clientApiVersion
    // while it may be null.
    if (!ok || (api.clientApiVersion() >> 16) != MPV_CLIENT_API_VERSION >> 16) {
        errors << QStringLiteral("%1: not a compatible libmpv").arg(file);
        dlclose(handle);
        return false;
    }
    // Written only after every check, so a rejected candidate leaves out untouched for the next
    // one.
    out.handle = handle;
    out.name = file;
    out.api = api;
    return true;
}

// The first library that loads: the given path only, else the candidates.
Loaded findLibrary(const std::optional<QString>& path)
{
    Loaded found;
    QStringList errors;
    if (path) {
        if (tryLoad(*path, errors, found)) {
            return found;
        }
        throw AudioException(QStringLiteral("Could not load libmpv: ") + errors.join(QStringLiteral("; ")));
    }
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    // The environment variable only goes first; if its library fails, the default names are still
    // tried.
    if (!fromEnv.isEmpty()) {
        candidates << fromEnv;
    }
    candidates << QStringLiteral("libmpv.so") << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1");
    for (const QString& candidate : candidates) {
        if (tryLoad(candidate, errors, found)) {
            return found;
        }
    }
    throw AudioException(QStringLiteral("Could not load libmpv: ") + errors.join(QStringLiteral("; ")));
}

// Installs a found library unless one is in place already.
void install(const Loaded& found)
{
    // A load() may have finished while a background search was still running. Its table may
    // already be in use, so the later find is dropped.
    if (loaded().handle) {
        if (found.handle != loaded().handle) {
            dlclose(found.handle);
        }
        return;
    }
    loaded() = found;
}

std::optional<Completer<Unit>>& backgroundLoad()
{
    static std::optional<Completer<Unit>> running;
    return running;
}

} // namespace

const mpv::Api* mpv::api()
{
    return loaded().handle ? &loaded().api : nullptr;
}

// Overwrites the table in place, so pointers already obtained from api() see the replacement too.
void mpv::replaceApiForTesting(const Api& replacement)
{
    if (loaded().handle) {
        loaded().api = replacement;
    }
}

void MpvLibrary::load(const std::optional<QString>& path)
{
    if (isLoaded()) {
        return;
    }
    install(findLibrary(path));
}

Completer<Unit> MpvLibrary::loadInBackground(const std::optional<QString>& path, Completer<Unit> startWhen)
{
    // The completer is kept after it finishes, so a repeated call gets the first outcome, even a
    // failure, and its own arguments are ignored.
    if (backgroundLoad()) {
        return *backgroundLoad();
    }
    Completer<Unit> done;
    backgroundLoad() = done;
    if (isLoaded()) {
        done.complete();
        return done;
    }
    // Linking libmpv and its codecs takes long: it runs on a pool thread
    // while the UI thread goes on.
    auto run = [](std::optional<QString> path, Completer<Unit> startWhen, Completer<Unit> done) -> QCoro::Task<void> {
        try {
            // If startWhen fails, the catch below passes that error to done and no search starts.
            co_await startWhen.wait();
            install(co_await onWorker([path] { return findLibrary(path); }));
            done.complete();
        } catch (...) {
            done.completeError(std::current_exception());
        }
    };
    // The values go in as parameters because the coroutine frame copies those; captures would die
    // with the lambda when this function returns.
    launchDetached(run(path, startWhen, done), QStringLiteral("libmpv load"));
    return done;
}

// With no background load started this is already complete, which does not mean that a library is
// loaded.
Completer<Unit> MpvLibrary::whenLoaded()
{
    if (backgroundLoad()) {
        return *backgroundLoad();
    }
    return Completer<Unit>::completed(Unit{});
}

bool MpvLibrary::isLoaded() { return loaded().handle != nullptr; }

QString MpvLibrary::loadedName() { return loaded().name; }

std::optional<QString> localLibmpvPath()
{
    // applicationDirPath() needs an application object. Before one exists, the link to the running
    // executable is resolved to its directory instead.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                      : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QString candidate = QDir(dir).filePath(QStringLiteral("lib/libmpv.so.2"));
    if (QFileInfo::exists(candidate)) {
        return candidate;
    }
    return std::nullopt;
}

} // namespace tarlo
