#include "pdf/core/streams/BaseStream.h"

// TkvBaseStream is an interface with inline defaults only; this unit keeps the
// one-unit-per-file layout of the streams folder.
