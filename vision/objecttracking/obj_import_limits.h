#pragma once

#include <cstddef>

namespace ostrel {

// How much one OBJ file may ask of the importer. Model files come from outside and a few bytes
// per record become hundreds once the mesh is built (a triangle costs about 1.5 KB with its
// relations), so the records are counted as they are read and the read fails, with the
// importer's message, as soon as one count passes its bound. The defaults (about a million of
// each, some 1.5 GB once built) lie well above the models object tracking works with (a scanned
// or CAD model of some 100 000 triangles).
struct ObjImportLimits {
    // Each of the "v", "vt" and "vn" record lists.
    std::size_t maxVertexRecords = std::size_t{1} << 20;
    // Triangles the faces split into (a face of n corners gives n - 2), line segments and points
    // together.
    std::size_t maxElements = std::size_t{1} << 20;
    // Corners of one face, of one line, and points of one "p" record.
    std::size_t maxPolygonCorners = 4096;
};

// The limits in effect. Process-wide; read at the start of every OBJ read.
ObjImportLimits objImportLimits();
void setObjImportLimits(const ObjImportLimits& limits);

}  // namespace ostrel
