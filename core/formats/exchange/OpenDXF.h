// DXF reader: an ASCII drawing into a freshly cleared layout. The LAYER
// table and the layer names of the entities become layers, every block a
// symbol, the ENTITIES section fills the main symbol. Polylines become
// polygons or wires; lines, arcs, ellipses and splines wires along the
// curve, broken into straight segments at the angular resolution asked for;
// circles circles, solids polygons, texts text objects, inserts instances.
#pragma once

#include "core/objects/VorTempMem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TFormatHost;
class TObjectBudget;
class TQ5Layout;
class TQ5Symbol;
class TVorFile;
class TVorObject;

class TOpenDXF {
public:
    // Points one entity may have (arc points included).
    static constexpr int kMaxPoints = 32000;

    // Without a host the errors and notices go to the system's boxes.
    TOpenDXF(TQ5Layout* layout, const std::string& fileName, TFormatHost* host = nullptr);
    ~TOpenDXF();
    TOpenDXF(const TOpenDXF&) = delete;
    TOpenDXF& operator=(const TOpenDXF&) = delete;

    // Asks for the options, then reads the file. False when the dialog was
    // cancelled (`Cancelled`) or the file is no DXF drawing with entities.
    bool Read();
    bool Cancelled() const { return cancelled_; }
    // Reading stopped before the end (the file expanded beyond its bound).
    bool Incomplete() const { return incomplete_; }
    int ErrorCount() const { return errors_; }

    // The value at x of the B-spline of degree p with knots t and
    // coefficients c in the span k (t[k] <= x < t[k + 1]).
    static double deBoor(int k, double x, const double* t, const double* c, int p);

private:
    // The next group into code_ and value_; false at the end of the file
    // (or once reading stopped).
    bool ReadGroup();
    bool ReadLine(std::string& line, size_t keep);
    bool Is(const char* keyword) const;
    double Num() const;
    double Len() const { return Num() * unit_; }
    long Int() const;

    void Error(const std::string& text);
    void Notice(const std::string& text);
    void Stop(const std::string& text);

    // The section asked for (bits of kTables, kBlocks, kEntities) from the
    // current group on; 0 at the end of the file.
    int FindSection(int wanted);
    void SkipEntity();
    void ReadTablesSection();
    void ReadBlocksSection();
    void ReadEntitiesSection();
    // Entities until ENDBLK (in a block) or ENDSEC; true when the section
    // (or the file) ended.
    bool Dispatch(bool block);
    void BeginSymbol(TQ5Symbol* symbol);
    void EndSymbol(TQ5Symbol* symbol, double baseX, double baseY);

    int ConvertLayerNameToIndex(const std::string& name);
    void LayerGroup(int& layer);
    int EntityLayer(int layer);
    double LineWidth(double weight) const;

    void ReadPOLYLINE();
    void ReadLWPOLYLINE();
    void ReadCIRCLE();
    void ReadSOLID();
    void ReadINSERT();
    void ReadLINE();
    void ReadARC();
    void ReadELLIPSE();
    void ReadTEXT();
    void ReadSPLINE();

    // Arc points from the last point of the buffer towards (x, y) for the
    // bulge; false (nothing added) when they would not fit with that point.
    bool AddBulge(double bulge, double x, double y);
    bool Push(double x, double y);
    void Polygon(int layer, const char* kind);
    void AddPolygon(const double* xy, int n, int layer);
    void AddWire(const double* xy, int n, double width, int style, int layer);
    void AddRecord(const TVorObject* record, uint64_t points);
    bool Usable(const double* xy, int n) const;

    std::string fileName_;
    TQ5Layout* layout_;
    TFormatHost* host_;
    std::unique_ptr<TVorFile> file_;
    int64_t length_ = 0;
    int64_t bytes_ = 0;
    std::vector<double> points_;
    int count_ = 0;
    TVorTempMem scratch_;
    std::unique_ptr<TObjectBudget> budget_;
    int errors_ = 0;
    double unit_ = 1000.0;
    long line_ = 0;
    int code_ = 0;
    std::string value_;
    bool eof_ = false;
    bool stop_ = false;
    bool fallback_ = false;
    double defWidth_ = 0.0;
    int segments_ = 360;
    bool onlyDefault_ = true;
    int32_t nextIndex_ = 1;
    TQ5Symbol* current_ = nullptr;
    bool cancelled_ = false;
    bool incomplete_ = false;
    int percent_ = -1;
    std::vector<std::string> notices_;
    std::unordered_map<std::string, int> layerIds_;
};
