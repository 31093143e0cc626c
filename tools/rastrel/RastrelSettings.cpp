/*
 * Keeps the converter's settings in an ini file and runs its command-line conversion. LoadSettings
 * hands back raw numbers, so ClampParams has to follow before they are used. RunBatch shows the
 * full path: settings, clamps, arguments on top of them, picture, threshold, CIF file, and last
 * the settings saved again. The file name LoadSettings returns is the one to pass to SaveSettings,
 * and an empty one turns saving off.
 */
#include "tools/rastrel/RastrelSettings.h"

#include "foundation/KtIniFile.h"
#include "foundation/KtNumberText.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace rastrel {

namespace {

const char* const kSettings = "Settings";
const char* const kWindow = "Window";

// The settings dialogs of the original read numbers as text of up to 31
// characters and take its leading whole number.
int32_t ReadNumberText(const TKtIniFile& ini, const char* key, const char* def)
{
    // The default stands in for a missing key only; a key that is present but empty is parsed as
    // it is, unlike in ReadInt.
    std::string text = ini.Get(kSettings, key).value_or(def);
    if (text.size() > 31)
        text.resize(31);
    const long long v = ktnum::ReadLeadingInteger(text);
    // Clamping before the cast keeps a big number from wrapping: 4000000000 becomes 2147483647.
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

int32_t ReadInt(const TKtIniFile& ini, const char* section, const char* key, int32_t def)
{
    const auto text = ini.Get(section, key);
    // An empty value counts as missing here, so "Top=" keeps the caller's value.
    if (!text || text->empty())
        return def;
    return static_cast<int32_t>(std::clamp<long long>(ktnum::ReadLeadingInteger(*text), INT32_MIN, INT32_MAX));
}

void Report(const TRastrelCallbacks& callbacks, const std::string& text)
{
    if (callbacks.MessageBox)
        callbacks.MessageBox("Error", text);
}

} // namespace

std::string SettingsFileName()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path is taken. A relative XDG_CONFIG_HOME falls through to HOME, and a
    // relative HOME gives an empty name, which LoadSettings reports as a failure.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = std::string(home) + "/.config";
    }
    return base + "/Tarnex/Vorant5/bmimport.ini";
}

std::string LoadSettings(TRastrelSettings& settings, const TRastrelCallbacks& callbacks, const std::string& fileName)
{
    const char* const failure = "Unable to open or create configuration file.";
    if (fileName.empty()) {
        Report(callbacks, failure);
        return {};
    }
    TKtIniFile ini;
    if (!ini.Load(fileName)) {
        // Only a missing file is created; an unreadable one is left alone.
        bool created = false;
        if (ini.MissingFile()) {
            std::error_code ec;
            // The error code is not looked at: if the folders could not be made, the open below
            // fails and reports it.
            std::filesystem::create_directories(std::filesystem::path(fileName).parent_path(), ec);
            // O_EXCL makes the open fail if the file has appeared since Load, so contents written
            // by another process are never touched.
            const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                created = ::close(fd) == 0;
            }
        }
        if (!created) {
            Report(callbacks, failure);
            return {};
        }
    }
    TRastrelParams& p = settings.Params;
    p.PixelSize = ReadNumberText(ini, "PixelSize", "1");
    p.Threshold = ReadNumberText(ini, "Threshold", "127");
    p.MaxNodes = ReadNumberText(ini, "MaxNodes", "200");
    p.Invert = ReadInt(ini, kSettings, "Invert", 0) != 0;
    p.UsePolygons = ReadInt(ini, kSettings, "UsePolygons", 0) != 0;
    TWindowPlacement& w = settings.Window;
    // The present value is the default, so a missing key leaves the place as the caller set it up.
    w.Top = ReadInt(ini, kWindow, "Top", w.Top);
    w.Left = ReadInt(ini, kWindow, "Left", w.Left);
    w.Height = ReadInt(ini, kWindow, "Height", w.Height);
    w.Width = ReadInt(ini, kWindow, "Width", w.Width);
    w.Maximized = ReadInt(ini, kWindow, "Maximized", 0) != 0;
    return fileName;
}

bool SaveSettings(const std::string& fileName, const TRastrelSettings& settings)
{
    if (fileName.empty())
        return false;
    TKtIniFile ini;
    // Starting from the file's present contents keeps keys that are not set below. A missing file
    // is fine, but one that exists and cannot be read ends the save before anything is written
    // over it.
    if (!ini.Load(fileName) && !ini.MissingFile())
        return false;
    const TRastrelParams& p = settings.Params;
    const TWindowPlacement& w = settings.Window;
    using ktnum::FormatInteger;
    ini.Set(kSettings, "PixelSize", FormatInteger(p.PixelSize));
    ini.Set(kSettings, "Threshold", FormatInteger(p.Threshold));
    ini.Set(kSettings, "MaxNodes", FormatInteger(p.MaxNodes));
    ini.Set(kSettings, "Invert", p.Invert ? "1" : "0");
    ini.Set(kSettings, "UsePolygons", p.UsePolygons ? "1" : "0");
    // The size of a maximised or minimised window is not the one to restore, so the stored normal
    // place stays.
    if (!w.Maximized && !w.Minimized) {
        ini.Set(kWindow, "Top", FormatInteger(w.Top));
        ini.Set(kWindow, "Left", FormatInteger(w.Left));
        ini.Set(kWindow, "Height", FormatInteger(w.Height));
        ini.Set(kWindow, "Width", FormatInteger(w.Width));
    }
    ini.Set(kWindow, "Maximized", w.Maximized ? "1" : "0");
    return ini.Save(fileName);
}

// Pulls each value to the nearest end of its range: pixel size 0 becomes 1, 50 nodes become 200,
// threshold 300 becomes 255.
void ClampParams(TRastrelParams& params)
{
    params.PixelSize = std::clamp(params.PixelSize, MinPixelSize, MaxPixelSize);
    params.MaxNodes = std::clamp(params.MaxNodes, MinMaxNodes, MaxMaxNodes);
    params.Threshold = std::clamp(params.Threshold, MinThreshold, MaxThreshold);
}

bool StrToInt(const std::string& text, int32_t& value, std::string& error)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && ktnum::IsSpace(text[b]))
        ++b;
    while (e > b && ktnum::IsSpace(text[e - 1]))
        --e;
    // For " -12 " b is 1, e is 4 and i is 2, so the digits are "12" while the sign stays in the
    // text parsed below. A sign alone leaves i equal to e and fails.
    size_t i = b;
    if (i < e && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool ok = i < e;
    for (size_t k = i; k < e; ++k)
        ok = ok && ktnum::IsDigit(text[k]);
    if (ok) {
        const long long v = ktnum::ReadLeadingInteger(std::string_view(text).substr(b, e - b));
        // The range is tested on the wide number, so 2147483648 is refused instead of clamped.
        // `value` is written on success only.
        ok = v >= INT32_MIN && v <= INT32_MAX;
        if (ok)
            value = static_cast<int32_t>(v);
    }
    if (!ok)
        error = "'" + text + "' is not a valid integer value";
    return ok;
}

bool ParseBatchArguments(const std::vector<std::string>& args, TRastrelParams& params, TBatchJob& job,
                         std::string& error)
{
    if (args.size() < 2) {
        error = "A picture file and a CIF file are needed.";
        return false;
    }
    // Batch defaults in argument order: pixel size, invert, threshold, nodes. They replace the
    // stored settings, and arguments after the sixth are ignored.
    int32_t values[4] = {1, 0, 127, 0};
    for (size_t i = 2; i < std::min<size_t>(args.size(), 6); ++i)
        if (!StrToInt(args[i], values[i - 2], error))
            return false;
    job.Picture = QFile::decodeName(args[0].c_str());
    job.CIFFile = QFile::decodeName(args[1].c_str());
    params.PixelSize = std::clamp(values[0], MinPixelSize, MaxPixelSize);
    params.Invert = values[1] != 0;
    params.Threshold = std::clamp(values[2], MinThreshold, MaxThreshold);
    // The last number is both switch and limit: 500 turns polygons on with 500 nodes, 0 turns them
    // off and clamps the limit to 200. Without it polygons are off and MaxNodes stays as loaded.
    if (args.size() > 5) {
        params.UsePolygons = values[3] != 0;
        params.MaxNodes = std::clamp(values[3], MinMaxNodes, MaxMaxNodes);
    } else {
        params.UsePolygons = false;
    }
    return true;
}

bool LoadPicture(const QString& fileName, QImage& picture, std::string& error)
{
    QImageReader reader(fileName);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        error = "Cannot read the picture \"" + fileName.toStdString() + "\": " + reader.errorString().toStdString() + ".";
        return false;
    }
    // Assigned after a successful read only, so on failure the caller's picture is unchanged.
    picture = ToRGB24(image);
    return true;
}

int RunBatch(const std::vector<std::string>& args, std::string& errors, const std::string& settingsFile)
{
    TRastrelCallbacks callbacks;
    callbacks.MessageBox = [&](const std::string&, const std::string& text) { errors += text + "\n"; };
    TRastrelSettings settings;
    // A settings failure does not end the run: its text lands in `errors`, the defaults are used
    // and `file` is empty, so SaveSettings does nothing.
    const std::string file = LoadSettings(settings, callbacks, settingsFile);
    ClampParams(settings.Params);

    TBatchJob job;
    std::string error;
    QImage picture;
    if (!ParseBatchArguments(args, settings.Params, job, error) || !LoadPicture(job.Picture, picture, error)) {
        errors += error + "\n";
        // Exit code 2 means bad arguments or an unreadable picture, and the settings file is not
        // rewritten; 1 means the CIF file could not be written.
        return 2;
    }
    const QImage result = ApplyThreshold(picture, settings.Params.Threshold, settings.Params.Invert);
    const bool written = WriteCIFFile(reinterpret_cast<const char16_t*>(job.CIFFile.utf16()), result, settings.Params);
    // Saved whether or not the CIF file was written, so the batch values become the window's next
    // start values.
    SaveSettings(file, settings);
    if (!written) {
        errors += "Cannot write the CIF file \"" + job.CIFFile.toStdString() + "\".\n";
        return 1;
    }
    return 0;
}

} // namespace rastrel
