// Manifest verification: nothing is read before the signature over the
// payload bytes checks out, then every field is checked; each rejection
// has its reason word.

#include "features/settings/data/update_manifest_verifier.h"
#include "support/update_signing.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::UpdateSigningKeys;

// 4 + 60 = 64 characters, the length of a SHA-256 in hex. It contains letters, so changing its
// case gives a different string, and cutting it to 63 characters breaks only the length.
const QString kDigest = QStringLiteral("ab12") + QString(60, QLatin1Char('c'));

// The running app is 1.4.0 build 40 on stable, so the payload's 1.5.0 build 50 counts as newer.
// Tests that need another situation change fields of the returned value, which leaves the other
// tests alone.
UpdateVerificationContext contextFor(UpdateSource source = UpdateSource::quillmarsh)
{
    UpdateVerificationContext context;
    context.channel = QStringLiteral("stable");
    context.source = source;
    // The port is part of the prefix. An address on the same host without :8443 means port 443 and
    // lies outside it.
    context.endpoints.updateHostPrefix = QStringLiteral("https://updates.example:8443/tarlo/");
    context.endpoints.releaseDownloadPrefix = QStringLiteral("https://code.example/Quillmarsh/Tarlo/releases/download/");
    context.endpoints.latestManifestUrl =
        QStringLiteral("https://code.example/Quillmarsh/Tarlo/releases/latest/download/manifest.json");
    context.endpoints.releaseAssetHosts = {QStringLiteral("assets.example")};
    context.endpoints.releaseNotesHost = QStringLiteral("maker.example");
    context.endpoints.defaultReleasePageUrl = QStringLiteral("https://maker.example/download");
    // Has to be the public half of the keys that envelope() signs with; with another key every
    // field test would end at invalid_signature.
    context.endpoints.updateSigningKey = UpdateSigningKeys::forRun().publicKeyBase64();
    context.appVersion = QStringLiteral("1.4.0");
    context.appBuild = QStringLiteral("40");
    // Selects the entry under "assets" that is checked. A manifest without this key is refused as
    // missing_asset, whatever else it offers.
    context.assetKey = QStringLiteral("linuxPortable");
    return context;
}

// A payload that verifies for contextFor(); `edit` changes it first.
OrderedJson goodPayload()
{
    // Parsed anew on each call, so an edit made for one case cannot reach the next. The raw string
    // is interrupted once to splice in the digest.
    return OrderedJson::parse(R"({
        "schema": 1, "channel": "stable", "version": "1.5.0", "build": 50, "tag": "v1.5.0",
        "notes": "**Faster** start", "notes_url": "https://maker.example/releases/1.5.0",
        "assets": {"linuxPortable": {"url": "https://updates.example:8443/tarlo/1.5.0/tarlo-linux.tar.gz",
                                       "sha256": ")" + kDigest.toStdString() + R"(", "size": 1234}}})");
}

// The signature covers bytes, not a JSON value. Edits therefore have to be finished before this
// call, and its result is what gets signed.
QByteArray textOf(const OrderedJson& json)
{
    return QByteArray::fromStdString(dumpOrderedJsonUtf8(json));
}

// Signs whatever it is given. An edited payload still carries a valid signature, so the reason
// that comes back is from the payload checks and not from the signature check.
ManifestVerification verifyPayload(const QByteArray& payload, UpdateVerificationContext context = contextFor())
{
    return verifyUpdateEnvelope(UpdateSigningKeys::forRun().envelope(payload), context);
}

TEST(UpdateManifestVerifier, AcceptsASignedManifestAndKeepsFieldsAsWritten)
{
    OrderedJson payload = goodPayload();
    // Upper-case hex is accepted and comes back unchanged. Code that compares it with a computed
    // digest cannot count on lower case.
    payload["assets"]["linuxPortable"]["sha256"] = jsonString(kDigest.toUpper());
    const ManifestVerification result = verifyPayload(textOf(payload));
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(result.update) << result.rejectReason.toStdString();
    EXPECT_EQ(result.update->tag, QStringLiteral("v1.5.0"));
    EXPECT_EQ(result.update->build, std::optional<qint64>(50));
    EXPECT_EQ(result.update->sha256, kDigest.toUpper());
    EXPECT_EQ(result.update->size, 1234);
    // The name is the last path segment of the asset address.
    EXPECT_EQ(result.update->assetFileName, QStringLiteral("tarlo-linux.tar.gz"));
    EXPECT_EQ(result.update->notesUrl, QStringLiteral("https://maker.example/releases/1.5.0"));
    EXPECT_EQ(result.update->notes, std::optional<QString>(QStringLiteral("**Faster** start")));
    // Version and build joined by a plus sign: 1.5.0 and 50 give 1.5.0+50.
    EXPECT_EQ(result.update->noticeKey(), QStringLiteral("1.5.0+50"));
    ASSERT_TRUE(result.envelope);
    EXPECT_EQ(result.envelope->size(), 2u);
}

// One way to spoil a good payload and the exact reason word it must give. An edit should break a
// single rule: the verifier reports one reason, so a second fault in the same row would go
// untested.
struct RejectCase {
    const char* name;
    std::function<void(OrderedJson&)> edit;
    const char* reason;
};

TEST(UpdateManifestVerifier, RejectsEachBadFieldWithItsReason)
{
    // The schema must be the integer 1, so 1.0 and the text "1" fail as 2 does. On stable the
    // build does not count towards being newer: 1.4.0 build 99 against the running 1.4.0 build 40
    // is refused. Wrong types get the reason of their own field, for instance a numeric version is
    // invalid_version and a size given as text is invalid_asset_size.
    const std::vector<RejectCase> cases = {
        {"not an object", [](OrderedJson& p) { p = OrderedJson::array(); }, "malformed_payload"},
        {"schema 2", [](OrderedJson& p) { p["schema"] = 2; }, "unsupported_schema"},
        {"schema 1.0", [](OrderedJson& p) { p["schema"] = 1.0; }, "unsupported_schema"},
        {"schema text", [](OrderedJson& p) { p["schema"] = "1"; }, "unsupported_schema"},
        {"other channel", [](OrderedJson& p) { p["channel"] = "dev"; }, "wrong_channel"},
        {"bad version", [](OrderedJson& p) { p["version"] = "1.5"; }, "invalid_version"},
        {"version a number", [](OrderedJson& p) { p["version"] = 2; }, "invalid_version"},
        {"older", [](OrderedJson& p) { p["version"] = "1.3.9"; }, "version_not_newer"},
        {"same, larger build on stable", [](OrderedJson& p) { p["version"] = "1.4.0"; p["build"] = 99; },
         "version_not_newer"},
        {"build -1", [](OrderedJson& p) { p["build"] = -1; }, "malformed_payload"},
        {"build 5.5", [](OrderedJson& p) { p["build"] = 5.5; }, "malformed_payload"},
        {"empty tag", [](OrderedJson& p) { p["tag"] = ""; }, "malformed_payload"},
        {"notes a number", [](OrderedJson& p) { p["notes"] = 3; }, "malformed_payload"},
        {"no assets", [](OrderedJson& p) { p.erase("assets"); }, "missing_asset"},
        {"other key only", [](OrderedJson& p) { p["assets"] = OrderedJson::parse(R"({"linuxDeb-amd64": {}})"); },
         "missing_asset"},
        {"url a number", [](OrderedJson& p) { p["assets"]["linuxPortable"]["url"] = 1; }, "invalid_asset_url"},
        {"url with query",
         [](OrderedJson& p) {
             // Host, port, path and file name are all acceptable here; the query alone makes the
             // address invalid.
             p["assets"]["linuxPortable"]["url"] = "https://updates.example:8443/tarlo/1.5.0/tarlo.tar.gz?x=1";
         },
         "invalid_asset_url"},
        {"url %2e%2e",
         [](OrderedJson& p) {
             // The text starts with the allowed prefix, but %2e%2e decodes to "..", which would
             // lead from /tarlo/ to /evil/. A plain starts-with comparison would let it through.
             p["assets"]["linuxPortable"]["url"] = "https://updates.example:8443/tarlo/%2e%2e/evil/tarlo.tar.gz";
         },
         "invalid_asset_url"},
        {"file name starting with a dot",
         [](OrderedJson& p) { p["assets"]["linuxPortable"]["url"] = "https://updates.example:8443/tarlo/.tarlo"; },
         "invalid_asset_url"},
        {"file name with a blank",
         [](OrderedJson& p) { p["assets"]["linuxPortable"]["url"] = "https://updates.example:8443/tarlo/a%20b.tgz"; },
         "invalid_asset_url"},
        {"default port instead of the prefix's",
         [](OrderedJson& p) { p["assets"]["linuxPortable"]["url"] = "https://updates.example/tarlo/t.tgz"; },
         "invalid_asset_url"},
        {"http", [](OrderedJson& p) { p["assets"]["linuxPortable"]["url"] = "http://updates.example:8443/tarlo/t.tgz"; },
         "invalid_asset_url"},
        {"63 digits", [](OrderedJson& p) { p["assets"]["linuxPortable"]["sha256"] = kDigest.left(63).toStdString(); },
         "invalid_asset_sha256"},
        {"non-hex digit",
         [](OrderedJson& p) { p["assets"]["linuxPortable"]["sha256"] = "g" + kDigest.mid(1).toStdString(); },
         "invalid_asset_sha256"},
        {"size 0", [](OrderedJson& p) { p["assets"]["linuxPortable"]["size"] = 0; }, "invalid_asset_size"},
        {"size 10.5", [](OrderedJson& p) { p["assets"]["linuxPortable"]["size"] = 10.5; }, "invalid_asset_size"},
        {"size as text", [](OrderedJson& p) { p["assets"]["linuxPortable"]["size"] = "1234"; }, "invalid_asset_size"},
    };
    for (const RejectCase& c : cases) {
        OrderedJson payload = goodPayload();
        // Runs before the payload is turned into text and signed, so the signature matches the
        // spoiled payload.
        c.edit(payload);
        const ManifestVerification result = verifyPayload(textOf(payload));
        EXPECT_FALSE(result.update) << c.name;
        EXPECT_EQ(result.rejectReason, QString::fromLatin1(c.reason)) << c.name;
        // The signature was valid in these cases, yet no envelope comes back. A caller that stores
        // what it receives has nothing to store after a rejection.
        EXPECT_FALSE(result.envelope) << c.name;
    }
}

// These cases build the envelope by hand, since verifyPayload() can only produce well-formed ones.
// The expected reasons show the order: first the shape of the envelope and its Base64, then the
// signature, and only then the payload as JSON.
TEST(UpdateManifestVerifier, EnvelopeFaultsAreCaughtBeforeThePayloadIsRead)
{
    const UpdateSigningKeys& keys = UpdateSigningKeys::forRun();
    const QByteArray payload = textOf(goodPayload());
    const QByteArray b64 = payload.toBase64();
    const QByteArray sig = keys.sign(payload).toBase64();
    // The replacement has the same length and leaves valid JSON with a newer version, so nothing
    // but the signature, made over the unchanged bytes, can reveal it.
    QByteArray tampered = payload;
    tampered.replace("1.5.0", "9.5.0");
    QByteArray unpadded = b64;
    // The payload's length must not be a multiple of three. Otherwise its Base64 has no "=" to
    // remove, and the case would hold a perfectly good envelope.
    while (unpadded.endsWith('=')) {
        unpadded.chop(1);
    }
    // The hex escape ends at the "n", which is no hex digit, so the first byte is 0x01 and the
    // text follows it.
    const QByteArray notJson = "\x01not json";
    struct EnvelopeCase {
        const char* name;
        QByteArray envelope;
        const char* reason;
    };
    // Base64 has to be strict: Qt's decoder by default skips characters it does not know, and
    // would read the signature with a blank like the good one. A signature has 64 bytes, so the
    // one cut to 63 is refused for its length and does not get as far as invalid_signature. The
    // last two rows are signed correctly, which is why they reach the payload and fail there.
    const std::vector<EnvelopeCase> cases = {
        {"not JSON", "{", "malformed_envelope"},
        {"a list", "[]", "malformed_envelope"},
        {"payload a number", R"({"payload":1,"signature":")" + sig + R"("})", "malformed_envelope"},
        {"no signature", R"({"payload":")" + b64 + R"("})", "malformed_envelope"},
        {"signature not Base64", R"({"payload":")" + b64 + R"(","signature":"@@@@"})", "malformed_envelope"},
        {"signature with a blank", R"({"payload":")" + b64 + R"(","signature":" )" + sig + R"("})",
         "malformed_envelope"},
        {"payload without padding", R"({"payload":")" + unpadded + R"(","signature":")" + sig + R"("})",
         "malformed_envelope"},
        {"short signature", R"({"payload":")" + b64 + R"(","signature":")" + keys.sign(payload).left(63).toBase64() +
                                R"("})",
         "malformed_envelope"},
        {"changed payload", R"({"payload":")" + tampered.toBase64() + R"(","signature":")" + sig + R"("})",
         "invalid_signature"},
        {"signed bytes that are not JSON", keys.envelope(notJson), "malformed_payload"},
        {"signed bytes that are not UTF-8", keys.envelope("{\"tag\":\"\xff\xfe\"}"), "malformed_payload"},
    };
    for (const EnvelopeCase& c : cases) {
        const ManifestVerification result = verifyUpdateEnvelope(c.envelope, contextFor());
        EXPECT_FALSE(result.update) << c.name;
        EXPECT_EQ(result.rejectReason, QString::fromLatin1(c.reason)) << c.name;
    }

    // The opposite fault: the envelope is good, but the context expects the key of somebody else.
    UpdateVerificationContext otherKey = contextFor();
    UpdateSigningKeys stranger;
    // libsodium writes both keys into memory the caller provides, so the arrays need their full
    // size before the call.
    stranger.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    stranger.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(stranger.publicKey.data()),
                        reinterpret_cast<unsigned char*>(stranger.secretKey.data()));
    otherKey.endpoints.updateSigningKey = stranger.publicKeyBase64();
    EXPECT_EQ(verifyUpdateEnvelope(keys.envelope(payload), otherKey).rejectReason, QStringLiteral("invalid_signature"));
    // The same envelope as in the check above now gives malformed_envelope: with the key cleared
    // there is nothing to verify against, and that is not reported as a wrong signature.
    otherKey.endpoints.updateSigningKey.clear();
    EXPECT_EQ(verifyUpdateEnvelope(keys.envelope(payload), otherKey).rejectReason,
              QStringLiteral("malformed_envelope"));
}

// The record of a verification holds what was read before it ended, and
// writes the keys the check's records use.
TEST(UpdateManifestVerifier, TheRecordKeepsWhatTheCheckSaw)
{
    const UpdateSigningKeys& keys = UpdateSigningKeys::forRun();
    // Both version and tag are older, but only the version may show up in the record.
    OrderedJson old = goodPayload();
    old["version"] = "1.3.0";
    old["tag"] = "v1.3.0";
    // An empty optional means the check ended before that value was known. signatureValid thus has
    // three states: true, false, and not reached.
    struct Case {
        const char* name;
        QByteArray envelope;
        std::optional<bool> signatureValid;
        std::optional<QString> payloadVersion;
        std::optional<QString> rejectReason;
        std::optional<QString> tag;
    };
    // The signature in the last row is well formed but made over other bytes. That gives false
    // instead of an empty value, and the payload's version stays unread.
    const Case cases[] = {
        {"verified", keys.envelope(textOf(goodPayload())), true, QStringLiteral("1.5.0"), std::nullopt,
         QStringLiteral("v1.5.0")},
        // Refused at the version: the tag comes later and is not read.
        {"not newer", keys.envelope(textOf(old)), true, QStringLiteral("1.3.0"), QStringLiteral("version_not_newer"),
         std::nullopt},
        {"ends before the signature", "[]", std::nullopt, std::nullopt, QStringLiteral("malformed_envelope"),
         std::nullopt},
        {"bad signature",
         R"({"payload":")" + textOf(goodPayload()).toBase64() + R"(","signature":")" +
             keys.sign("other").toBase64() + R"("})",
         false, std::nullopt, QStringLiteral("invalid_signature"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is filled for accepted and rejected envelopes alike.
        const UpdateCheckRecord record = verifyUpdateEnvelope(c.envelope, contextFor()).record;
        EXPECT_EQ(record.signatureValid, c.signatureValid);
        EXPECT_EQ(record.payloadVersion, c.payloadVersion);
        EXPECT_EQ(record.rejectReason, c.rejectReason);
        EXPECT_EQ(record.tag, c.tag);
        // The asset key comes from the context and not from the manifest, so it is there even for
        // the envelope "[]".
        EXPECT_EQ(record.assetKey, std::optional<QString>(QStringLiteral("linuxPortable")));
    }

    // Filled by hand to pin down the written form. Optional fields that are not set are left out
    // altogether instead of being written as null.
    UpdateCheckRecord record;
    record.url = QStringLiteral("https://updates.example/tarlo/channels/stable/manifest.json");
    // 89 milliseconds must be written with three digits, as .089, and UTC as a trailing Z.
    record.timestamp = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    record.fromCache = true;
    EXPECT_EQ(dumpOrderedJson(record.toJson()),
              QStringLiteral(R"({"url":"https://updates.example/tarlo/channels/stable/manifest.json",)"
                             R"("timestamp":"2026-03-04T05:06:07.089Z","fromCache":true})"));
    record.signatureValid = true;
    record.payloadVersion = QStringLiteral("1.5.0");
    record.assetKey = QStringLiteral("linuxDeb-amd64");
    record.rejectReason = QStringLiteral("missing_asset");
    record.tag = QStringLiteral("v1.5.0");
    // False is written too, unlike an unset optional.
    record.fromCache = false;
    const OrderedJson json = record.toJson();
    QStringList keysInOrder;
    // Walks the object because the order of the keys is being checked, not only their presence.
    for (auto it = json.begin(); it != json.end(); ++it) {
        keysInOrder << QString::fromStdString(it.key());
    }
    EXPECT_EQ(keysInOrder.join(QLatin1Char(',')).toStdString(),
              "url,timestamp,signatureValid,payloadVersion,assetKey,rejectReason,tag,fromCache");
    EXPECT_EQ(json["signatureValid"], true);
    EXPECT_EQ(json["assetKey"], "linuxDeb-amd64");
    EXPECT_EQ(json["fromCache"], false);
}

TEST(UpdateManifestVerifier, GithubTagsAndRebuiltAssetAddresses)
{
    // With this source the asset address in the manifest supplies only the file name; the rest is
    // the download prefix and the tag.
    const UpdateVerificationContext github = contextFor(UpdateSource::github);
    // A file named on the maker's host is taken from the tag's release.
    const ManifestVerification rebuilt = verifyPayload(textOf(goodPayload()), github);
    // The payload names /tarlo/1.5.0/tarlo-linux.tar.gz on the update host. The result is the
    // prefix, then v1.5.0, then tarlo-linux.tar.gz.
    ASSERT_TRUE(rebuilt.update) << rebuilt.rejectReason.toStdString();
    EXPECT_EQ(rebuilt.update->assetUrl,
              QStringLiteral("https://code.example/Quillmarsh/Tarlo/releases/download/v1.5.0/tarlo-linux.tar.gz"));
    // The tag becomes part of the rebuilt address, so it must be exactly "v" plus the payload's
    // version, here still 1.5.0. v1.5.1 is well formed and fails only because it names another
    // release.
    for (const char* tag : {"1.5.0", "v1.5", "v1.5.0-rc1", "v1.5.1"}) {
        OrderedJson payload = goodPayload();
        payload["tag"] = tag;
        EXPECT_EQ(verifyPayload(textOf(payload), github).rejectReason, QStringLiteral("malformed_payload")) << tag;
    }
    OrderedJson elsewhere = goodPayload();
    // This host is listed in releaseAssetHosts, but being on that list does not make it acceptable
    // as the asset address inside a manifest.
    elsewhere["assets"]["linuxPortable"]["url"] = "https://assets.example/tarlo-linux.tar.gz";
    EXPECT_EQ(verifyPayload(textOf(elsewhere), github).rejectReason, QStringLiteral("invalid_asset_url"));
}

TEST(UpdateManifestVerifier, ReleasePageBuildAndPrereleaseRules)
{
    // A release page that is on another host, not HTTPS, or carries user info does not cost the
    // update: the default page takes its place.
    for (const char* notesUrl : {"https://other.example/r", "http://maker.example/r", "https://me@maker.example/r"}) {
        OrderedJson payload = goodPayload();
        payload["notes_url"] = notesUrl;
        const ManifestVerification result = verifyPayload(textOf(payload));
        ASSERT_TRUE(result.update) << notesUrl;
        EXPECT_EQ(result.update->notesUrl, QStringLiteral("https://maker.example/download")) << notesUrl;
    }
    OrderedJson nullBuild = goodPayload();
    // Null is treated as absent. The notice key then uses build 0, and the notes stay empty.
    nullBuild["build"] = nullptr;
    nullBuild["notes"] = nullptr;
    const ManifestVerification accepted = verifyPayload(textOf(nullBuild));
    ASSERT_TRUE(accepted.update);
    EXPECT_EQ(accepted.update->noticeKey(), QStringLiteral("1.5.0+0"));
    EXPECT_FALSE(accepted.update->notes);

    // On dev, the same version with a larger build is newer; a smaller is not.
    UpdateVerificationContext dev = contextFor();
    dev.channel = QStringLiteral("dev");
    // The running build is 40, so 41 is the first one that counts. The same build must not be
    // offered again.
    for (const auto& [build, newer] : std::vector<std::pair<int, bool>>{{41, true}, {40, false}, {39, false}}) {
        OrderedJson payload = goodPayload();
        // Has to match the context's channel, or the two refused builds would fail as
        // wrong_channel and prove nothing about builds.
        payload["channel"] = "dev";
        payload["version"] = "1.4.0";
        payload["build"] = build;
        EXPECT_EQ(verifyPayload(textOf(payload), dev).update.has_value(), newer) << build;
    }
    UpdateVerificationContext noRunningVersion = contextFor();
    // A running version that cannot be parsed cannot be compared, so even a good manifest is
    // refused, with the same word as for a bad version in the manifest.
    noRunningVersion.appVersion = QStringLiteral("dev-build");
    EXPECT_EQ(verifyPayload(textOf(goodPayload()), noRunningVersion).rejectReason, QStringLiteral("invalid_version"));
    UpdateVerificationContext deb = contextFor();
    // The manifest is fine but has no entry for this key.
    deb.assetKey = QStringLiteral("linuxDeb-unknown");
    EXPECT_EQ(verifyPayload(textOf(goodPayload()), deb).rejectReason, QStringLiteral("missing_asset"));
}

} // namespace
} // namespace tarlo
