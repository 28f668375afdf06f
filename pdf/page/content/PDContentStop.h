// Ending content runs early: a thread that renders pages for someone who may stop wanting
// them (a viewer's worker) names a flag here; once another thread sets it, every content
// run on the worker thread ends at its next operator, keeping what was drawn so far.
#pragma once

#include <atomic>

namespace vellumo {

// Stop: the flag for the calling thread's runs; nullptr (the default) means never stop.
void kvSetContentStopFlag(const std::atomic<bool>* Stop);

}  // namespace vellumo
