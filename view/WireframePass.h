#pragma once
// The see-through drawing pass of Redraw (View.h, defined in View.cpp), apart so that the
// passes of the other views (ShapeView.h), which start from it, need not include the view
// that calls them.

// Projects every vertex into Projected unless ProjectionValid or VertexCount is 0; grows
// Projected to exactly 6 * VertexCount entries when it holds fewer.
void EnsureProjection();

// Draws every edge of Edges in table order on the paint box canvas, in the grey of the
// clamped sum of its two end depths; the pen colour is set only when the index changes.
// Keys naming a vertex at or above VertexCount are skipped.
void DrawWireframe();
