// The application's own message box: the information icon, the caption
// "Error" and one OK button, for texts the system hands over as they are
// (a program that cannot be started, an engine entry that is missing).
// Through the box sink when one is installed, and not at all while nobody
// could see it.
#pragma once

#include <string>

void ShowApplicationErrorBox(const std::string& text);   // UTF-8
