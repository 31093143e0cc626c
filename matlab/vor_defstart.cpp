// vor_defstart: the following records define the named symbol.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

// Packs the checked name as the whole body of the record.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 1, "Symbol Definition: 1 input variable required - name ",
              "Symbol Definition: Too many output arguments");
    CheckString(prhs[0], "Symbol name must be a string", "Symbol name must be a row vector");
    Body body;
    body.AddString(mxArrayToString(prhs[0]));
    // Layer 0 is fixed: the workspace's layer is not read, so an invalid one cannot stop this.
    body.Write(objbuf::obDefStart, 0);
    ReturnZero(plhs);
}
