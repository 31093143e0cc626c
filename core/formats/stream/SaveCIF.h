// CIF writer. While it runs, `CurrentCIFWriter` points at it and the objects
// write themselves through it.
//
// Made for one save: with a layout and a file dialog (its file name and
// options), with a layout and no dialog for an automatic backup, or with
// nothing at all, when the output stays in memory (`Output`) for the
// objects' own tests.
#pragma once

#include "core/formats/stream/FormatHost.h"
#include "core/files/SafeFile.h"

#include <cstdint>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TQ5Layer;
class TQ5Layout;
class TQ5Symbol;
class TKtFileDialog;

class TSaveCIF {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // Instances are written as their contents.
    bool Flatten = false;
    // Empty symbol definitions and the instances of them are left out.
    bool RemoveEmptySymbols = false;
    // Definitions the main symbol does not reach are left out.
    bool RemoveUnusedSymbols = false;
    // Instances with a scale that plain CIF cannot express were written
    // (reported at the end of the save); the second one when that happened
    // without the editor's extensions.
    bool ScaledInstance = false;
    bool ScaledInstanceStrict = false;
    // No extension comments for the editor's own objects.
    bool NoVorantExtensions = false;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Set while the objects run once to find the coarsest unit, writing nothing.
    bool MeasuringPass = false;
    // Objects done, behind the progress report.
    int64_t ObjectCount = 0;
    // Nanometres per CIF unit of the definition being written.
    double CurrentUnit = 1.0;
    // Head of the layout's layer list (short names of the "L" statements).
    const TQ5Layer* Layers = nullptr;
    // End style of the wire-style comment in force; -1 (none) at the start
    // of every symbol definition.
    int WireStyle = -1;
    // Wires the standard cannot hold, reported once after the save: flat or
    // extended ends, and wires of one node.
    bool NonStandardWires = false;
    bool SingleNodeWires = false;
    // Coordinates were rounded to the polygon grid.
    bool Rounded = false;
    // Texts, scripts or groups with fewer member records than they declare.
    bool IncompleteText = false;
    bool IncompleteGroup = false;
    // Texts and labels whose carriage returns were left out: the reader
    // drops every one, a line feed alone ends a line.
    int64_t TextsWithReturns = 0;
    // An automatic backup: no dialog options, no closing messages.
    bool Backup = false;
    // The number the next symbol the writer makes for itself gets (array
    // expansions, variants, the main symbol).
    int32_t NextSymbolIndex = 1;
    // Records of kinds this format has no form for, named after the save.
    TUnwrittenRecords Unwritten;

    // Output kept in memory, no layout.
    TSaveCIF();
    // Output to the dialog's file, or the layout's backup file without a
    // dialog. The host receives the texts and progress (null: the boxes,
    // after the save).
    TSaveCIF(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host = nullptr);
    ~TSaveCIF();
    TSaveCIF(const TSaveCIF&) = delete;
    TSaveCIF& operator=(const TSaveCIF&) = delete;

    // Writes the file (all layers, or the one layer of that id). True when
    // every step and every write succeeded and the file replaced the target.
    bool Save();
    bool Save(int layerId);
    // The save wrote nothing because a definition holds numbers beyond the
    // 32 bits that other readers of the format take: the writer said so,
    // and another folder would not help.
    bool Refused() const { return !beyond_.empty() || refusedFlat_; }

    // The file written (the backup's name in backup mode).
    const std::string& FileName() const { return fileName_; }
    // The backup file of a layout: the engine's backup folder (the private
    // folder when that is the shared temporary folder), "Vorant_<process
    // id>_<instance>_" and the file name part with the extension ".cif"
    // ("noname.cif" without a file). Empty when it would not fit 260
    // characters or no folder can be had.
    static std::string BackupFileName(const TQ5Layout* layout);

    // True when the layer is written; it becomes the current layer, and a
    // written layer that differs from the last one gets its "L" statement.
    bool WriteLayer(int layer);
    int CurrentLayer() const { return currentLayer_; }

    // Output of the objects' statements (nothing in the measuring pass).
    void WriteText(const char* text);
    void WriteText(const char16_t* text);
    void WriteLine(const char* text);
    void WriteLine(const char16_t* text);
    // A blank and the value.
    void WriteInteger(int64_t v);
    // A blank and v in the current unit, rounded half away from zero; in the
    // measuring pass it narrows the unit until v is a multiple of it.
    void WriteCoordinate(double v);
    // The centre between two coordinates, given as their sum: written like
    // a coordinate; the unit pass notes it, so that a definition whose
    // centres fall halfway between two steps of its unit is written in half
    // steps (the corners fix the unit, the centres only halve it).
    void WriteCentre(double sum);
    // True when the box of these corners (x1, y1, x2, y2) is written as the
    // polygon of its corners, which the box statement cannot hold in 32-bit
    // numbers: a side too long, or, in a definition whose half steps would
    // leave 32 bits, a centre halfway between two steps. Counted for the
    // notice after the save.
    bool BoxAsCorners(const double v[4]);
    // One line of the layer table.
    // The label statement "94 string x y;" on the current layer; `placed`:
    // the label has a size or an orientation, which the statement cannot
    // hold (counted and said once after the save).
    void WriteLabel(double x, double y, const std::u16string& text, bool placed = false);
    void WriteLayerInfo(const TQ5Layer* layer);


    // Everything written and not yet handed to the file (all of it when
    // there is no file).
    const std::string& Output() const { return output_; }

    // The "DS" statement of a definition in that unit: "DS%d %d 1;" for a
    // unit of 10 nm or coarser, "DS%d 1 %d;" for a power of ten below, and
    // the exact fraction otherwise.
    static std::string DefinitionHeader(int32_t index, double unit);

    // Into memory, for the clipboard: the header and layer table, the
    // definitions below the symbol (each once, before those that place it,
    // with their variants), the symbol's own definition and the end mark.
    // `Layout` must be the symbol's layout.
    void WriteDefinitionText(TQ5Symbol* symbol);

private:
    void Narrow(double v);
    void NoteCentre(double sum);
    // Header, layers, definitions and end mark, into the file.
    void WriteFile();
    // After a definition was written: what its numbers beyond 32 bits ask
    // of the save.
    void CheckDefinitionRange(int32_t index, const std::string& name, bool halved);
    void HalveForCentres();
    void FlushBuffer();
    void Progress(int percent);
    void Error(const std::string& text);
    void Warning(const std::string& text);
    void ShowErrors();
    void WriteLayers();
    void WriteSymbols();
    // The symbol's shown data set as definition `index` named `name`.
    void WriteSymbolDef(TQ5Symbol* symbol, int32_t index, const std::string& name);
    void WriteMainSymbol();
    void UnitGuideLines(const TQ5Symbol* symbol);
    void WriteGuideLines(const TQ5Symbol* symbol);
    void MarkUsedSymbols();
    // The names of the definitions, each as the "9" statement can hold it
    // and all different; the changed ones are named in the report.
    void AssignNames();
    std::string WrittenName(const TQ5Symbol* symbol) const;
    void AssignLayerNames();
    std::string WrittenLayerName(const TQ5Layer* layer) const;
    bool Exported(const TQ5Symbol* symbol) const;
    // A definition under its own number, then each of its variants.
    void WriteDefinitionWithVariants(TQ5Symbol* symbol);

    int currentLayer_ = -1;
    // The definition being written holds a number beyond 32 bits.
    bool beyond32_ = false;
    // Definitions (by the number written) whose boxes' centres would take
    // half steps beyond 32 bits: a second writing keeps them in the
    // corners' unit. The definitions that even that unit cannot hold, by
    // name, refuse the file. Boxes written as polygons then: per
    // definition its name and their count.
    std::set<int32_t> wholeSteps_;
    bool rewrite_ = false;
    std::vector<std::string> beyond_;
    bool wholeStepsNow_ = false;
    int64_t cornerBoxes_ = 0;
    std::vector<std::pair<std::string, int64_t>> cornerBoxesIn_;
    // Of those, the boxes with a side beyond 32 bits, and those that only
    // their centre halfway between two steps of a whole-step definition
    // sent there.
    int64_t longSides_ = 0;
    int64_t halfCentres_ = 0;
    // Greatest common divisor of the centres noted in the unit pass, in
    // half picometres (0: none).
    int64_t centres_ = 0;
    // Labels written upright at the standard size, for the notice after
    // the save.
    int64_t labelsUnplaced_ = 0;
    std::string output_;
    std::string fileName_;
    std::unique_ptr<TVorSafeFile> file_;
    TFormatHost* host_ = nullptr;
    // A flattened file that would expand past what it can sensibly hold.
    bool refusedFlat_ = false;
    std::unique_ptr<TFormatHost> ownHost_;
    int errors_ = 0;
    int64_t totalObjects_ = 0;
    std::set<int32_t> usedSymbols_;
    // Per symbol: its name when the save began and the name written.
    std::map<const TQ5Symbol*, std::pair<std::string, std::string>> names_;
    std::vector<std::pair<std::string, std::string>> renamed_;
    // The names of the "L" statements: each layer's short name as one word,
    // all different, so that no two layers become one when read back.
    std::map<const TQ5Layer*, std::string> layerNames_;
    std::vector<std::pair<std::string, std::string>> renamedLayers_;
};

extern TSaveCIF* CurrentCIFWriter;

// A file name as a comment holds it (UTF-8): a "(" or ")" that would leave
// the comment's parentheses unbalanced, every "%" and the line ends are
// written as "%" and two hexadecimal digits, so that the comment ends where
// it should for every reader of the file. `CIFCommentNameText` reads it back.
std::string CIFCommentName(const std::string& name);
std::string CIFCommentNameText(const std::string& written);
