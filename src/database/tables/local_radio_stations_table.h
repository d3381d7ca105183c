/*
 * Declares the station row; its text id has no default, so the writer must bring one, such as the
 * value newLocalId returns, before inserting.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Radio stations the user added on this device.
#define TARLO_LOCAL_RADIO_STATIONS_COLUMNS(X) \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                   \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)               \
    X(streamUrl, "stream_url", Text, NotNull, Req, nullptr, nullptr)    \
    X(homePageUrl, "home_page_url", Text, Null, Opt, nullptr, nullptr)

TARLO_DECLARE_TABLE(LocalRadioStations, TARLO_LOCAL_RADIO_STATIONS_COLUMNS, WithRowid)

} // namespace tarlo
