#pragma once

#include "common/ordered_json.h"
#include "features/integrations/domain/update_endpoints.h"
#include "features/settings/domain/update_check_record.h"
#include "features/settings/domain/update_info.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace tarlo {

// What the verifier needs to know of the running program.
struct UpdateVerificationContext {
    QString channel;
    UpdateSource source = UpdateSource::quillmarsh;
    UpdateEndpoints endpoints;
    QString appVersion;
    QString appBuild;
    // The manifest's asset key for this machine's install mode.
    QString assetKey;
};

// The outcome of one verification: the offer, or the reason word it was
// rejected for ("invalid_signature", "missing_asset", ...).
struct ManifestVerification {
    std::optional<UpdateInfo> update;
    QString rejectReason;
    // The envelope as received ("payload" and "signature"), when it verified.
    std::optional<OrderedJson> envelope;
    // How far it got: the signature test, the payload's version and tag as
    // far as they were read, the asset key and the reason.
    UpdateCheckRecord record;
};

// RFC 4648 Base64 with padding and nothing else: no blanks, no missing
// padding, no bits left over. None when the text is not that.
std::optional<QByteArray> decodeBase64Strict(const QString& text);

// Ed25519 (RFC 8032) over the exact payload bytes.
bool verifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

// Trusts nothing of the payload before its signature verified; then checks
// every field. The envelope is a JSON text or an already parsed value.
ManifestVerification verifyUpdateEnvelope(const std::variant<QByteArray, OrderedJson>& envelope,
                                          const UpdateVerificationContext& context);

} // namespace tarlo
