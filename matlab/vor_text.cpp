// vor_text: appends a text placed by a 2 x 3 or 3 x 3 matrix in
// micrometres.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 2, "Text: 2 input variables required - text, matrix ", "Text: Too many output arguments");
    CheckString(prhs[0], "Text must be a string", "Text must be a row vector");
    double m[6];
    MatrixArgument(prhs[1], m);
    Body body;
    body.AddString(mxArrayToString(prhs[0]));
    for (double d : m)
        body.AddDouble(d);
    const int layer = CurrentLayer();
    body.Write(objbuf::obText, layer);
    ReturnZero(plhs);
}
