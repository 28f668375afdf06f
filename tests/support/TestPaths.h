// Where the tests find their fixtures and the corpus of real PDFs.
//
// The folders are absolute paths fixed when the build is configured. They are compiled
// into one small object (TestPaths.cpp) rather than into every test program, so that a
// test's own object does not depend on where the checkout lies: a compiler cache then
// serves the same test from any clone of the repository. Every test program is compiled
// with this header included first and with VELLUMO_CORPUS_DIR and VELLUMO_FIXTURES_DIR
// standing for the two calls below.
#pragma once

const char* VellumoTestCorpusDir();
const char* VellumoTestFixturesDir();
