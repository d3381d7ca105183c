#pragma once

namespace tarlo {

class AppGraph;
class ArtistPlaybackResolver;

// artistPlaybackResolverProvider: a resolver over the graph's services, each
// read when called. The graph must outlive it.
ArtistPlaybackResolver artistPlaybackResolverOf(AppGraph& graph);

} // namespace tarlo
