// vor_box: appends one record to the shared block.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

// Turns five checked scalars into a five-word body, lengths in nanometres.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 5, "Box: 5 input variables required - xc, yc, w, h, angle", "Box: Too many output arguments");
    CheckScalars(prhs, 0, 5, "Box: variables must be noncomplex scalar doubles.");
    Body body;
    body.AddNm(mxGetScalar(prhs[0]));
    body.AddNm(mxGetScalar(prhs[1]));
    body.AddNm(mxGetScalar(prhs[2]));
    body.AddNm(mxGetScalar(prhs[3]));
    // Degrees become whole microdegrees: 45.5 is stored as 45500000.
    body.AddMicrodegrees(mxGetScalar(prhs[4]));
    // Read before Write maps the block, so an invalid layer leaves nothing to release.
    const int layer = CurrentLayer();
    body.Write(objbuf::obBox, layer);
    ReturnZero(plhs);
}
