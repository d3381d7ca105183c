/*
 * Decides whether a manifest envelope offers an update this build may take. verifyUpdateEnvelope
 * decodes the two Base64 fields and the configured key, checks the signature over the decoded
 * payload bytes, and only then parses those bytes and passes them to verifyPayload. The first
 * failed check ends the run by throwing Rejected or FormatError, which are private here and become
 * a reason word before the function returns. The record is filled along the way, so a rejected
 * result still shows how far the check got.
 */
#include "features/settings/data/update_manifest_verifier.h"

#include "utils/semver.h"

#include <QRegularExpression>
#include <QUrl>

#include <sodium.h>

#include <limits>
#include <mutex>

namespace tarlo {

namespace {

// A rejection with its reason word.
struct Rejected {
    QString reason;
};

// Format errors are rejections whose word depends on whether the signature
// had been verified by then.
struct FormatError {};

// Concurrent callers wait for a single initialisation; if it throws, the flag stays unset and the
// next call tries again. The runtime_error is neither Rejected nor FormatError, so it leaves
// verifyUpdateEnvelope as an exception and not as a reason word.
void ensureSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium could not be initialised");
        }
    });
}

[[noreturn]] void reject(const char* reason)
{
    throw Rejected{QString::fromLatin1(reason)};
}

OrderedJson parseJsonOrFormatError(const std::string& utf8)
{
    try {
        return parseOrderedJsonUtf8(utf8);
    } catch (const JsonFormatException&) {
        throw FormatError{};
    }
}

// The pointer aims into the given object and holds only while that object lives unchanged. A
// missing key gives null, which integerOf, textOf and isAbsentOrNull accept.
const OrderedJson* member(const OrderedJson& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Integers only: 1.0 and "1" are not integers.
std::optional<qint64> integerOf(const OrderedJson* value)
{
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    // A value held as unsigned can exceed qint64: 9223372036854775808, one above the maximum,
    // gives none here instead of turning negative in the cast.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(unsignedValue);
    }
    return value->get<std::int64_t>();
}

std::optional<QString> textOf(const OrderedJson* value)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return qStringOf(*value);
}

bool isAbsentOrNull(const OrderedJson* value)
{
    return !value || value->is_null();
}

QString lastDecodedSegment(const QUrl& url)
{
    // Empty parts are skipped, so a trailing slash still yields the last name, and a path without
    // segments yields an empty string.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : QUrl::fromPercentEncoding(segments.last().toUtf8());
}

// The checks run in a fixed order and the first failure decides the reason word. Version and tag
// enter the record before they are judged, so a rejected payload still reports what it claimed.
UpdateInfo verifyPayload(const OrderedJson& payload, const UpdateVerificationContext& context,
                         UpdateCheckRecord& record)
{
    if (!payload.is_object()) {
        reject("malformed_payload");
    }
    const std::optional<qint64> schema = integerOf(member(payload, "schema"));
    if (!schema || *schema != 1) {
        reject("unsupported_schema");
    }
    // A missing or non-text channel is an empty optional, which equals no QString, so it is
    // rejected here as well.
    if (textOf(member(payload, "channel")) != context.channel) {
        reject("wrong_channel");
    }
    const std::optional<QString> versionText = textOf(member(payload, "version"));
    record.payloadVersion = versionText;
    const auto running = parseSemver(context.appVersion, true);
    const auto offered = versionText ? parseSemver(*versionText, true) : std::nullopt;
    if (!running || !offered) {
        reject("invalid_version");
    }
    const OrderedJson* buildValue = member(payload, "build");
    std::optional<qint64> build;
    // Build may be absent or null, but once written it must be a non-negative integer; 1.0 or "7"
    // rejects the whole payload.
    if (!isAbsentOrNull(buildValue)) {
        build = integerOf(buildValue);
        if (!build || *build < 0) {
            reject("malformed_payload");
        }
    }
    const qint64 order = compareSemver(*offered, *running);
    if (order < 0) {
        reject("version_not_newer");
    }
    // Equal versions pass only on dev or staging, and only by build number: running build 41
    // accepts an offered 42 but refuses 41 or a missing build. A running build that is not a
    // number refuses the offer too.
    if (order == 0) {
        const bool prerelease = context.channel == QLatin1String("dev") || context.channel == QLatin1String("staging");
        const std::optional<qint64> runningBuild = parseDecimalDigits(context.appBuild.trimmed());
        if (!(prerelease && build && runningBuild && *runningBuild < *build)) {
            reject("version_not_newer");
        }
    }
    const std::optional<QString> tag = textOf(member(payload, "tag"));
    record.tag = tag;
    if (!tag || tag->isEmpty()) {
        reject("malformed_payload");
    }
    // The tag becomes part of the download address below, so for this source it must be "v" plus
    // the version text, as v1.4.0 for 1.4.0. The pattern also shuts out versions with a
    // pre-release suffix.
    if (context.source == UpdateSource::github) {
        static const QRegularExpression tagPattern(QStringLiteral("^v[0-9]+\\.[0-9]+\\.[0-9]+$"));
        if (!tagPattern.match(*tag).hasMatch() || *tag != QLatin1Char('v') + *versionText) {
            reject("malformed_payload");
        }
    }
    const OrderedJson* notesValue = member(payload, "notes");
    std::optional<QString> notes;
    if (!isAbsentOrNull(notesValue)) {
        notes = textOf(notesValue);
        if (!notes) {
            reject("malformed_payload");
        }
    }
    const OrderedJson* assets = member(payload, "assets");
    if (!assets || !assets->is_object()) {
        reject("missing_asset");
    }
    const OrderedJson* asset = member(*assets, context.assetKey.toStdString().c_str());
    if (!asset || !asset->is_object()) {
        reject("missing_asset");
    }
    const std::optional<QString> writtenUrl = textOf(member(*asset, "url"));
    if (!writtenUrl) {
        reject("invalid_asset_url");
    }
    // An address in the quillmarsh area passes for either source, one in the github area only when
    // github is selected. A github check can accept both because it rebuilds the address below.
    if (!isAllowedAssetUrl(*writtenUrl, UpdateSource::quillmarsh, context.endpoints) &&
        (context.source == UpdateSource::quillmarsh ||
         !isAllowedAssetUrl(*writtenUrl, UpdateSource::github, context.endpoints))) {
        reject("invalid_asset_url");
    }
    const QUrl parsedUrl(*writtenUrl, QUrl::StrictMode);
    if (!parsedUrl.isValid()) {
        reject("invalid_asset_url");
    }
    const QString fileName = lastDecodedSegment(parsedUrl);
    QString assetUrl = *writtenUrl;
    if (context.source == UpdateSource::github) {
        // Whatever host the manifest names, the file comes from the release
        // of this tag on the code host.
        assetUrl = context.endpoints.releaseDownloadPrefix + *tag + QLatin1Char('/') + fileName;
    }
    // Tested again because the github branch may have replaced the address; this is the one that
    // goes into the offer.
    if (!isAllowedAssetUrl(assetUrl, context.source, context.endpoints)) {
        reject("invalid_asset_url");
    }
    static const QRegularExpression digestPattern(QStringLiteral("^[a-fA-F0-9]{64}$"));
    const std::optional<QString> sha256 = textOf(member(*asset, "sha256"));
    if (!sha256 || !digestPattern.match(*sha256).hasMatch()) {
        reject("invalid_asset_sha256");
    }
    const std::optional<qint64> size = integerOf(member(*asset, "size"));
    if (!size || *size <= 0) {
        reject("invalid_asset_size");
    }
    // The notes address never causes a rejection. One that is not text, not https, on another host
    // or carrying user info gives way to the default page.
    QString notesUrl = context.endpoints.defaultReleasePageUrl;
    if (const std::optional<QString> written = textOf(member(payload, "notes_url"))) {
        const QUrl page(*written, QUrl::StrictMode);
        if (page.isValid() && page.scheme() == QLatin1String("https") &&
            page.host().compare(context.endpoints.releaseNotesHost, Qt::CaseInsensitive) == 0 &&
            page.userInfo().isEmpty()) {
            notesUrl = *written;
        }
    }
    UpdateInfo info;
    info.version = *versionText;
    info.tag = *tag;
    info.build = build;
    info.notesUrl = notesUrl;
    info.delivery = UpdateDelivery::desktopSelfUpdate;
    info.notes = notes;
    info.assetUrl = assetUrl;
    info.sha256 = *sha256;
    info.size = *size;
    info.assetFileName = fileName;
    return info;
}

} // namespace

std::optional<QByteArray> decodeBase64Strict(const QString& text)
{
    ensureSodium();
    // Characters outside Latin-1 may be dropped or replaced by a question mark. The size
    // comparison catches the first, and the decoder the second, as a question mark is not in the
    // Base64 alphabet.
    const QByteArray encoded = text.toLatin1();
    if (encoded.size() != text.size() || encoded.size() % 4 != 0) {
        return std::nullopt;
    }
    // Four characters give at most three bytes, so this is the upper bound. A 64-byte signature is
    // 88 characters long, reserves 66 bytes and is truncated to 64 once the padding is accounted
    // for.
    QByteArray decoded(encoded.size() / 4 * 3, Qt::Uninitialized);
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium can succeed after decoding only the front of the text and
    // report where it stopped, so end must be compared with the real end.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), static_cast<size_t>(decoded.size()),
                          encoded.constData(), static_cast<size_t>(encoded.size()), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != encoded.constData() + encoded.size()) {
        return std::nullopt;
    }
    decoded.truncate(static_cast<qsizetype>(length));
    return decoded;
}

bool verifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    ensureSodium();
    // libsodium reads a fixed number of bytes from both raw pointers, so a shorter array would be
    // read past its end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

ManifestVerification verifyUpdateEnvelope(const std::variant<QByteArray, OrderedJson>& envelope,
                                          const UpdateVerificationContext& context)
{
    // Declared outside the try block because the FormatError handler reads it: a format error
    // before the signature passed means a malformed envelope, one after it a malformed payload.
    bool signatureValid = false;
    UpdateCheckRecord record;
    record.assetKey = context.assetKey;
    const auto rejected = [&record](QString reason) {
        record.rejectReason = reason;
        return ManifestVerification{std::nullopt, std::move(reason), std::nullopt, record};
    };
    try {
        OrderedJson parsed = std::holds_alternative<OrderedJson>(envelope)
                                 ? std::get<OrderedJson>(envelope)
                                 : parseJsonOrFormatError(std::get<QByteArray>(envelope).toStdString());
        if (!parsed.is_object()) {
            reject("malformed_envelope");
        }
        const std::optional<QString> payloadText = textOf(member(parsed, "payload"));
        const std::optional<QString> signatureText = textOf(member(parsed, "signature"));
        if (!payloadText || !signatureText) {
            reject("malformed_envelope");
        }
        const std::optional<QByteArray> payload = decodeBase64Strict(*payloadText);
        const std::optional<QByteArray> signature = decodeBase64Strict(*signatureText);
        const std::optional<QByteArray> key = decodeBase64Strict(context.endpoints.updateSigningKey);
        // An undecodable signing key also ends as "malformed_envelope", as does one of the wrong
        // length below, so that word can point at the configured key as well as at the manifest.
        if (!payload || !signature || !key) {
            throw FormatError{};
        }
        if (signature->size() != crypto_sign_BYTES || key->size() != crypto_sign_PUBLICKEYBYTES) {
            reject("malformed_envelope");
        }
        signatureValid = verifyEd25519(*payload, *signature, *key);
        record.signatureValid = signatureValid;
        if (!signatureValid) {
            reject("invalid_signature");
        }
        ManifestVerification result;
        // These are the very bytes the signature covers, so no unsigned field reaches
        // verifyPayload. The record goes in by reference and keeps the version and tag even when
        // this call throws.
        result.update = verifyPayload(parseJsonOrFormatError(payload->toStdString()), context, record);
        result.record = record;
        // Only the two signed texts are kept, unchanged, and other envelope members are dropped.
        // The result can go through this same function again when it is read back from the store.
        OrderedJson kept = OrderedJson::object();
        kept["payload"] = jsonString(*payloadText);
        kept["signature"] = jsonString(*signatureText);
        result.envelope = std::move(kept);
        return result;
    } catch (const Rejected& rejection) {
        return rejected(rejection.reason);
    } catch (const FormatError&) {
        return rejected(signatureValid ? QStringLiteral("malformed_payload") : QStringLiteral("malformed_envelope"));
    }
}

} // namespace tarlo
