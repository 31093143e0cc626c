// Where the Python library is: the newest "libpython3.<minor>.so.1.0" that
// loads, so that the Python host and the editor's check of it follow the
// Python the machine has rather than one fixed version.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One library file found, with the minor version its name gives.
struct TPythonLibraryFile {
    std::string path;
    int minor = 0;
};

// The Python libraries in the folders, newest first; a version found in
// more than one folder keeps the folder named first. `folders` is searched
// in order.
std::vector<TPythonLibraryFile> FindPythonLibraries(const std::vector<std::string>& folders);

// The folders the dynamic linker searches: $LD_LIBRARY_PATH, the folders
// of /etc/ld.so.conf and its includes, and the standard ones.
std::vector<std::string> LibraryFolders();

// What a search for Python came to.
struct TPythonSearch {
    void* library = nullptr;        // the handle, null when none loaded
    std::string loaded;             // the file that loaded
    std::vector<std::string> tried; // each file that did not, with why
};

// Loads the newest Python library of the folders with `open`
// (dlopen-like: a handle or null, and the reason in `error`); when none
// of them loads, the names the dynamic linker may find by itself are
// tried too, newest first.
TPythonSearch LoadNewestPython(const std::vector<std::string>& folders,
                               const std::function<void*(const std::string& name, std::string& error)>& open);

// The text for a search that found nothing: which files were tried.
std::string PythonNotFoundDetail(const TPythonSearch& search);
