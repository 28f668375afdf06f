// The corpus files the document component's tests open: the qpdf part of the corpus.
#pragma once

#include <string>

namespace vellumo::testsupport {

inline std::string Corpus(const std::string& Name) {
  return std::string(VELLUMO_CORPUS_DIR) + "/qpdf/" + Name;
}

}  // namespace vellumo::testsupport
