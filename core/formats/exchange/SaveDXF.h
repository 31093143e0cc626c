// DXF writer: an ASCII drawing of release 10. Every symbol but the main one
// becomes a block (each parameter variant a block of its own), the main
// symbol's objects become the entities. While it runs, `CurrentDXFWriter`
// points at it and the objects write themselves through it.
//
// A writer made with a file dialog writes to a temporary file beside the
// target, which replaces the target only after the whole file was written;
// one made without writes into memory (`Output`).
#pragma once

#include "core/formats/stream/FormatHost.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TFormatHost;
class TKtFileDialog;
class TQ5Layer;
class TQ5Layout;
class TQ5Symbol;
class TVorMatrix;
class TVorSafeFile;

class TSaveDXF {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // False only while a single layer is exported (`LayerId`).
    bool AllLayers = true;
    int LayerId = -1;
    // Head of the layout's layer list (the long names of the entities).
    const TQ5Layer* Layers = nullptr;
    // Nanometres per drawing unit.
    double Unit = 1000.0;
    // Records of kinds this format has no form for, named after the save.
    TUnwrittenRecords Unwritten;
    // Room for an object's outline and its bulges, kept from object to
    // object so that it is neither allocated nor cleared for each.
    std::vector<double> Scratch;
    // Room for the directions of a wire's segments, kept likewise.
    std::vector<double> Directions;

    // In memory, for one object's entities.
    TSaveDXF();
    // The file of the dialog's name; without a host the messages go to the
    // system's boxes.
    TSaveDXF(TQ5Layout* layout, TKtFileDialog* dialog, TFormatHost* host = nullptr);
    ~TSaveDXF();
    TSaveDXF(const TSaveDXF&) = delete;
    TSaveDXF& operator=(const TSaveDXF&) = delete;

    // The whole layout, or only the shapes of one layer (with every block
    // and insert). Asks for the unit first. False when the dialog was
    // cancelled (`Cancelled`), the file would hold more than `maxShapes`
    // entities (`Refused`, said in a box) or a write failed (the writing
    // stops there); the target is then untouched.
    bool Save();
    bool Save(int layer);
    bool Cancelled() const { return cancelled_; }
    bool Refused() const { return refused_; }
    // Every array element is an INSERT of its own: entities (shapes and
    // inserts) beyond this many are refused before anything is written.
    uint64_t maxShapes;
    // The entities the whole file would hold, every block once and every
    // array element as an insert; counted up to `limit` + 1 at most. A
    // layer's file (`layer` not -1) holds no shapes of other layers.
    // `inserts`, unless null, receives how many of them are INSERTs.
    uint64_t CountEntities(uint64_t limit, int layer = -1, uint64_t* inserts = nullptr) const;
    // The refusal of a file of that many entities past `maxShapes`, naming
    // what is over: the symbol placements (INSERTs), the shapes, or both
    // together; empty within the bound.
    std::string Refusal(uint64_t entities, uint64_t inserts, const std::string& what) const;

    void WriteHeader();
    void WriteLayers();
    void WriteSymbols();
    void WriteSymbolDef(TQ5Symbol* symbol);

    // False when that layer is not written.
    bool WriteLayer(int layer) const { return AllLayers || layer == LayerId; }
    // POLYLINE entity of n points on the layer; a closed one repeats its
    // first point at the end unless the last point is that point already.
    // Group 70 tells closed outlines (1) from open centre lines (0). A
    // vertex whose bulge (one per point, when given) is not 0 starts an arc
    // to the next vertex (group 42).
    void WritePolyline(const double* xy, int n, int closed, int layer, const double* bulges = nullptr);
    // CIRCLE entity of centre (v[0], v[1]) and radius v[2] on the layer.
    void WriteCircle(const double* v, int layer);
    // INSERT of the block of the symbol of that index (nothing when the
    // layout has no such symbol), or of the block name given (a parameter
    // variant's "PSymbol%d_%d").
    void WriteSymbol(int index, const TVorMatrix* m);
    void WriteSymbol(const std::string& name, const TVorMatrix* m);
    // Every element of an array as one INSERT of the block of the symbol of
    // that index (or of the block name given), columns outer; nothing when
    // the magnification is 0 or the layout has no such symbol.
    void WriteArray(int index, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                    double y2, double magnification, double angle);
    void WriteArray(const std::string& name, int columns, int rows, double x0, double y0, double x1, double y1,
                    double x2, double y2, double magnification, double angle);

    void WriteGroup(int code, const std::string& value);
    void WriteDouble(int code, double v);
    void WriteInteger(int code, int v);

    // What is still in memory (everything, without a file).
    const std::string& Output() const { return output_; }

    // The block names of a layout's symbols (main symbol excepted) and of
    // their parameter variants ("PSymbol%d_%d" as key), every one distinct
    // regardless of case, as bytes of the code page. A name whose spaces
    // became underscores and met a taken name is told through `error` and
    // gets a suffix "_1", "_2", ...; a name with characters DXF does not
    // allow in names gets '_' for them and lands in `renamed` (old, new).
    static void BlockNames(const TQ5Layout* layout, std::map<int, std::string>& byIndex,
                           std::map<std::string, std::string>& variants,
                           const std::function<void(const std::string&)>& error,
                           std::vector<std::pair<std::string, std::string>>* renamed = nullptr,
                           const std::string& codePage = "ANSI_1252");
    // A name as DXF allows it in its tables: spaces and the characters
    // < > / \ " : ; ? * | = , ` and controls become '_', characters the
    // code page lacks too; an empty name becomes "_". In UTF-8.
    static std::string LegalName(const std::string& utf8, const std::string& codePage);
    // The first code page of the writable ones that holds every name.
    static std::string CodePageFor(const std::vector<std::string>& utf8Names);
    // The code page the file states and its names are written in.
    const std::string& CodePage() const { return codePage_; }

private:
    const std::string& LayerName(int layer) const;
    void MakeLayerNames(std::vector<std::pair<std::string, std::string>>& renamed);
    std::string BlockOf(const std::string& name) const;
    void Flush();
    // A write failed: the rest of the walk writes nothing.
    bool Stopped() const;
    // A real as "%lf" writes it, without its group code.
    void AppendReal(double v);
    void Progress();
    void Error(const std::string& text);
    void Notice(const std::string& text);
    void WriteBlock(TQ5Symbol* symbol, const std::string& name);

    TFormatHost* host_ = nullptr;
    std::unique_ptr<TVorSafeFile> file_;
    std::string output_;
    bool cancelled_ = false;
    bool refused_ = false;
    int64_t written_ = 0;
    int64_t total_ = 0;
    int percent_ = -1;
    std::map<int, std::string> indexNames_;
    std::map<std::string, std::string> variantNames_;
    std::string codePage_ = "ANSI_1252";
    // Layer id to its name in the file (bytes of the code page).
    mutable std::unordered_map<int, std::string> layerNames_;
};

extern TSaveDXF* CurrentDXFWriter;
