#include "common/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vortest {

extern const char* const kBuiltFromSourceDir;

fs::path SourceDir()
{
    const char* s = std::getenv("VORANT_SOURCE_DIR");
    return fs::path(s ? s : kBuiltFromSourceDir);
}

fs::path BinDir()
{
    const char* s = std::getenv("VORANT_BIN_DIR");
    if (s)
        return fs::path(s);
    return fs::read_symlink("/proc/self/exe").parent_path();
}

fs::path TestDataDir()
{
    return SourceDir() / "tests" / "data" / "samples";
}

TempDir::TempDir()
{
    std::string tmpl = (fs::temp_directory_path() / "vortest_XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RunKlayout(const std::string& klayout, const fs::path& script, const std::vector<fs::path>& files,
                       int timeoutMs, std::string* errors)
{
    QStringList paths;
    for (const fs::path& f : files)
        paths << QString::fromStdString(f.string());
    QProcess p;
    p.start(QString::fromStdString(klayout),
            {"-b", "-rd", "paths=" + paths.join('\n'), "-r", QString::fromStdString(script.string())});
    p.waitForFinished(timeoutMs);
    if (errors)
        *errors = p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

} // namespace vortest
