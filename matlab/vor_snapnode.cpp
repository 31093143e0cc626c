// vor_snapnode: appends one record to the shared block.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 3, "Snap node: 3 input variables required - x, y, angle", "Snap node: Too many output arguments");
    CheckScalars(prhs, 0, 3, "Snap node: coordinates must be noncomplex scalar doubles.");
    Body body;
    body.AddNm(mxGetScalar(prhs[0]));
    body.AddNm(mxGetScalar(prhs[1]));
    // The angle takes its own conversion: x and y are lengths and go through AddNm, the third
    // value through AddMicrodegrees. Swapping the calls would store a number in the wrong unit.
    body.AddMicrodegrees(mxGetScalar(prhs[2]));
    const int layer = CurrentLayer();
    body.Write(objbuf::obSnapNode, layer);
    ReturnZero(plhs);
}
