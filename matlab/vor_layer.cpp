// vor_layer: makes a layer of the workspace's layer table the current one,
// found by its name or by "n", "#n", "n/d" or "#n/d". It does not touch the
// shared block.
#include "matlab/ObjectBufferWriter.h"

#include <cctype>
#include <cstdio>
#include <cstring>

using namespace vormex;

namespace {

const char* const kInvalid = "Error: Invalid layer name or index";

// A 1 x 1 numeric field as (int)(v + 0.5); false when it is not one.
bool IntField(const mxArray* layers, size_t i, int field, int32_t* value)
{
    const mxArray* f = mxGetFieldByNumber(layers, i, field);
    if (!f || mxGetM(f) != 1 || mxGetN(f) != 1)
        return false;
    *value = objbuf::TruncateToInt32(mxGetScalar(f) + 0.5);
    return true;
}

// A run of decimal digits, saturating instead of overflowing.
int32_t Decimal(const char* p)
{
    int64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (v < 0x7FFFFFFF)
            v = v * 10 + (*p - '0');
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(v);
}

// The layer id, or -1 after the copy of `Vorant` was given back and an
// error is due.
int32_t FindLayer(const mxArray* layers, const char* wanted, const char** error)
{
    const size_t count = mxGetNumberOfElements(layers);
    for (size_t i = 0; i < count; ++i) {
        const mxArray* name = mxGetFieldByNumber(layers, i, 3);
        if (!name || !mxIsChar(name))
            continue;
        char* text = mxArrayToString(name);
        const bool same = text && std::strcmp(text, wanted) == 0;
        mxFree(text);
        if (!same)
            continue;
        int32_t id;
        if (!IntField(layers, i, 0, &id))
            continue;
        if (id >= 0)
            return id;
        break;
    }
    const char* p = wanted;
    if (*p == '#')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        *error = kInvalid;
        return -1;
    }
    const int32_t number = Decimal(p);
    const char* slash = std::strchr(p, '/');
    const int32_t datatype = slash ? Decimal(slash + 1) : 0;
    for (size_t i = 0; i < count; ++i) {
        int32_t n, d, id;
        if (!IntField(layers, i, 1, &n) || n != number || !IntField(layers, i, 2, &d) || d != datatype ||
            !IntField(layers, i, 0, &id))
            continue;
        if (id < 0)
            break;
        return id;
    }
    *error = kInvalid;
    return -1;
}

} // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    CheckCall(nlhs, nrhs, 1, "Layer: 1 input variable required (layername) ", "Layer: Too many output arguments");
    CheckString(prhs[0], "Layer name must be a string", "Layer name must be a row vector");
    mxArray* vorant = VorantStructure();
    const mxArray* layers = mxGetField(vorant, 0, "layers");
    if (!layers || !mxIsStruct(layers) || mxGetNumberOfFields(layers) != 4) {
        mxDestroyArray(vorant);
        Fail("Error: Invalid layers array. Each layer structure should contain 4 fields, index, layerindex, "
                     "datatype and name");
    }
    char* wanted = mxArrayToString(prhs[0]);
    const char* error = nullptr;
    const int32_t id = FindLayer(layers, wanted ? wanted : "", &error);
    mxFree(wanted);
    mxDestroyArray(vorant);
    if (error)
        Fail(error);
    char command[64];
    // Silenced: the assignment would print the whole structure.
    std::snprintf(command, sizeof command, "evalin('base','Vorant.layer = %d;')", static_cast<int>(id));
    if (mexEvalString(command) != 0)
        Fail("Error: Failed to set layer index");
    ReturnZero(plhs);
}
