#pragma once

// The Subsonic failures live in the foundation so that the database's
// validated writes can fail the way an incomplete answer does.
#include "common/subsonic_exception.h"
