// vor_trapezoid: appends one record to the shared block.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 8, "Trapezoid: 8 input variables required - x1, y1, x2, y2, x3, y3, x4, y4", "Trapezoid: Too many output arguments");
    CheckScalars(prhs, 0, 8, "Trapezoid: coordinates must be noncomplex scalar doubles");
    // Each corner adds its x and then its y, so the eight values of the record run x1, y1 to x4,
    // y4 as in the argument list. The corners are stored as given, with no sorting or test of the
    // shape here.
    Body body;
    body.AddNm(mxGetScalar(prhs[0]));
    body.AddNm(mxGetScalar(prhs[1]));
    body.AddNm(mxGetScalar(prhs[2]));
    body.AddNm(mxGetScalar(prhs[3]));
    body.AddNm(mxGetScalar(prhs[4]));
    body.AddNm(mxGetScalar(prhs[5]));
    body.AddNm(mxGetScalar(prhs[6]));
    body.AddNm(mxGetScalar(prhs[7]));
    const int layer = CurrentLayer();
    body.Write(objbuf::obTrapezoid, layer);
    ReturnZero(plhs);
}
