// Rastrel's settings file "bmimport.ini" and its batch command line.
#pragma once

#include "tools/rastrel/RastrelCore.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace rastrel {

// The window's place as stored: Left and Top are the frame's position,
// Width and Height the window's inner size.
struct TWindowPlacement {
    int32_t Top = 120;
    int32_t Left = 160;
    int32_t Height = 534;
    int32_t Width = 854;
    bool Maximized = false;
    bool Minimized = false; // never stored; stops the place being written
};

struct TRastrelSettings {
    TRastrelParams Params;
    TWindowPlacement Window;
};

// $XDG_CONFIG_HOME/Tarnex/Vorant5/bmimport.ini (~/.config when unset); empty
// when neither that nor a home folder is known.
std::string SettingsFileName();

// Reads the settings file (not clamped). When the file is missing it is
// created empty, folders included. Returns the file name, or an empty text
// when the file can be neither read nor created; `MessageBox` was then told
// "Unable to open or create configuration file." and nothing was read.
std::string LoadSettings(TRastrelSettings& settings, const TRastrelCallbacks& callbacks,
                         const std::string& fileName = SettingsFileName());

// Writes the parameters and the window's place (its position and size only
// while neither maximised nor minimised). Nothing without a file name.
bool SaveSettings(const std::string& fileName, const TRastrelSettings& settings);

// The start-up clamps: PixelSize 1..10000, MaxNodes 200..30000, Threshold
// 0..255.
void ClampParams(TRastrelParams& params);

// A whole number as the window's edits and the command line take it: blanks
// around an optional sign and decimal digits within 32 bits. False, with
// "'<text>' is not a valid integer value" in `error`, otherwise.
bool StrToInt(const std::string& text, int32_t& value, std::string& error);

// The batch arguments (without the program): the picture, the CIF file,
// then optionally pixel size, invert, threshold and maximum nodes. Missing
// ones take the batch defaults; MaxNodes keeps the value in `params` when
// its argument is missing. False with the reason for a bad argument.
struct TBatchJob {
    QString Picture;
    QString CIFFile;
};
bool ParseBatchArguments(const std::vector<std::string>& args, TRastrelParams& params, TBatchJob& job,
                         std::string& error);

// Loads a picture through the picture readers as a 24-bit image; false
// with the reason when it cannot be read.
bool LoadPicture(const QString& fileName, QImage& picture, std::string& error);

// The whole batch conversion: settings, arguments, picture, CIF, settings.
// Returns the exit code; reasons go to `errors`, one line each.
int RunBatch(const std::vector<std::string>& args, std::string& errors,
             const std::string& settingsFile = SettingsFileName());

} // namespace rastrel
