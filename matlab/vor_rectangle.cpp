// vor_rectangle: appends one record to the shared block.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

// Arguments are checked before Body takes the first one, since mxGetScalar gives a meaningful
// value just for a non-empty numeric array. The record keeps the argument order, x1, y1, x2, y2.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 4, "Rectangle: 4 input variables required - x1, y1, x2, y2", "Rectangle: Too many output arguments");
    CheckScalars(prhs, 0, 4, "Rectangle: coordinates must be noncomplex scalar doubles");
    Body body;
    body.AddNm(mxGetScalar(prhs[0]));
    body.AddNm(mxGetScalar(prhs[1]));
    body.AddNm(mxGetScalar(prhs[2]));
    body.AddNm(mxGetScalar(prhs[3]));
    const int layer = CurrentLayer();
    body.Write(objbuf::obRect, layer);
    ReturnZero(plhs);
}
