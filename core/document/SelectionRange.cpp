#include "core/document/SelectionRange.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"

#include <algorithm>
#include <cmath>

bool SelectionStaysInRange(const TQ5Symbol* symbol, const TVorMatrix& m, double grow)
{
    const TQ5SymbolExtra& e = symbol->CExtra();
    double xy[8] = {e.SelXmin, e.SelYmin, e.SelXmax, e.SelYmin, e.SelXmax, e.SelYmax, e.SelXmin, e.SelYmax};
    m.Transform(xy, 4);
    const double margin = std::max(grow, 0.0);
    double xmin, ymin, xmax, ymax;
    CornerBounds(xy, xmin, ymin, xmax, ymax);
    xmin -= margin;
    ymin -= margin;
    xmax += margin;
    ymax += margin;
    // A turned box stores its length and width, which reach the diagonal.
    const double reach[] = {xmin, ymin, xmax, ymax, std::hypot(xmax - xmin, ymax - ymin)};
    // The corners as well as their box: min and max drop a NaN that is not
    // first, and a comparison with a NaN fails.
    bool fits = true;
    for (double v : xy)
        fits = fits && std::fabs(v) <= kCoordinateLimit;
    for (double v : reach)
        fits = fits && std::fabs(v) <= kCoordinateLimit;
    if (!fits)
        ShowQ6Error("The transformed selection would lie beyond the coordinate range of a layout! Nothing was "
                    "changed.");
    return fits;
}
