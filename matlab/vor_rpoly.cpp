// vor_rpoly: appends one record to the shared block.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 5, "Regular polygon: 5 input variables required - x1, y1, x2, y2, numsegments", "Regular polygon: Too many output arguments");
    CheckScalars(prhs, 0, 5, "Regular polygon: coordinates must be noncomplex scalar doubles");
    Body body;
    body.AddNm(mxGetScalar(prhs[0]));
    body.AddNm(mxGetScalar(prhs[1]));
    body.AddNm(mxGetScalar(prhs[2]));
    body.AddNm(mxGetScalar(prhs[3]));
    // A segment count is not a length, so it goes in through AddWhole instead of the AddNm used
    // for the four coordinates. It comes last in the record, as it does in the argument list.
    body.AddWhole(mxGetScalar(prhs[4]));
    const int layer = CurrentLayer();
    body.Write(objbuf::obRPoly, layer);
    ReturnZero(plhs);
}
