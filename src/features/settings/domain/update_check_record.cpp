/*
 * Writes an update check's record as a JSON object; the order of the assignments is the order of
 * the members.
 */
#include "features/settings/domain/update_check_record.h"

namespace tarlo {

OrderedJson UpdateCheckRecord::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["url"] = jsonString(url);
    json["timestamp"] = jsonString(timestamp.toUTC().toString(Qt::ISODateWithMs));
    // Presence is tested, not the verdict, so a failed signature is still written as false.
    if (signatureValid) {
        json["signatureValid"] = *signatureValid;
    }
    // Skips absent texts altogether rather than writing null.
    const auto text = [&json](const char* key, const std::optional<QString>& value) {
        if (value) {
            json[key] = jsonString(*value);
        }
    };
    text("payloadVersion", payloadVersion);
    text("assetKey", assetKey);
    text("rejectReason", rejectReason);
    text("tag", tag);
    json["fromCache"] = fromCache;
    return json;
}

} // namespace tarlo
