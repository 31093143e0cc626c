// CIF writer. While it runs, `CurrentCIFWriter` points at it and the objects
// write themselves through it.
#pragma once

#include <cstdint>
#include <string>

class TQ5Layer;
class TQ5Layout;

class TSaveCIF {
public:
    // The layout written: instances find their symbols in it.
    TQ5Layout* Layout = nullptr;
    // Instances are written as their contents.
    bool Flatten = false;
    // Empty symbol definitions and the instances of them are left out.
    bool RemoveEmptySymbols = false;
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

    TSaveCIF();
    ~TSaveCIF();
    TSaveCIF(const TSaveCIF&) = delete;
    TSaveCIF& operator=(const TSaveCIF&) = delete;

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

    // Everything written so far.
    const std::string& Output() const { return output_; }

private:
    void Narrow(double v);

    int currentLayer_ = -1;
    std::string output_;
};

extern TSaveCIF* CurrentCIFWriter;
