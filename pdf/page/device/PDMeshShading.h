// The meshes of free-form, lattice-form, Coons patch and tensor-product patch shadings
// (shading types 4 to 7), decoded into triangles with a colour value at each corner.
// Patches are cut into a grid of small cells along their parameters; the colour values
// are those of the stream (the parameter t when the shading has a Function, else the
// colour components), to be interpolated across each triangle and then turned into
// colours by the painter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

class TkvPDBaseObject;

constexpr int kvMaxMeshValues = 32;

struct TkvMeshVertex {
  double X = 0, Y = 0;
  double C[kvMaxMeshValues] = {};
};

struct TkvMeshTriangle {
  TkvMeshVertex V[3];
};

struct TkvMeshOptions {
  // Number of colour values per vertex: 1 with a Function, else the colour space's count.
  int Values = 1;
  // Cells per side of each patch (types 6 and 7), between 1 and 64.
  int PatchSteps = 16;
  // Triangles beyond this number are not made (the decoder stops and says so).
  size_t MaxTriangles = size_t(1) << 22;
};

// Decodes the mesh shading stream Shading (its dictionary's ShadingType 4 to 7) into
// Triangles, in the order they are to be painted. False with a reason in Error when the
// dictionary is unusable; data that end early give the triangles made so far (true).
bool kvDecodeMeshShading(const TkvPDBaseObject* Shading, const TkvMeshOptions& Options,
                         std::vector<TkvMeshTriangle>& Triangles, std::string& Error);

}  // namespace vellumo
