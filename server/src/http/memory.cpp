#include "memory.h"

#ifdef QUORRIN_JEMALLOC
#include <jemalloc/jemalloc.h>

#include <string>
#else
#include <malloc.h>
#endif

#ifdef QUORRIN_JEMALLOC
// jemalloc reads this as it starts. A background thread hands pages freed by
// a crowd of connections back within about a second, also while the service
// is idle; 4 arenas, where the default would be 4 a core, each with pages
// pinned by a few small objects; each thread caches only small blocks, and
// at most 20 of a size, since a cached block pins its page as a live one
// does (server/bench/README.md, "Memory"); address space no longer used is
// unmapped rather than kept for later.
const char* malloc_conf =
    "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:4,tcache_max:4096,"
    "tcache_nslots_small_max:20,retain:false";
#endif

namespace quorrin {

void giveMemoryBack()
{
#ifdef QUORRIN_JEMALLOC
    // Every arena's unused pages at once, without waiting for their decay.
    static const std::string purgeAll = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
    ::mallctl(purgeAll.c_str(), nullptr, nullptr, nullptr, 0);
#else
    ::malloc_trim(0);
#endif
}

}  // namespace quorrin
