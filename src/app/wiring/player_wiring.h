#pragma once

#include "features/player/presentation/collection_playback_graph.h"
