// Helpers of the tests that save a layout through the document and read
// the files back in klayout.
#pragma once

#include "common/BoxTexts.h"
#include "common/TestSupport.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorObject.h"
#include "foundation/KtLayer.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vortest {

namespace fs = std::filesystem;

struct TReport : vortest::BoxTexts {
    TReport() { answer = mrYes; }
    std::string All() const
    {
        std::string s;
        for (const auto& t : texts)
            s += QString::fromStdU16String(t).toStdString() + "\n";
        return s;
    }
    // Only the lines naming what a save left out.
    std::string Unwritten() const
    {
        std::string s;
        for (const auto& t : texts)
            for (const QString& line : QString::fromStdU16String(t).split('\n'))
                if (line.contains(" not written to the "))
                    s += line.toStdString() + "\n";
        return s;
    }
    void Clear() { texts.clear(); }
};

inline bool Save(TQ5Layout& layout, const fs::path& file, int filter)
{
    TKtFileDialog dialog(nullptr);
    dialog.FileName = file.string();
    dialog.FilterIndex = filter;
    return layout.SaveFile(&dialog);
}

// Records per kind over every symbol (members included).
inline std::map<int, int> KindCounts(const TQ5Layout& layout)
{
    std::map<int, int> n;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        for (const TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject())
            ++n[r->Kind()];
    return n;
}

// Merged shapes per layer below every top cell, as klayout reads a file:
// their count, area (square micrometres) and box (nanometres).
struct TPeerLayer {
    long count = 0;
    double area = 0;
    double box[4] = {};
};
// Per file, by key "number/datatype" (CIF layers by their name); a file
// klayout cannot read holds only the key "unreadable".
using TPeerFiles = std::vector<std::map<std::string, TPeerLayer>>;

inline bool KlayoutRead(const std::vector<fs::path>& files, const fs::path& scratch, TPeerFiles& out)
{
    out.clear();
    const QString klayout = QStandardPaths::findExecutable("klayout");
    if (klayout.isEmpty())
        return false;
    const fs::path script = scratch / "layers.py";
    vortest::WriteFile(script,
                       "import pya\n"
                       "for path in paths.split('\\n'):\n"
                       "    ly = pya.Layout()\n"
                       "    try:\n"
                       "        ly.read(path)\n"
                       "    except Exception as e:\n"
                       "        print('FILE UNREADABLE')\n"
                       "        continue\n"
                       "    print('FILE')\n"
                       "    for li in ly.layer_indexes():\n"
                       "        info = ly.get_info(li)\n"
                       "        r = pya.Region()\n"
                       "        for top in ly.top_cells():\n"
                       "            r.insert(pya.Region(top.begin_shapes_rec(li)))\n"
                       "        r.merge()\n"
                       "        key = info.name if info.layer < 0 else '%d/%d' % (info.layer, info.datatype)\n"
                       "        a = r.area() * ly.dbu * ly.dbu\n"
                       "        b = r.bbox()\n"
                       "        d = ly.dbu * 1000\n"
                       "        if r.count() > 0:\n"
                       "            print('LAYER %s %d %.9g %.9g %.9g %.9g %.9g' % (key, r.count(), a, b.left * d,"
                       " b.bottom * d, b.right * d, b.top * d))\n");
    std::string errors;
    const QString text =
        QString::fromStdString(vortest::RunKlayout(klayout.toStdString(), script, files, vortest::kPeerWaitMs, &errors));
    for (const QString& line : text.split('\n')) {
        if (line == "FILE")
            out.emplace_back();
        else if (line == "FILE UNREADABLE") {
            out.emplace_back();
            out.back()["unreadable"] = {};
        }
        else if (line.startsWith("LAYER ") && !out.empty()) {
            const QStringList f = line.split(' ');
            TPeerLayer& l = out.back()[f.value(1).toStdString()];
            l.count = f.value(2).toLong();
            l.area = f.value(3).toDouble();
            for (int i = 0; i < 4; ++i)
                l.box[i] = f.value(4 + i).toDouble();
        }
    }
    EXPECT_EQ(out.size(), files.size()) << errors;
    return out.size() == files.size();
}

// The layer number of a key: "3/0" and the CIF name "L3" both give "3".
inline std::string LayerNumber(const std::string& key)
{
    const std::string n = key.substr(0, key.find('/'));
    return n.size() > 1 && n[0] == 'L' ? n.substr(1) : n;
}

// Count and area per layer.
using TPeerLayers = std::map<std::string, std::pair<long, double>>;

inline bool KlayoutLayers(const std::vector<fs::path>& files, const fs::path& scratch, std::vector<TPeerLayers>& out)
{
    TPeerFiles read;
    const bool ok = KlayoutRead(files, scratch, read);
    out.clear();
    for (const auto& file : read) {
        out.emplace_back();
        for (const auto& [key, layer] : file)
            out.back()[key] = {layer.count, layer.area};
    }
    return ok;
}

// CIF layers come back by their short name: the numbers the layout gives them.
inline TPeerLayers ByNumber(const TPeerLayers& cif, const TQ5Layout& layout)
{
    TPeerLayers out;
    for (const auto& [key, value] : cif) {
        std::string k = key;
        for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
            if (l->ShortName == key)
                k = std::to_string(l->LayerNumber) + "/" + std::to_string(l->Datatype);
        out[k] = value;
    }
    return out;
}

inline bool SameShapes(const std::pair<long, double>& a, const std::pair<long, double>& b, double tolerance = 1e-5)
{
    // OASIS keeps 0.1 nm, GDS-II whole nanometres: the edges of shapes at
    // an angle may differ by that much.
    return a.first == b.first && std::fabs(a.second - b.second) <= tolerance * std::max(1.0, std::fabs(a.second));
}

struct TFormat {
    const char* ext;
    int filter;
};
inline const TFormat kFormats[] = {{".cif", 1}, {".oas", 2}, {".gds", 3}};

} // namespace vortest
