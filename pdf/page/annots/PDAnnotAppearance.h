// Normal appearances of annotations the page writes: a form XObject whose
// content draws the annotation's shape in page coordinates, with its BBox the
// annotation rectangle and a Matrix that moves that rectangle to the origin.
#pragma once

#include <cstdint>
#include <string>

namespace vellumo {

class TkvPDAnnot;
class TkvPDDictionary;
class TkvPDDocIntf;
class TkvPDObjectStore;

// The content stream text for Annot on a page PageHeight high (every y of the
// annotation is measured from the top of the page). Each q has its Q; text
// is written escaped.
std::string kvAnnotAppearanceContent(TkvPDAnnot& Annot, double PageHeight);

// A new appearance stream object for Annot (the next object number of
// Store), registered in Store; returns its object number.
uint32_t kvMakeAnnotAPStream(TkvPDAnnot& Annot, double PageHeight, TkvPDDocIntf* Doc,
                             TkvPDObjectStore& Store);

}  // namespace vellumo
