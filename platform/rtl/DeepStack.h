// Work whose recursion follows the shape of a document (the save writes the
// objects an object refers to before the object itself, so a chain of
// thousands of objects linked one to the next recurses as deep as the chain)
// runs on a thread of its own with a large stack. The stack is reserved
// address space: only the pages the recursion touches take memory.
#pragma once

#include <cstddef>
#include <functional>

namespace vellumo {

// The stack size kvRunOnDeepStack gives: 512 MiB.
inline constexpr size_t kvDeepStackSize = size_t{512} << 20;

// Runs Work to its end on a thread with a stack of StackSize bytes and waits
// for it; an exception Work raises is raised again in the caller. The thread
// is made on the caller's first call and serves all its later calls (the
// StackSize of the first call counts). When no thread can be made, Work runs
// on the caller's own stack.
void kvRunOnDeepStack(const std::function<void()>& Work, size_t StackSize = kvDeepStackSize);

// Whether the calling code runs inside kvRunOnDeepStack.
bool kvOnDeepStack();

}  // namespace vellumo
