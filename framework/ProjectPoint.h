// Moves a point onto the nearest spot of a triangle found by a cheap planar
// test. Used on the triangles the engine's collision queries report.
#pragma once

// triangle: the three corners (f32[3] each) in the order the engine reports
// them; normal: the triangle's unit normal, used as given; point: read and
// overwritten with the result. Returns the squared distance the point moved.
float ProjectPointOnTriangle(const float *const triangle[3], const float normal[3], float point[3]);
