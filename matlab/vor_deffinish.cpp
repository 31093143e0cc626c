// vor_deffinish: ends the definition that vor_defstart began.
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* /*prhs*/[])
{
    CheckCall(nlhs, nrhs, 0, "Definition Finish: 0 input variables required",
              "Definition Finish: Too many output arguments");
    Body body;
    body.Write(objbuf::obDefFinish, 0);
    ReturnZero(plhs);
}
