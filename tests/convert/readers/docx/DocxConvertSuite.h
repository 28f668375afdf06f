// A test suite that converts DOCX files through the framework's converter: the framework's
// documents, with the DOCX reader among them, are registered once for the suite, and each
// test gets a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/TestSupport.h"

namespace vellumo::docxtest {

class TDocxConvertSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvconv::TkvHigherRegistrations Higher;
    Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
    kvconv::RegisterFrameworkDocuments(Higher);
  }
  testsupport::TTempDir Dir;
};

}  // namespace vellumo::docxtest
