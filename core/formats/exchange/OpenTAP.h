// NC drill file reader: tool selections and hole positions become circles
// on layer 0 of the main symbol, slots (G85) and routed paths (G00, M15,
// G01, M16) the polygons of the outline the tool cuts. The header (M48 up to %)
// may state the unit, the zeros kept and the digits (METRIC, INCH, LZ, TZ,
// the ";FILE_FORMAT=" comment) and defines the tools; the user confirms a
// coordinate format in the drill options dialog, which starts from the
// settings file's section "Tap" and applies where the file is silent. Zeros
// the file does not state are taken from how its numbers are written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
    // A header keyword line (METRIC, INCH, FMAT, ICI ...).
    void Keyword();
    // The value of an X or Y in file units from its text: an optional '-',
    // then digits with the decimal point implied by the format, or written.
    double Coordinate(const std::string& text) const;
    // The diameter of the next hole in nanometres: the tool's, or half a
    // millimetre for one that has none.
    double Diameter();
    void Hole(double x, double y);
    // Whether the reading goes on after a hole or slot was stored: false
    // (stopped, with the error) only for want of memory.
    bool Kept(const class TStored& answer);
    void Slot(const std::vector<double>& xy);
    // The unit the file states; digits follow the unit's custom unless the
    // dialog's unit is the same or the file states them too.
    void SetUnit(bool inches);
    void Error(const std::string& text);
    void Notice(const std::string& text);

    std::string fileName_;
    TQ5Layout* layout_;
    TFormatHost* host_;
    std::unique_ptr<TVorFile> file_;
    int64_t length_ = 0;
    int64_t bytes_ = 0;
    bool inches_ = true;
    std::string line_;
    // Modal from line to line: the tool's diameter (nanometres) and the
    // last coordinates (file units).
    double diameter_ = 500000.0;
    double x_ = 0, y_ = 0;
    // The format: integer and decimal digits, trailing zeros kept (TZ: the
    // digits are an integer of decimals) or not (the digits fill the format
    // from the left), and what the file stated of it.
    int integers_ = 2, decimals_ = 4;
    bool dialogInches_ = true;
    bool trailingKept_ = false;
    bool digitsStated_ = false;
    bool header_ = false;
    bool incremental_ = false;
    // G93: the origin of the coordinates that follow, in file units.
    double zeroX_ = 0, zeroY_ = 0;
    // Rout mode (G00): the tool is down between M15 and M16; the path so far
    // in nanometres.
    bool rout_ = false;
    bool down_ = false;
    std::vector<double> path_;
    // Tool number to diameter in file units, and its unit: 1 inch, 2
    // millimetre, 0 not yet stated by the file (the unit it states later
    // holds, else the dialog's).
    struct TTool {
        double value;
        int unit;
        // As the file defines it, for notices.
        std::string text;
    };
    std::map<int64_t, TTool> tools_;
    // The definition of the diameter in force ("T3 C-1"), empty for a tool
    // the file never sized.
    std::string toolText_;
    // Tools whose diameter no hole can have (at most ten), and the first
    // format comment that could not be used with the count of them.
    std::set<std::string> badTools_;
    std::string badComment_;
    int64_t badComments_ = 0;
    bool unitStated_ = false;
    std::set<int64_t> undefined_;
    bool ended_ = false;
    TQ5Symbol* symbol_ = nullptr;
    int32_t layer_ = 0;
    int64_t skipped_ = 0;
    // Repeat commands beyond the bound, and lines whose coordinate is no
    // number: said after the read.
    int64_t cutRepeats_ = 0;
    int64_t unreadable_ = 0;
    int percent_ = -1;
    bool cancelled_ = false;
    bool incomplete_ = false;
    bool stop_ = false;
};
