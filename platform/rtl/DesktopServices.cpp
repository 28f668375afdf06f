/*
 * Holds the one installed services pointer in an atomic, so threads can read it while another
 * replaces it.
 */
#include "platform/rtl/DesktopServices.h"

#include <atomic>

namespace vellumo {

namespace {
std::atomic<TDesktopServices*> gServices{nullptr};
}

TDesktopServices* GetDesktopServices() { return gServices.load(); }
void SetDesktopServices(TDesktopServices* Services) { gServices.store(Services); }

}  // namespace vellumo
