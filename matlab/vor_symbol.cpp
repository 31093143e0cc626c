// vor_symbol: appends an instance of a symbol, placed by a 2 x 3 or 3 x 3
// matrix in micrometres. Instances carry no layer.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 2, "Symbol: 2 input variables required - name, matrix ",
              "Symbol: Too many output arguments");
    CheckString(prhs[0], "Symbol name must be a string", "Symbol name must be a row vector");
    double m[6];
    MatrixArgument(prhs[1], m);
    Body body;
    body.AddString(mxArrayToString(prhs[0]));
    for (double d : m)
        body.AddDouble(d);
    body.Write(objbuf::obSymbol, 0);
    ReturnZero(plhs);
}
