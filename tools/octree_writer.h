// Collision octrees and colour maps for kt4tool: triangle lists in a small text form, built into
// octree files by the game's own builder, and colour maps from a gradient description.
//
// Triangle list (one statement a line, '#' starts a comment, numbers are map units, y up):
//   set move|shadow|scroll ...      the sets the following triangles go to (default: move)
//   include SET                     appends the triangles of SET so far to the current sets
//   tri  x y z  x y z  x y z        one triangle (normal: normalize((A - B) x (B - C)))
//   quad x y z  x y z  x y z  x y z two triangles (q0, q1, q2) and (q0, q2, q3)
//   hole x0 z0 x1 z1                a rectangle the following grids leave out
//   grid x0 z0 x1 z1 y step         ground tiles of step units facing up, but the holes
//   box x0 y0 z0 x1 y1 z1           a block: top and four sides facing out, no bottom
//   basin x0 z0 x1 z1 ytop ybottom  a sunken floor with four walls facing in
//   fan cx cy cz radius y n         n triangles sharing the apex (cx, cy, cz), rim at height y
#pragma once
#include "field/octree.h"
#include <cstdint>
#include <string>
#include <vector>

struct STriangleLists {
    std::vector<SOctreeSrcTri> move, shadow, scroll;
    std::vector<SOctreeSrcTri>* Set(const std::string& name);
};

bool ParseTriangleList(const std::string& text, STriangleLists* out, std::string* error);
bool ReadTriangleListFile(const std::string& path, STriangleLists* out, std::string* error);

// The octree file of the triangles, built by COctree::Create in the mode (OCTREE_BUILD_SAVE or
// OCTREE_BUILD_SAVE_FLAGGED).
bool BuildOctreeFile(std::vector<SOctreeSrcTri> tris, int mode, std::vector<uint8_t>* out,
                     std::string* error = nullptr);

// Colour map source (one statement a line, '#' comments):
//   min x y z / max x y z          the bounds; the grid has trunc(max - min) + 1 cells an axis
//   first AXIS RRGGBB RRGGBB       first colour: a gradient along x, y or z from min to max
//   second AXIS RRGGBB RRGGBB      second colour, likewise
bool BuildColourMapFile(const std::string& text, std::vector<uint8_t>* out, std::string* error);
// A colour-map file from its parts (tests write damaged ones with it).
std::vector<uint8_t> MakeColourMapFile(int nx, int ny, int nz, const float min[3],
                                       const float max[3], const std::vector<uint32_t>& first,
                                       const std::vector<uint32_t>& second);

// The collision triangles of a model source (its "atari.bmp" subset, as the game's converter
// keeps it), through the game's .x import and x3 reader, frames applied. False with a message
// when the model cannot be read or has no collision subset.
bool ModelCollisionTriangles(const std::string& xPath, std::vector<SOctreeSrcTri>* out,
                             std::string* error);

// The sample maps are listed in sample/map/maps.txt: each gives its model's base name (the
// members NAME._CT, NAME._HD, NAME._CL and NAME._LM), the source of its octrees (a triangle
// list, or a map model whose collision subset gives the move and shadow octrees) and its
// colour map.
