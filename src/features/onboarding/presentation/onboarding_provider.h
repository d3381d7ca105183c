#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class TarloDatabase;

// The record that the onboarding was done: complete() writes version 1.
struct OnboardingCompletionService {
    std::function<QCoro::Task<void>()> complete;
};

// Binds complete() to the settings row of the database.
OnboardingCompletionService onboardingCompletionServiceFor(TarloDatabase& database);

} // namespace tarlo
