// vor_polygon: appends a polygon of the n x 2 node matrix (n >= 3); the
// first node is not repeated.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 1, "Polygon: 1 input variable required - nodes", "Polygon: Too many output arguments");
    const size_t n = mxGetM(prhs[0]);
    if (!IsRealDouble(prhs[0]) || n < 3 || mxGetN(prhs[0]) != 2)
        Fail("Polygon nodes must have 2 columns and at least 3 rows.");
    // Column order: the x values first, then the y values.
    const double* v = mxGetPr(prhs[0]);
    Body body;
    for (size_t i = 0; i < n; ++i) {
        body.AddNm(v[i]);
        body.AddNm(v[n + i]);
    }
    const int layer = CurrentLayer();
    body.Write(objbuf::obPoly, layer);
    ReturnZero(plhs);
}
