// EMK flash-list reader: a stream of one-letter commands that set a flash
// position, size and angle, and 'S' that places one rectangular flash.
// Every flash becomes a rectangle (a rotated box when an angle is set) on
// a new layer "Layer 0" in the main symbol of a freshly cleared layout.
#pragma once

#include "core/objects/VorObject.h"

#include <cstdint>
#include <memory>
#include <string>

class TFormatHost;
class TQ5Layout;
class TVorFile;
class TVorObject;

class TOpenEMK {
public:
    static constexpr int kBufferSize = 262144;

    // Without a host the errors and notices go to the system's boxes.
    TOpenEMK(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr);
    ~TOpenEMK();
    TOpenEMK(const TOpenEMK&) = delete;
    TOpenEMK& operator=(const TOpenEMK&) = delete;

    // Asks for the options, then reads the file. False when the dialog was
    // cancelled or the layout has no main symbol.
    bool Read();
    // Commands dropped because their number left the 32-bit range.
    int64_t DroppedCommands() const { return dropped_; }

    // One number after a command letter: an optional '-' right after the
    // letter, then digits, with line feeds and '!' skipped. `next` receives
    // the character that ended it (-1 at the end of the file). The count
    // may be beyond any integer (infinite for an endless digit run); the
    // caller bounds what it makes of it.
    double ReadEmkNumber(int& next);
    // Adds the record to the active symbol ("Out of memory." when it
    // cannot); one whose fields cannot hold what it was given is skipped.
    void AddObject(const vorrec::TBuilt& built);

    std::string fileName;
    TQ5Layout* layout;
    std::unique_ptr<TVorFile> file;
    int64_t fileLength = 0;
    int64_t charactersRead = 0;
    // Nanometres per count.
    double scale = 0.1;

private:
    int NextChar();
    void Progress();

    TFormatHost* host_;
    int64_t dropped_ = 0;
    bool outOfMemory_ = false;
    int percent_ = -1;
};
