// NC drill file reader: tool selections and hole positions become circles
// on layer 0 of the main symbol. The coordinate format (integer and decimal
// digits, inch or millimetre) is not in the file; the user confirms it in
// the drill options dialog, which starts from the settings file's section
// "Tap".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TFormatHost;
class TQ5Layout;
class TQ5Symbol;
class TVorFile;

class TOpenTAP {
public:
    static constexpr int kBufferSize = 262144;
    // Holes beyond a kilometre from the origin, or wider, are no layout.
    static constexpr double kMaxCoordinate = 1e12;

    // Without a host the errors and notices go to the system's boxes.
    TOpenTAP(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr);
    ~TOpenTAP();
    TOpenTAP(const TOpenTAP&) = delete;
    TOpenTAP& operator=(const TOpenTAP&) = delete;

    // Asks for the format, then reads the file. False when the dialog was
    // cancelled (`Cancelled`), the format is not usable or there is no
    // symbol to read into.
    bool Read();
    bool Cancelled() const { return cancelled_; }
    // Reading stopped before the end of the file.
    bool Incomplete() const { return incomplete_; }

private:
    // The next line without its line feed; false at the end of the file.
    bool ReadLine();
    void ScanLine();
    // The number of an X or Y from `at` on (after the letter): an optional
    // '-', then digits with the decimal point implied by the format.
    double Coordinate(size_t& at) const;
    void Hole();
    void Error(const std::string& text);
    void Notice(const std::string& text);

    std::string fileName_;
    TQ5Layout* layout_;
    TFormatHost* host_;
    std::unique_ptr<TVorFile> file_;
    int64_t length_ = 0;
    int64_t bytes_ = 0;
    // Nanometres per file unit.
    double scale_ = 100.0;
    int digits_ = 6;
    bool inches_ = true;
    std::string line_;
    // Modal from line to line: the tool's diameter (nanometres) and the
    // last coordinates (file units).
    double diameter_ = 500000.0;
    double x_ = 0, y_ = 0;
    TQ5Symbol* symbol_ = nullptr;
    int32_t layer_ = 0;
    int64_t skipped_ = 0;
    int percent_ = -1;
    bool cancelled_ = false;
    bool incomplete_ = false;
    bool stop_ = false;
};
