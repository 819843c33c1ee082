/*
 * Computes the greys once at program start, so that drawing only reads a table.
 */
#include "view/ShadePalette.h"

#include <cmath>

#include "platform/FloatingPoint.h"

namespace {

TColor Shade(int index) {
  const Extended fraction = static_cast<Extended>(index) / 15;
  // The floor drops the fraction: index 8 gives about 129.95, so level 129.
  const Extended level = std::floor((1 - PowerExtended(fraction, 2.3L)) * 170);
  return GreyColor(static_cast<int>(level));
}

}  // namespace

// Static initializers in other source files may run before this is filled.
const TColor ShadePalette[16] = {Shade(0),  Shade(1),  Shade(2),  Shade(3), Shade(4),  Shade(5),
                                 Shade(6),  Shade(7),  Shade(8),  Shade(9), Shade(10), Shade(11),
                                 Shade(12), Shade(13), Shade(14), Shade(15)};
