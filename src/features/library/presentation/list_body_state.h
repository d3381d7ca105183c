#pragma once

#include <QObject>

namespace tarlo {

namespace list_body_enums {
Q_NAMESPACE
// The body of a screen's list (a chart, a weekly playlist's songs, a
// showcase page's rows, the review list, the match flow's rows): being
// read, failed, nothing in it, shown. A list that cannot fail never says
// error.
enum class ListBodyState { loading, error, empty, list };
Q_ENUM_NS(ListBodyState)
} // namespace list_body_enums
using list_body_enums::ListBodyState;

} // namespace tarlo
