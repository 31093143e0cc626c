// Small helpers shared by the tests.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vortest {

// The source tree root and the folder of the built programs.
std::filesystem::path SourceDir();
std::filesystem::path BinDir();
// Sample files written by other tools, kept in tests/data/samples.
std::filesystem::path TestDataDir();

// A fresh empty folder that is removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);

// Runs klayout in batch mode on a Python script that finds the files in its
// variable `paths` (one per line); returns what the script printed, and
// what klayout wrote to its error output in `errors` when asked.
std::string RunKlayout(const std::string& klayout, const std::filesystem::path& script,
                       const std::vector<std::filesystem::path>& files, int timeoutMs = 120000,
                       std::string* errors = nullptr);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

} // namespace vortest
