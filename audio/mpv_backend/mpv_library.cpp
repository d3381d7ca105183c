#include "audio/mpv_backend/mpv_library.h"

#include "audio/mpv_backend/mpv_api.h"
#include "audio/player_interface/audio_errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace tarlo {

namespace {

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
    out = reinterpret_cast<Fn>(dlsym(handle, symbol));
    return out != nullptr;
}

bool tryLoad(const QString& file, QStringList& errors)
{
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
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
    if (!ok || (api.clientApiVersion() >> 16) != MPV_CLIENT_API_VERSION >> 16) {
        errors << QStringLiteral("%1: not a compatible libmpv").arg(file);
        dlclose(handle);
        return false;
    }
    auto& state = loaded();
    state.handle = handle;
    state.name = file;
    state.api = api;
    return true;
}

} // namespace

const mpv::Api* mpv::api()
{
    return loaded().handle ? &loaded().api : nullptr;
}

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
    QStringList errors;
    if (path) {
        if (tryLoad(*path, errors)) {
            return;
        }
        throw AudioException(QStringLiteral("Could not load libmpv: ") + errors.join(QStringLiteral("; ")));
    }
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    if (!fromEnv.isEmpty()) {
        candidates << fromEnv;
    }
    candidates << QStringLiteral("libmpv.so") << QStringLiteral("libmpv.so.2") << QStringLiteral("libmpv.so.1");
    for (const QString& candidate : candidates) {
        if (tryLoad(candidate, errors)) {
            return;
        }
    }
    throw AudioException(QStringLiteral("Could not load libmpv: ") + errors.join(QStringLiteral("; ")));
}

bool MpvLibrary::isLoaded() { return loaded().handle != nullptr; }

QString MpvLibrary::loadedName() { return loaded().name; }

std::optional<QString> localLibmpvPath()
{
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                      : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QString candidate = QDir(dir).filePath(QStringLiteral("lib/libmpv.so.2"));
    if (QFileInfo::exists(candidate)) {
        return candidate;
    }
    return std::nullopt;
}

} // namespace tarlo
