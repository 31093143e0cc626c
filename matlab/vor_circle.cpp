// vor_circle: appends one record to the shared block.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

// Gathers centre and radius as three nanometre words, then appends them on the current layer.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 3, "Circle: 3 input variables required - xc, yc, radius", "Circle: Too many output arguments");
    CheckScalars(prhs, 0, 3, "Circle: coordinates must be noncomplex scalar doubles.");
    Body body;
    body.AddNm(mxGetScalar(prhs[0]));
    body.AddNm(mxGetScalar(prhs[1]));
    body.AddNm(mxGetScalar(prhs[2]));
    const int layer = CurrentLayer();
    // A NaN or infinite argument makes this a left-out record on layer 0.
    body.Write(objbuf::obCircle, layer);
    ReturnZero(plhs);
}
