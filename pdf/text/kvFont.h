// TkvFont lives with the document structure (form fields carry one); this
// header stays for the font layer's includes.
#pragma once

#include "pdf/core/document/kvFont.h"
