// Stroking an arc of an axis-aligned ellipse into the rasteriser.
//
// The arc is split into pieces fine enough that no pixel centre inside the
// image can tell them from the curve; pieces that cannot reach the image are
// dropped whole, so a huge ellipse costs only the part that passes through
// the image. A 1-pixel pen draws the pieces as 1-pixel lines; a wider pen
// fills, per piece, the band swept by the curve's normal of half the pen
// width on either side (pieces filled separately, so a pen wider than the
// ellipse leaves no holes), with square caps at the two ends of an open arc.
#pragma once
#include "gfx/Rasteriser.h"

namespace halvix {

struct EllipseArc {
    double cx = 0, cy = 0; // centre (pixel-centre coordinates)
    double a = 0, b = 0;   // horizontal and vertical semi-axes, >= 0
    // Parameter of the start and length of the arc, counter-clockwise on
    // the screen: the point of parameter t is (cx + a cos t, cy - b sin t).
    double start = 0;
    double span = 0; // (0, 2 pi]; 2 pi is the closed ellipse
    bool closed = false;
};

// width <= 1 draws 1-pixel lines.
void StrokeArc(Rasteriser& r, const EllipseArc& arc, double width, uint32_t px);

} // namespace halvix
