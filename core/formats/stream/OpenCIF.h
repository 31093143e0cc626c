// CIF reader. The file is mapped into memory and parsed in place by one
// parser thread, which reads the top level, creates symbols and layers in
// file order and hands the body of every symbol definition to a pool of
// definition workers; the main thread waits meanwhile (in the modal
// wait-and-cancel dialog when a user is there to press Cancel).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TQ5Layout;
class TQ5Layer;
class TFormatHost;
class TObjectBudget;
class THierarchyDepths;
class TReadCIFThread;
class TDlgCancel;

// Option bits of the reader.
enum TCIFReadOptions : int {
    cifIgnoreExtensions = 1,   // the system's extension comments are ignored
    cifIgnoreWireStyles = 2,   // wires keep the round end style
};

class TOpenCIF {
public:
    // Opens and maps the file; shows "Error while opening file." (through
    // the host) when it cannot be opened. The host gets the texts and the
    // progress; null: the system's boxes, after the read.
    TOpenCIF(TQ5Layout* layout, const std::string& fileName, int options, TFormatHost* host = nullptr);
    ~TOpenCIF();
    TOpenCIF(const TOpenCIF&) = delete;
    TOpenCIF& operator=(const TOpenCIF&) = delete;

    // False when the file was not mapped or the reading was cancelled.
    bool Read();
    // The dialog's cancel: stops the parser and its workers and waits.
    void CancelPressed();

    // Definition workers; 0 parses every body on the parser thread.
    // Set before Read; the default follows the processor count (2 to 16).
    int NumSlots;
    // Bodies shorter than this many bytes are read on the parser thread:
    // handing a few statements to a worker costs more than reading them.
    // 0 hands every body to the workers.
    int64_t InlineBodyBytes = 8192;
    // Room each definition is given while it is read, in words (at least
    // the body's length); small values suit many tiny files (the fuzzer).
    uint64_t ReadingReserve;
    // Most objects the load may create; 0 (the default) scales the bound
    // to the file. Set before Read.
    uint64_t ObjectLimit = 0;

    // Results of the read.
    bool WireStylesDropped() const { return wireStylesDropped_; }
    bool SymbolsRenumbered() const { return symbolsRenumbered_; }
    bool OutOfMemory() const { return outOfMemory_; }
    // Every symbol's placed-symbol list was kept as its records were read.
    bool PlacementsCounted() const { return !outOfMemory_; }
    // The read stopped early: out of memory, a definition without its "DF"
    // or a statement or comment cut off by the end of the file.
    bool Incomplete() const { return incomplete_; }
    // Reading stopped because the file nests deeper than a layout keeps.
    bool TooDeep() const { return tooDeep_; }
    int VersionCode() const { return version_; }

private:
    friend class TReadCIFThread;

    // Layer look-up shared by the parser and its workers: the layer of that
    // short name, else the first of that long name. `longNameOnly` tells
    // that only a layer this read made bears the name, as its long name.
    int FindLayer(const std::string& name, bool* longNameOnly = nullptr);
    int InsertNewLayer(TQ5Layer* layer, bool defaultColours);
    // Gives the whole pages of the mapped text in [from, to) back to the
    // system, for text no thread reads again (pages touched later would be
    // read from the file anew). Returns the start of the first page not
    // given back at or before `to`: the next range starts there.
    const char* ReleaseText(const char* from, const char* to) const;

    TQ5Layout* layout_;
    std::string fileName_;
    std::string folder_;
    int options_;
    TFormatHost* host_;
    std::unique_ptr<TFormatHost> ownHost_;
    int fd_ = -1;
    int64_t size_ = 0;
    const char* data_ = nullptr;
    int64_t pageSize_ = 4096;

    std::mutex layerMutex_;
    struct TLayerName {
        std::string shortName, longName;
        int id;
    };
    std::vector<TLayerName> layerNames_;
    // Layers from here on in `layerNames_` were made by this read.
    size_t layoutLayers_ = 0;
    int layerCounter_ = 0;

    std::atomic<bool> stop_{false};
    std::atomic<bool> outOfMemory_{false};
    std::atomic<bool> incomplete_{false};
    // Where the text ends when it ends before a statement or comment does;
    // the read says it once.
    enum TCutInside { ciNowhere, ciStatement, ciComment };
    std::atomic<int> cutInside_{ciNowhere};
    std::atomic<bool> wireStylesDropped_{false};
    // Label strings cut to what a label holds.
    std::atomic<int64_t> labelsCut_{0};
    // Shapes whose values their records cannot hold (a regular polygon's
    // offset, an arc's start or end, a wire's width): read as the polygon
    // the file gives behind an extension comment, or left out.
    std::atomic<bool> fieldsTooNarrow_{false};
    // Calls or arrays left out that scale by 0 or by no number.
    std::atomic<bool> badPlacements_{false};
    std::unique_ptr<TObjectBudget> budget_;
    std::atomic<bool> overBudget_{false};
    bool symbolsRenumbered_ = false;
    // The layout's database unit in metres, from "(VorDatabaseUnit ...)";
    // 0 when the file has none. Written by the parser thread alone.
    double databaseUnit_ = 0;
    // Kept by the parser thread alone, from the calls it meets while it
    // scans each body.
    std::unique_ptr<THierarchyDepths> depths_;
    bool tooDeep_ = false;
    bool success_ = false;
    int version_ = 0;
    TDlgCancel* dialog_ = nullptr;
};

// Texts of the reader.
inline constexpr const char* kCIFCutInStatement =
    "The file ends inside a statement: it is cut short. What was read up to there is kept.";
inline constexpr const char* kCIFCutInComment =
    "The file ends inside a comment: it is cut short. What was read up to there is kept.";
inline constexpr const char* kCIFEmptyFile = "The file %s is empty.";
inline constexpr const char* kCIFBadPlacements =
    "Some symbol calls or arrays scale by 0 or by a factor that is not finite.\nThey were left out.";
inline constexpr const char* kCIFScaleNotPositive = "The scale factor of symbol %d is not positive.";
