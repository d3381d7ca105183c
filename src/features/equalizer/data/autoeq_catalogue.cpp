/*
 * Serves an index of equalizer profiles from local storage and fetches newer data over HTTP when
 * asked. Loading reads the cache file, or else the built-in asset, on a worker and makes no
 * request. Refreshing resolves the master branch to a commit, reads two Markdown files at that
 * commit and writes the resulting index to the cache that later loads try first. A profile
 * download takes its revision from the index it is given, so entry and file belong to the same
 * commit. Requests go through one fetch method, which checks the integration policy before
 * sending.
 */
#include "features/equalizer/data/autoeq_catalogue.h"

#include "common/application_support.h"
#include "common/on_worker.h"
#include "common/saved_file.h"
#include "features/equalizer/data/eq_import_parser.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/integrations/data/integration_guard_interceptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace tarlo {

namespace {

const QString kOwner = QStringLiteral("jaakkopasanen");

QUrl httpsHost(const QString& host)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    return url;
}

// Callers append "/" and a path, so trailing slashes here would double up. A base ending in
// "/mirror//" comes out ending in "/mirror".
QString withoutTrailingSlash(const QUrl& url)
{
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

// An unusable cache gives nullopt instead of an exception, whether the path is empty, the file is
// missing or too large, or its text does not parse. The caller then falls back to the built-in
// index.
std::optional<AutoEqIndex> readCache(const QString& path)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.exists() || file.size() > kAutoEqIndexByteLimit || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Read one byte past the limit: the file may have grown since size().
    const QByteArray bytes = file.read(kAutoEqIndexByteLimit + 1);
    if (bytes.size() > kAutoEqIndexByteLimit) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts lazily, on assignment to a QString, so the text must be stored before
    // hasError() is asked. Being stateless, it also reports a sequence cut off at the end of the
    // data.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    try {
        return AutoEqIndex::fromJsonText(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Unlike the cache, only a missing asset is tolerated, as an empty index. A file that can't be
// opened throws, and parse errors reach the caller.
AutoEqIndex readAsset(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        return AutoEqIndex{};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemException(QStringLiteral("The built-in AutoEQ catalogue could not be read."), path);
    }
    return AutoEqIndex::fromJsonText(QString::fromUtf8(file.readAll()));
}

} // namespace

AutoEqCatalogue::Options AutoEqCatalogue::Options::defaults(const IntegrationHosts& hosts)
{
    Options options;
    options.apiBase = httpsHost(hosts.codeApiHost);
    options.rawBase = httpsHost(hosts.codeRawHost);
    options.owner = kOwner;
    return options;
}

AutoEqCatalogue::AutoEqCatalogue(std::unique_ptr<ExternalHttpClient> client, std::function<IntegrationPolicy()> policy,
                                 Options options)
    : client_(std::move(client))
    , policy_(std::move(policy))
    , options_(std::move(options))
{
}

ExternalHttpOptions AutoEqCatalogue::baseOptions()
{
    ExternalHttpOptions options;
    options.connectTimeout = std::chrono::seconds(15);
    options.receiveTimeout = std::chrono::seconds(30);
    options.maxBodyBytes = kAutoEqIndexByteLimit;
    return options;
}

QString AutoEqCatalogue::defaultCacheFile()
{
    const QString support = applicationSupportDirectory();
    return support.isEmpty() ? QString() : support + QStringLiteral("/equalizer/autoeq-index.json");
}

QString AutoEqCatalogue::cacheFile() const
{
    return options_.cacheFile.isEmpty() ? defaultCacheFile() : options_.cacheFile;
}

// The policy function is asked again on each call, so a changed setting applies to the next
// request. Having no policy function counts as blocked.
void AutoEqCatalogue::requireAllowed() const
{
    if (!policy_ || !policy_().allowsFeature(IntegrationFeature::autoEqCatalogue)) {
        throw IntegrationBlockedException(IntegrationService::autoEq);
    }
}

QString AutoEqCatalogue::repositoryPath(const QString& revision) const
{
    return withoutTrailingSlash(options_.rawBase) + QLatin1Char('/') + options_.owner + QStringLiteral("/AutoEq/")
        + revision + QStringLiteral("/results");
}

QCoro::Task<AutoEqIndex> AutoEqCatalogue::load() const
{
    co_return (co_await loadWithOrigin()).index;
}

QCoro::Task<LoadedAutoEqIndex> AutoEqCatalogue::loadWithOrigin() const
{
    const QString cache = cacheFile();
    const QString asset = options_.assetPath;
    // The lambda holds copies of both paths, so the worker does not touch this object.
    auto read = [cache, asset]() -> LoadedAutoEqIndex {
        if (std::optional<AutoEqIndex> cached = readCache(cache)) {
            return {*cached, AutoEqIndexOrigin::cache};
        }
        return {readAsset(asset), AutoEqIndexOrigin::builtIn};
    };
    co_return co_await onWorker(read);
}

QCoro::Task<QString> AutoEqCatalogue::fetchText(QUrl url, qint64 limit, std::optional<CancellationToken> cancel)
{
    requireAllowed();
    ExternalRequest request = userInitiatedOptions();
    request.url = std::move(url);
    request.cancelToken = std::move(cancel);
    request.followRedirects = false;
    request.maxBodyBytes = limit;
    ExternalResponse response;
    try {
        response = co_await client_->send(request);
    } catch (const ExternalHttpException& error) {
        // Only an oversized body is turned into a format error with the catalogue's own message;
        // other HTTP failures pass through unchanged.
        if (error.kind() == ExternalHttpException::Kind::bodyTooLarge) {
            throw FormatException(QString::fromUtf8(kAutoEqResponseTooLarge));
        }
        throw;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(response.body);
    if (utf8.hasError()) {
        throw FormatException(QStringLiteral("AutoEQ response is not valid UTF-8"));
    }
    co_return text;
}

// A failure before the final save leaves the existing cache file as it was.
QCoro::Task<AutoEqIndex> AutoEqCatalogue::refresh()
{
    requireAllowed();
    const QString commitText = co_await fetchText(
        QUrl(withoutTrailingSlash(options_.apiBase) + QStringLiteral("/repos/") + options_.owner
             + QStringLiteral("/AutoEq/commits/master")),
        kAutoEqSmallBodyLimit);
    // Stays empty when the reply is not a JSON object or has no string "sha", so the one check
    // below covers those cases too.
    QString revision;
    const std::optional<OrderedJson> commit = tryParseOrderedJson(commitText);
    if (commit && commit->is_object()) {
        const auto sha = commit->find("sha");
        if (sha != commit->end() && sha->is_string()) {
            revision = QString::fromStdString(sha->get<std::string>());
        }
    }
    if (!isAutoEqRevision(revision)) {
        throw FormatException(QString::fromUtf8(kAutoEqInvalidRevision));
    }
    // Both files are read at this fixed commit, so they match even if master moves between the two
    // requests.
    const QString base = repositoryPath(revision);
    const QString readme = co_await fetchText(QUrl(base + QStringLiteral("/README.md")));
    const QString indexText = co_await fetchText(QUrl(base + QStringLiteral("/INDEX.md")));
    const QString cache = cacheFile();
    // Parsing and the synced write run on the worker. The index is returned only once it is saved,
    // so a storage error fails the whole refresh.
    auto buildAndStore = [indexText, readme, revision, cache]() -> AutoEqIndex {
        AutoEqIndex index = AutoEqIndex::fromMarkdown(indexText, readme, revision);
        if (cache.isEmpty()) {
            throw FileSystemException(QStringLiteral("There is no application-support directory."), cache);
        }
        const QString folder = QFileInfo(cache).absolutePath();
        if (!QDir().mkpath(folder)) {
            throw FileSystemException(QStringLiteral("The equalizer folder could not be created."), folder);
        }
        SavedFileOptions saved;
        saved.syncToDisk = true;
        saveFileReplacing(cache, index.toJsonText().toUtf8(), saved);
        return index;
    };
    co_return co_await onWorker(buildAndStore);
}

QUrl AutoEqCatalogue::profileUrl(const AutoEqIndex& index, const AutoEqEntry& entry) const
{
    // The last path segment is already percent-encoded, so it is decoded before the suffix is
    // added and the name encoded again. "A%20B" becomes "A B ParametricEQ.txt", then
    // "A%20B%20ParametricEQ.txt"; without decoding, "%20" would turn into "%2520". A segment that
    // can't be decoded is used as it stands.
    const QString lastSegment = entry.path.section(QLatin1Char('/'), -1);
    const QString fileName = autoEqPercentDecoded(lastSegment).value_or(lastSegment) + QStringLiteral(" ParametricEQ.txt");
    // As one URI component: a space is %20; !'()* stay as they are.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(fileName, "!'()*"));
    return QUrl(repositoryPath(index.revision) + QLatin1Char('/') + entry.path + QLatin1Char('/') + encoded,
                QUrl::TolerantMode);
}

QCoro::Task<EqPreset> AutoEqCatalogue::downloadProfile(AutoEqIndex index, AutoEqEntryRef entry,
                                                       std::optional<CancellationToken> cancel)
{
    requireAllowed();
    // The entry must come from this index, because the index supplies the revision in the URL.
    if (!entry || !index.entries.contains(entry)) {
        throw std::invalid_argument(kAutoEqUnknownEntry);
    }
    const QUrl url = profileUrl(index, *entry);
    const QString text = co_await fetchText(url, kAutoEqSmallBodyLimit, cancel);
    // Cancellation can arrive after the reply is complete, so it is checked once more before a
    // preset is made.
    if (cancel) {
        cancel->throwIfCancelled(QStringLiteral("AutoEQ download"));
    }
    co_return EqImportParser().parsePreset(text, false, entry->name, entry->source, index.revision,
                                           url.toString(QUrl::FullyEncoded));
}

} // namespace tarlo
