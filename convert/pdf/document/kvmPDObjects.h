// The framework's PDF engine uses the PDF kit's object model, reader, writer, streams,
// filters, security, document-level wrappers, pages, outlines, actions, annotations, form
// fields and signatures as they are: these are their names in the framework's namespace.
// Only what the framework does differently has code of its own (docs/convert-pdf.md).
#pragma once

#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDestination.h"
#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDInheritedProperty.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/PDCollection.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDReader.h"
#include "pdf/core/security/EncryptionSettings.h"
#include "pdf/core/sign/PDSignature.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/core/streams/PDFilterManager.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/core/syntax/PDWriter.h"
#include "pdf/core/syntax/PDXRef.h"
#include "pdf/core/util/PDDate.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/forms/PDFormField.h"

namespace vellumo::kvconv::kvpdf {

using vellumo::TkvEncryptionSettings;
using vellumo::TkvPDAction;
using vellumo::TkvPDAnnot;
using vellumo::TkvPDArray;
using vellumo::TkvPDBaseDoc;
using vellumo::TkvPDBaseObject;
using vellumo::TkvPDCatalog;
using vellumo::TkvPDCollection;
using vellumo::TkvPDDate;
using vellumo::TkvPDDestination;
using vellumo::TkvPDDictionary;
using vellumo::TkvPDDocInfo;
using vellumo::TkvPDDocument;
using vellumo::TkvPDFileSpec;
using vellumo::TkvPDFilterManager;
using vellumo::TkvPDFormField;
using vellumo::TkvPDInheritedProperty;
using vellumo::TkvPDLexer;
using vellumo::TkvPDPage;
using vellumo::TkvPDPageTree;
using vellumo::TkvPDParser;
using vellumo::TkvPDPermissions;
using vellumo::TkvPDReader;
using vellumo::TkvPDRect;
using vellumo::TkvPDSignature;
using vellumo::TkvPDSignatureField;
using vellumo::TkvPDStream;
using vellumo::TkvPDTextAnnot;
using vellumo::TkvPDViewerPref;
using vellumo::TkvPDWriter;
using vellumo::TkvPDXRef;
using vellumo::TkvStream;

}  // namespace vellumo::kvconv::kvpdf
