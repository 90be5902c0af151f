#pragma once

namespace quorrin {

// Hands the memory the allocator holds free back to the system, as a crowd
// of connections goes: the allocator would otherwise keep it for the next.
void giveMemoryBack();

}  // namespace quorrin
