// The mark of a script record that came from a file: such a script runs
// only once the user has let the scripts of that file run (the question
// "This layout contains %d scripts. Run them?", once per file, or the
// question turned off in the preferences). Copies of the record carry the
// mark along; no file format stores it.
#pragma once

#include <cstdint>

inline constexpr uint8_t ofStoredScript = 0x04;
