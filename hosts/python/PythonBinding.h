// The Python library, bound at run time: the host is compiled against the
// interpreter's headers but not linked to it, so that it starts (and says
// so) where no Python is installed. Every call into the library goes through
// one of these pointers; a pointer the library does not export stays null
// and is never called.
#pragma once

#define PY_SSIZE_T_CLEAN
// Qt's keyword macro would rename a field of the interpreter's headers.
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#pragma pop_macro("slots")

#include <string>


using PyVoidFn = void (*)();
using PyInittabFn = int (*)(const char*, PyObject* (*)());
using PyModuleCreateFn = PyObject* (*)(PyModuleDef*, int);
using PyStrToObjFn = PyObject* (*)(const char*);
using PyObjToObjFn = PyObject* (*)(PyObject*);
using PyRunStringFn = PyObject* (*)(const char*, int, PyObject*, PyObject*);
using PyRunSimpleFn = int (*)(const char*);
using PyIntVoidFn = void (*)(int);
using PyErrOccurredFn = PyObject* (*)();
using PyErrSetStringFn = void (*)(PyObject*, const char*);
using PyGetAttrFn = PyObject* (*)(PyObject*, const char*);
using PyEncodeFn = PyObject* (*)(PyObject*, const char*, const char*);
using PyBytesAsStringFn = char* (*)(PyObject*);
using PyDecRefFn = void (*)(PyObject*);
using PyParseTupleFn = int (*)(PyObject*, const char*, ...);
using PySizeFn = Py_ssize_t (*)(PyObject*);
using PyGetItemFn = PyObject* (*)(PyObject*, Py_ssize_t);
using PyGetSliceFn = PyObject* (*)(PyObject*, Py_ssize_t, Py_ssize_t);
using PyCheckFn = int (*)(PyObject*);
using PyAsDoubleFn = double (*)(PyObject*);
using PyAsLongFn = long (*)(PyObject*);
using PyFromLongFn = PyObject* (*)(long);
using PyBuildValueFn = PyObject* (*)(const char*, ...);

extern PyVoidFn pPy_Initialize;
extern PyVoidFn pPy_Finalize;
extern PyInittabFn pPyImport_AppendInittab;
extern PyModuleCreateFn pPyModule_Create2;
extern PyStrToObjFn pPyImport_AddModule;
extern PyObjToObjFn pPyModule_GetDict;
extern PyRunStringFn pPyRun_String;
extern PyRunSimpleFn pPyRun_SimpleString;
extern PyIntVoidFn pPyErr_PrintEx;
extern PyErrOccurredFn pPyErr_Occurred;
extern PyErrSetStringFn pPyErr_SetString;
extern PyVoidFn pPyErr_Clear;
extern PyVoidFn pPyErr_SetInterrupt;
extern PyGetAttrFn pPyObject_GetAttrString;
extern PyEncodeFn pPyUnicode_AsEncodedString;
extern PyBytesAsStringFn pPyBytes_AsString;
extern PyDecRefFn pPy_DecRef;
extern PyDecRefFn pPy_IncRef;
extern PyParseTupleFn pPyArg_ParseTuple;
extern PySizeFn pPyTuple_Size;
extern PyGetItemFn pPyTuple_GetItem;
extern PyGetSliceFn pPyTuple_GetSlice;
extern PyObjToObjFn pPyList_AsTuple;
extern PyCheckFn pPyNumber_Check;
extern PyObjToObjFn pPyNumber_Float;
extern PyObjToObjFn pPyNumber_Long;
extern PyAsDoubleFn pPyFloat_AsDouble;
extern PyAsLongFn pPyLong_AsLong;
extern PyFromLongFn pPyLong_FromLong;
extern PyBuildValueFn pPy_BuildValue;
// The interpreter's variable holding the TypeError type (a data export).
extern PyObject** pPyExc_TypeError;
// A script that ends itself with sys.exit() has ended normally; these tell
// its exception from the others (printing it would end the host).
using PyMatchesFn = int (*)(PyObject*);
extern PyMatchesFn pPyErr_ExceptionMatches;
extern PyObject** pPyExc_SystemExit;
// A script that ran out of memory ends its run short, in memory's words.
extern PyObject** pPyExc_MemoryError;

// Loads the newest Python library of the machine that loads (global
// symbols, which the interpreter's own extension modules need). False when
// none does; `tried` then names the files tried and why each failed.
bool FindPython(std::string* tried = nullptr);
// The library that loaded, empty before or without one.
const std::string& PythonLibraryFile();
// Looks every entry point up. The text for the status line: empty when the
// checked entry points are all there.
std::string BindPython();
// Registers the module `vorant` with the interpreter's built-in modules.
void RegisterScriptModule();

// Safe forms of the reference and type tests the headers' macros make:
// through the library's functions, since the counting differs between
// versions of the interpreter.
void DecRef(PyObject* o);
void IncRef(PyObject* o);
inline bool IsTuple(PyObject* o)
{
    return o && (Py_TYPE(o)->tp_flags & Py_TPFLAGS_TUPLE_SUBCLASS) != 0;
}
inline bool IsList(PyObject* o)
{
    return o && (Py_TYPE(o)->tp_flags & Py_TPFLAGS_LIST_SUBCLASS) != 0;
}
