#pragma once

#include <QObject>

namespace tarlo {

namespace home_list_enums {
Q_NAMESPACE
// The body of a home list (a chart, a weekly playlist's songs, a showcase
// page's rows): being read, failed, nothing in it, shown. A list that
// cannot fail never says error.
enum class HomeListState { loading, error, empty, list };
Q_ENUM_NS(HomeListState)
} // namespace home_list_enums
using home_list_enums::HomeListState;

} // namespace tarlo
