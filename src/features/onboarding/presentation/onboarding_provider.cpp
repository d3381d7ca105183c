/*
 * Packages the settings write that marks onboarding done as a callback that can be stored and run
 * later; the callback holds only the database's address, so the database must outlive it.
 */
#include "features/onboarding/presentation/onboarding_provider.h"

#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"

namespace tarlo {

namespace {

QCoro::Task<void> completeOnboarding(TarloDatabase* database)
{
    co_await database->appSettingsDao().setOnboardingVersion();
}

} // namespace

OnboardingCompletionService onboardingCompletionServiceFor(TarloDatabase& database)
{
    TarloDatabase* db = &database;
    // A plain lambda calling a free coroutine: the pointer is copied into the coroutine's own
    // frame, so a running write does not need the lambda.
    return OnboardingCompletionService{[db] { return completeOnboarding(db); }};
}

} // namespace tarlo
