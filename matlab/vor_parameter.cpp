// vor_parameter: appends a parameter of the instance or array before it.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

// Packs the name, then the value, so where the value starts depends on the name's length.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 2, "Parameter: 2 input variables required - name, value ",
              "Parameter: Too many output arguments");
    CheckString(prhs[0], "Parameter name must be a string", "Parameter name must be a row vector");
    if (!IsScalarDouble(prhs[1]))
        Fail("Parameter: value must be a noncomplex scalar double.");
    Body body;
    body.AddString(mxArrayToString(prhs[0]));
    // Takes two words, unscaled. A NaN or infinity sends a left-out record instead, without the
    // parameter's name.
    body.AddDouble(mxGetScalar(prhs[1]));
    body.Write(objbuf::obParameter, 0);
    ReturnZero(plhs);
}
