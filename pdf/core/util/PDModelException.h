// Failures of the document model: passwords, pages, annotations and actions.
#pragma once

#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

VELLUMO_PDF_EXCEPTION(ExPasswordRequired, "Encrypted PDF: Password required for loading")
VELLUMO_PDF_EXCEPTION(ExBadPage, "Bad Page object")
VELLUMO_PDF_EXCEPTION(ExBadAnnotation, "Bad Annotation object")
VELLUMO_PDF_EXCEPTION(ExBadAction, "Bad Action object")

}  // namespace vellumo
