/*
 * Finds a shared Python library by file name and loads it through a function the caller passes in.
 * LibraryFolders builds the ordered folder list, FindPythonLibraries turns such a list into
 * candidate files, and LoadNewestPython tries those before falling back to bare names. The folder
 * order matters throughout, as it decides which copy of a version is kept. Failed attempts gather
 * in TPythonSearch, from which PythonNotFoundDetail makes its text.
 */
#include "core/files/PythonLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <glob.h>
#include <set>

namespace {

constexpr const char* kPrefix = "libpython3.";
constexpr const char* kSuffix = ".so.1.0";
// Names tried by the dynamic linker's own search: 3.6 up to this.
constexpr int kNewestMinorByName = 40;
constexpr int kOldestMinor = 6;

// The minor version of a library file name, -1 when it is no Python library.
int MinorOf(const char* name)
{
    const size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kSuffix), length = std::strlen(name);
    // At least one character must lie between prefix and suffix: "libpython3.so.1.0" has 17
    // characters against 18 for both, so the dot they would share is not counted twice.
    if (length <= prefix + suffix || std::strncmp(name, kPrefix, prefix) != 0 ||
        std::strcmp(name + length - suffix, kSuffix) != 0)
        return -1;
    int minor = 0;
    for (size_t i = prefix; i < length - suffix; ++i) {
        // The bound is checked before each multiplication, so a long run of digits is refused
        // before `minor` can overflow.
        if (name[i] < '0' || name[i] > '9' || minor > 1000)
            return -1;
        minor = minor * 10 + (name[i] - '0');
    }
    return minor;
}

// Appends to `folders` in file order, with an include's folders at the place of its line. A file
// that cannot be opened adds nothing.
void ReadConf(const std::string& file, std::vector<std::string>& folders, int depth)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line = line.substr(start, line.find_last_not_of(" \t\r") - start + 1);
        if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            // The first file has depth 0, so files down to depth 5 are read but their own includes
            // are not. This ends files that include each other.
            if (depth > 4)
                continue;
            // The trimmed line ends in a non-blank character, so there is always a pattern after
            // the blank at position 7.
            std::string pattern = line.substr(line.find_first_not_of(" \t", 7));
            if (!pattern.empty() && pattern[0] != '/')
                pattern = "/etc/" + pattern;
            glob_t found{};
            if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
                for (size_t i = 0; i < found.gl_pathc; ++i)
                    ReadConf(found.gl_pathv[i], folders, depth + 1);
            ::globfree(&found);
        } else if (line[0] == '/') {
            folders.push_back(line);
        }
    }
}

} // namespace

std::vector<TPythonLibraryFile> FindPythonLibraries(const std::vector<std::string>& folders)
{
    std::vector<TPythonLibraryFile> files;
    std::set<int> seen;
    for (const std::string& folder : folders) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        std::vector<TPythonLibraryFile> here;
        while (const dirent* entry = ::readdir(dir)) {
            const int minor = MinorOf(entry->d_name);
            // `seen` holds only versions from earlier folders. An empty folder name does not reach
            // back(), since opendir fails on it.
            if (minor >= 0 && !seen.count(minor))
                here.push_back({folder + (folder.back() == '/' ? "" : "/") + entry->d_name, minor});
        }
        ::closedir(dir);
        for (const TPythonLibraryFile& f : here)
            seen.insert(f.minor);
        files.insert(files.end(), here.begin(), here.end());
    }
    // Sorted by number, not by name, so 3.10 comes before 3.9.
    std::stable_sort(files.begin(), files.end(),
                     [](const TPythonLibraryFile& a, const TPythonLibraryFile& b) { return a.minor > b.minor; });
    return files;
}

std::vector<std::string> LibraryFolders()
{
    std::vector<std::string> folders;
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        std::string list = path;
        // Empty and relative parts are dropped: "/a::b:/c" gives "/a" and "/c". At the last part
        // `end` is the list's size, so `start` passes it and the loop ends.
        for (size_t start = 0; start <= list.size();) {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start && list[start] == '/')
                folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    ReadConf("/etc/ld.so.conf", folders, 0);
    for (const char* standard : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib"})
        folders.push_back(standard);
    // Keeps the first of equal names, so the search order stands; a set would sort them.
    std::vector<std::string> unique;
    for (const std::string& f : folders)
        if (std::find(unique.begin(), unique.end(), f) == unique.end())
            unique.push_back(f);
    return unique;
}

TPythonSearch LoadNewestPython(const std::vector<std::string>& folders,
                               const std::function<void*(const std::string& name, std::string& error)>& open)
{
    TPythonSearch search;
    // Used for files found in folders: each failure is noted with its reason, and the handle stays
    // null for the next try.
    const auto attempt = [&](const std::string& name) {
        std::string error;
        search.library = open(name, error);
        if (search.library)
            search.loaded = name;
        else
            search.tried.push_back(error.empty() ? name : name + ": " + error);
        return search.library != nullptr;
    };
    const std::vector<TPythonLibraryFile> files = FindPythonLibraries(folders);
    for (const TPythonLibraryFile& f : files)
        if (attempt(f.path))
            return search;
    // Folders the dynamic linker knows of that the list above missed.
    for (int minor = kNewestMinorByName; minor >= kOldestMinor; --minor) {
        const std::string name = kPrefix + std::to_string(minor) + kSuffix;
        const bool found = std::any_of(files.begin(), files.end(), [minor](const TPythonLibraryFile& f) {
            return f.minor == minor;
        });
        // A version found in a folder has already failed by its path and is not tried again by
        // name.
        if (found)
            continue;
        std::string error;
        search.library = open(name, error);
        if (search.library) {
            search.loaded = name;
            return search;
        }
    }
    // One line stands for the whole range of names, whose single errors are not kept.
    search.tried.push_back(std::string(kPrefix) + std::to_string(kOldestMinor) + kSuffix + " to " + kPrefix +
                           std::to_string(kNewestMinorByName) + kSuffix + " by name");
    return search;
}

std::string PythonNotFoundDetail(const TPythonSearch& search)
{
    std::string text = "Tried:";
    for (const std::string& t : search.tried)
        text += "\n" + t;
    return text;
}
