#pragma once

#include <QStringList>

#include <optional>

namespace tarlo {

// What the Home & Library page asks of the home screen's sections: the
// saved order and hidden set turned into the lists the home screen shows.
// The home feature answers it, so settings needs nothing of home.
class HomeSectionRules {
public:
    virtual ~HomeSectionRules() = default;
    virtual QStringList normalizeOrder(const std::optional<QStringList>& savedOrder) const = 0;
    virtual QStringList normalizeHidden(const std::optional<QStringList>& savedHidden,
                                        const std::optional<QStringList>& savedOrder) const = 0;
};

} // namespace tarlo
