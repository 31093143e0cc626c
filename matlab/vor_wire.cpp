// vor_wire: appends a wire of the end style, the width and the n x 2 node
// matrix (n >= 2).
#include "matlab/ObjectBufferWriter.h"

using namespace vormex;

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 3, "Wire: 3 input variables required (style, width and nodes)",
              "Wire: Too many output arguments");
    if (!IsScalarDouble(prhs[0]))
        Fail("Wire style must be 0, 1 or 2.");
    if (!IsScalarDouble(prhs[1]))
        Fail("Wire width must be a noncomplex scalar double.");
    // A style or width that is no number, or a width beyond the 28 bits of
    // the data word, leaves the wire out (Body::Write); only the three end
    // styles exist, 1.5 still rounds to 2.
    uint32_t cause = objbuf::kCarried;
    const int32_t style = objbuf::ToWord(mxGetScalar(prhs[0]) + 0.5, cause);
    if (cause == objbuf::kCarried && (style < 0 || style > 2))
        Fail("Wire style must be 0, 1 or 2.");
    int32_t width = objbuf::RoundToNanometres(mxGetScalar(prhs[1]), cause);
    if (width < 0)
        Fail("Wire width must be a noncomplex scalar double.");
    if (static_cast<uint32_t>(width) > objbuf::kWireWidthMask && cause == objbuf::kCarried)
        cause = objbuf::kBeyondWord;
    if (cause != objbuf::kCarried)
        width = 0;
    const size_t n = mxGetM(prhs[2]);
    if (!IsRealDouble(prhs[2]) || n < 2 || mxGetN(prhs[2]) != 2)
        Fail("Wire nodes must have 2 columns and at least 2 rows.");
    const double* v = mxGetPr(prhs[2]);
    Body body;
    body.cause = cause;
    body.Add(static_cast<uint32_t>(style & 0xF) << 28 | static_cast<uint32_t>(width));
    for (size_t i = 0; i < n; ++i) {
        body.AddNm(v[i]);
        body.AddNm(v[n + i]);
    }
    const int layer = CurrentLayer();
    body.Write(objbuf::obWire, layer);
    ReturnZero(plhs);
}
