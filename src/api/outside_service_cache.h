#pragma once

#include "common/ordered_json.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tarlo {

struct IntegrationCacheHit {
    OrderedJson value;
    bool operator==(const IntegrationCacheHit&) const = default;
};

// What the outside-service clients need of the integration JSON cache (which
// lives a layer above them): answers by namespace and key with a lifetime.
// Neither operation fails its caller.
class OutsideServiceCache {
public:
    virtual ~OutsideServiceCache() = default;
    virtual std::optional<IntegrationCacheHit> read(const QString& nameSpace, const QString& key) = 0;
    virtual void write(const QString& nameSpace, const QString& key, const OrderedJson& value,
                       std::chrono::milliseconds lifetime) = 0;
};

} // namespace tarlo
