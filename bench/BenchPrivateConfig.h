// The set-up that benchmarks of the editor's code share.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

// Runs offscreen unless a platform is named, and reads and saves the
// editor's settings in a folder of our own; false when it could not be made.
inline bool PrivateConfig(QTemporaryDir& config)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!config.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", QDir::toNativeSeparators(config.path()).toUtf8());
    return true;
}
