// vor_arc: appends one record to the shared block.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

// Checks the count and type of all nine arguments before converting them, then gathers one word
// each in argument order, which is the record's layout.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 9, "Arc: 9 input variables required - xc, yc, xstart, ystart, xend, yend, numsegments, cw, fixedr", "Arc: Too many output arguments");
    CheckScalars(prhs, 0, 9, "Arc: coordinates must be noncomplex scalar doubles.");
    Body body;
    body.AddNm(mxGetScalar(prhs[0]));
    body.AddNm(mxGetScalar(prhs[1]));
    body.AddNm(mxGetScalar(prhs[2]));
    body.AddNm(mxGetScalar(prhs[3]));
    body.AddNm(mxGetScalar(prhs[4]));
    body.AddNm(mxGetScalar(prhs[5]));
    // Truncated, not rounded: 7.9 segments become 7.
    body.AddWhole(mxGetScalar(prhs[6]));
    body.AddWhole(mxGetScalar(prhs[7]));
    body.AddWhole(mxGetScalar(prhs[8]));
    const int layer = CurrentLayer();
    // Nine words plus the header give a record length of 10.
    body.Write(objbuf::obArc, layer);
    ReturnZero(plhs);
}
