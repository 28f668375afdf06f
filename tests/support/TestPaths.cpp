/*
 * Hands out two path macros, defined outside this source, as C strings.
 */
#include "TestPaths.h"

const char* VellumoTestCorpusDir() { return VELLUMO_TEST_CORPUS_PATH; }
const char* VellumoTestFixturesDir() { return VELLUMO_TEST_FIXTURES_PATH; }
