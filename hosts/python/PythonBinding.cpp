/*
 * Finds a Python library at run time and fills the table of function pointers through which the
 * host calls it. FindPython must succeed first, since BindPython looks names up in the handle it
 * leaves in PythonLibrary. A missing name is no failure in itself: its pointer is null, and
 * BindPython reports just a few essential ones. The other pointers have to be tested by their
 * users, as DecRef and IncRef do here.
 */
#include "hosts/python/PythonBinding.h"

#include "core/files/PythonLibrary.h"

#include <dlfcn.h>

// The pointers are null until BindPython has run.
PyVoidFn pPy_Initialize = nullptr;
PyVoidFn pPy_Finalize = nullptr;
PyInittabFn pPyImport_AppendInittab = nullptr;
PyModuleCreateFn pPyModule_Create2 = nullptr;
PyStrToObjFn pPyImport_AddModule = nullptr;
PyObjToObjFn pPyModule_GetDict = nullptr;
PyRunStringFn pPyRun_String = nullptr;
PyRunSimpleFn pPyRun_SimpleString = nullptr;
PyIntVoidFn pPyErr_PrintEx = nullptr;
PyErrOccurredFn pPyErr_Occurred = nullptr;
PyErrSetStringFn pPyErr_SetString = nullptr;
PyVoidFn pPyErr_Clear = nullptr;
PyVoidFn pPyErr_SetInterrupt = nullptr;
PyGetAttrFn pPyObject_GetAttrString = nullptr;
PyEncodeFn pPyUnicode_AsEncodedString = nullptr;
PyBytesAsStringFn pPyBytes_AsString = nullptr;
PyDecRefFn pPy_DecRef = nullptr;
PyDecRefFn pPy_IncRef = nullptr;
PyParseTupleFn pPyArg_ParseTuple = nullptr;
PySizeFn pPyTuple_Size = nullptr;
PyGetItemFn pPyTuple_GetItem = nullptr;
PyGetSliceFn pPyTuple_GetSlice = nullptr;
PyObjToObjFn pPyList_AsTuple = nullptr;
PyCheckFn pPyNumber_Check = nullptr;
PyObjToObjFn pPyNumber_Float = nullptr;
PyObjToObjFn pPyNumber_Long = nullptr;
PyAsDoubleFn pPyFloat_AsDouble = nullptr;
PyAsLongFn pPyLong_AsLong = nullptr;
PyFromLongFn pPyLong_FromLong = nullptr;
PyBuildValueFn pPy_BuildValue = nullptr;
PyObject** pPyExc_TypeError = nullptr;
PyMatchesFn pPyErr_ExceptionMatches = nullptr;
PyObject** pPyExc_SystemExit = nullptr;
PyObject** pPyExc_MemoryError = nullptr;

namespace {

// Handle from dlopen, set by FindPython and not closed in this code, so the bound pointers stay
// valid.
void* PythonLibrary = nullptr;
std::string LoadedFile;

template <typename T>
void Bind(T& pointer, const char* name)
{
    // The type comes from the pointer variable. For a data export such as PyExc_TypeError, dlsym
    // gives the address of the library's variable, hence a PyObject** that must be dereferenced at
    // use.
    pointer = reinterpret_cast<T>(::dlsym(PythonLibrary, name));
}

} // namespace

bool FindPython(std::string* tried)
{
    const TPythonSearch search = LoadNewestPython(LibraryFolders(), [](const std::string& name, std::string& error) {
        // RTLD_NOW makes a library with unresolved symbols fail here, where the next candidate can
        // be tried, and not later in the middle of a call.
        void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!library) {
            // dlerror may return null, which a std::string must not be assigned from.
            const char* why = ::dlerror();
            error = why ? why : "";
        }
        return library;
    });
    PythonLibrary = search.library;
    LoadedFile = search.loaded;
    // Written only on failure; after a success the caller's text is unchanged.
    if (!PythonLibrary && tried)
        *tried = PythonNotFoundDetail(search);
    return PythonLibrary != nullptr;
}

const std::string& PythonLibraryFile()
{
    return LoadedFile;
}

std::string BindPython()
{
    Bind(pPy_Initialize, "Py_Initialize");
    Bind(pPy_Finalize, "Py_Finalize");
    Bind(pPyImport_AppendInittab, "PyImport_AppendInittab");
    Bind(pPyModule_Create2, "PyModule_Create2");
    Bind(pPyImport_AddModule, "PyImport_AddModule");
    Bind(pPyModule_GetDict, "PyModule_GetDict");
    Bind(pPyRun_String, "PyRun_String");
    Bind(pPyRun_SimpleString, "PyRun_SimpleString");
    Bind(pPyErr_PrintEx, "PyErr_PrintEx");
    Bind(pPyErr_Occurred, "PyErr_Occurred");
    Bind(pPyErr_SetString, "PyErr_SetString");
    Bind(pPyErr_Clear, "PyErr_Clear");
    Bind(pPyErr_SetInterrupt, "PyErr_SetInterrupt");
    Bind(pPyObject_GetAttrString, "PyObject_GetAttrString");
    Bind(pPyUnicode_AsEncodedString, "PyUnicode_AsEncodedString");
    Bind(pPyBytes_AsString, "PyBytes_AsString");
    Bind(pPy_DecRef, "Py_DecRef");
    Bind(pPy_IncRef, "Py_IncRef");
    Bind(pPyArg_ParseTuple, "PyArg_ParseTuple");
    Bind(pPyTuple_Size, "PyTuple_Size");
    Bind(pPyTuple_GetItem, "PyTuple_GetItem");
    Bind(pPyTuple_GetSlice, "PyTuple_GetSlice");
    Bind(pPyList_AsTuple, "PyList_AsTuple");
    Bind(pPyNumber_Check, "PyNumber_Check");
    Bind(pPyNumber_Float, "PyNumber_Float");
    Bind(pPyNumber_Long, "PyNumber_Long");
    Bind(pPyFloat_AsDouble, "PyFloat_AsDouble");
    Bind(pPyLong_AsLong, "PyLong_AsLong");
    Bind(pPyLong_FromLong, "PyLong_FromLong");
    Bind(pPy_BuildValue, "Py_BuildValue");
    Bind(pPyExc_TypeError, "PyExc_TypeError");
    Bind(pPyErr_ExceptionMatches, "PyErr_ExceptionMatches");
    Bind(pPyExc_SystemExit, "PyExc_SystemExit");
    Bind(pPyExc_MemoryError, "PyExc_MemoryError");

    // Both checks write the same text, so when both fail the second message is the one returned.
    // The lookups have all been made by then, whatever the outcome.
    std::string status;
    if (!pPy_Initialize || !pPy_Finalize || !pPyLong_FromLong || !pPyModule_Create2)
        status = "Error: GetProcAdddress failed";
    if (!pPyExc_TypeError)
        status = "Error: GetProcAdddress pyExcTypeError failed";
    return status;
}

void DecRef(PyObject* o)
{
    // Null is accepted, so callers can release a reference they may not have obtained without
    // testing it first.
    if (o && pPy_DecRef)
        pPy_DecRef(o);
}

void IncRef(PyObject* o)
{
    if (o && pPy_IncRef)
        pPy_IncRef(o);
}
