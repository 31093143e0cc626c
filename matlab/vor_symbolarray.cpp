// vor_symbolarray: appends an array of a symbol. Arrays carry no layer.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 10,
              "Symbolarray: 10 input variables required - name, xpos, ypos, numrows, numcols, rowspacing, "
              "colspacing, scalingfactor, angle, mirror",
              "Symbolarray: Too many output arguments");
    CheckString(prhs[0], "Symbol name must be a string", "Symbol name must be a row vector");
    // Starts at 1 because prhs[0] is the name, which CheckString has handled. The end index is
    // exclusive: with 10 arguments, 1 to 10 covers prhs[1] up to prhs[9].
    CheckScalars(prhs, 1, 10, "Symbolarray: coordinates must be noncomplex scalar doubles.");
    Body body;
    body.AddNm(mxGetScalar(prhs[1]));
    body.AddNm(mxGetScalar(prhs[2]));
    body.AddWhole(mxGetScalar(prhs[3]));
    body.AddWhole(mxGetScalar(prhs[4]));
    body.AddNm(mxGetScalar(prhs[5]));
    body.AddNm(mxGetScalar(prhs[6]));
    body.AddDouble(mxGetScalar(prhs[7]));
    body.AddMicrodegrees(mxGetScalar(prhs[8]));
    body.AddWhole(mxGetScalar(prhs[9]));
    // The name is the first argument but the last field of the record, after the nine numbers, so
    // the order of these calls differs from the argument list.
    body.AddString(mxArrayToString(prhs[0]));
    body.Write(objbuf::obArray, 0);
    ReturnZero(plhs);
}
