#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The one lease (id 1) of the annotation delivery run; written by SQL only.
#define TARLO_ANNOTATION_DISPATCH_LEASE_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Req, nullptr, nullptr)                  \
    X(ownerToken, "owner_token", Text, NotNull, Req, nullptr, nullptr)    \
    X(expiresAt, "expires_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE_WITHOUT_COMPANION(AnnotationDispatchLease, TARLO_ANNOTATION_DISPATCH_LEASE_COLUMNS)

} // namespace tarlo
