// Finding the Python library: the newest that loads, and what was tried.
#include "core/files/PythonLibrary.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(PythonLibrary, TheNewestThatLoadsIsTakenAndEveryFailureIsNamed)
{
    vortest::TempDir first, second;
    for (const char* name : {"libpython3.9.so.1.0", "libpython3.12.so.1.0", "libpython3.10.so", "libpython3.x.so.1.0",
                             "libpython3.13.so.1.0.bak"})
        vortest::WriteFile(first / name, "");
    // The same version in a later folder is left to the first.
    vortest::WriteFile(second / "libpython3.12.so.1.0", "");
    vortest::WriteFile(second / "libpython3.11.so.1.0", "");
    const std::vector<std::string> folders{first.Path().string(), "/no/such/folder", second.Path().string()};
    const std::vector<TPythonLibraryFile> found = FindPythonLibraries(folders);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, (first / "libpython3.12.so.1.0").string());
    EXPECT_EQ(found[1].path, (second / "libpython3.11.so.1.0").string());
    EXPECT_EQ(found[2].path, (first / "libpython3.9.so.1.0").string());

    // 3.12 does not load (built for another machine, say): 3.11 does.
    std::vector<std::string> opened;
    int handle = 0;
    const auto open = [&](const std::string& name, std::string& error) -> void* {
        opened.push_back(name);
        if (name == found[1].path)
            return &handle;
        error = "wrong ELF class";
        return nullptr;
    };
    TPythonSearch search = LoadNewestPython(folders, open);
    EXPECT_EQ(search.library, &handle);
    EXPECT_EQ(search.loaded, found[1].path);
    EXPECT_EQ(opened, (std::vector<std::string>{found[0].path, found[1].path}));

    // None loads: every file with its reason, and the names left to the
    // dynamic linker's own search.
    const auto none = [](const std::string&, std::string& error) -> void* {
        error = "cannot open";
        return nullptr;
    };
    search = LoadNewestPython(folders, none);
    EXPECT_EQ(search.library, nullptr);
    EXPECT_EQ(PythonNotFoundDetail(search), "Tried:\n" + found[0].path + ": cannot open\n" + found[1].path +
                                                ": cannot open\n" + found[2].path +
                                                ": cannot open\nlibpython3.6.so.1.0 to libpython3.40.so.1.0 by name");
}

TEST(PythonLibrary, ThisMachinesPythonIsFound)
{
    // The one the tests' Python host runs with.
    const TPythonSearch search = LoadNewestPython(LibraryFolders(), [](const std::string& name, std::string& error) {
        void* library = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!library)
            error = ::dlerror();
        return library;
    });
    ASSERT_NE(search.library, nullptr) << PythonNotFoundDetail(search);
    EXPECT_NE(::dlsym(search.library, "Py_Initialize"), nullptr);
    EXPECT_NE(search.loaded.find("libpython3."), std::string::npos);
    ::dlclose(search.library);
}
