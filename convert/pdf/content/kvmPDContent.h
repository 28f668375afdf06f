// The framework's content-stream interpreter, graphics state and model, resources,
// XObjects, patterns and font objects are the PDF kit's (pdf/page/, pdf/text/): these are
// their names in the framework's namespace. A page is shown through any output device with
// TkvPDFDocumentHandler::DisplayPage (the kit's page display).
#pragma once

#include "pdf/core/document/PDResource.h"
#include "pdf/page/content/PDContentStream.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/device/PDPattern.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDFunction.h"
#include "pdf/page/graphics/PDGState.h"
#include "pdf/page/graphics/PDImageColorMap.h"
#include "pdf/page/graphics/PDMatrix.h"
#include "pdf/page/graphics/PDPath.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDCIDFont.h"
#include "pdf/text/PDCMapParser.h"
#include "pdf/text/PDFont.h"

namespace vellumo::kvconv::kvpdf {

using vellumo::TkvPD8bitFont;
using vellumo::TkvPDCIDFont;
using vellumo::TkvPDCMapParser;
using vellumo::TkvPDColorSpace;
using vellumo::TkvPDContents;
using vellumo::TkvPDContentStream;
using vellumo::TkvPDExportDevice;
using vellumo::TkvPDFont;
using vellumo::TkvPDForm;
using vellumo::TkvPDFunction;
using vellumo::TkvPDGState;
using vellumo::TkvPDImage;
using vellumo::TkvPDImageColorMap;
using vellumo::TkvPDMatrix;
using vellumo::TkvPDPath;
using vellumo::TkvPDPattern;
using vellumo::TkvPDResource;
using vellumo::TkvPDState;
using vellumo::TkvPDSubPath;
using vellumo::TkvPDXObject;

}  // namespace vellumo::kvconv::kvpdf
