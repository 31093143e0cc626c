/*
 * Builds the filter texts and filter indices of the file dialogs from one table of types. Each
 * public function passes a predicate that picks rows, and both the text and the index come from
 * the same picked list, so they agree as long as the picks do not change between the calls. Table
 * order is therefore dialog order.
 */
#include "app/VorFileTypes.h"

#include "components/KtDialogEntries.h"

#include <vector>

namespace {

// In the order the dialogs list them.
const TVorFileType kTypes[] = {
    // type, description, patterns, load, save, export, library, export dialog
    {1, "CIF files (*.cif)", "*.cif", true, true, true, true, nullptr},
    {2, "Oasis files (*.oas)", "*.oas", true, true, true, false, nullptr},
    {3, "GDS-II files (*.gds)", "*.gds", true, true, true, true, nullptr},
    {4, "DXF files (*.dxf)", "*.dxf", true, true, true, true, nullptr},
    {5, "EMK files (*.emk)", "*.emk", true, false, false, false, nullptr},
    {9, "Postscript files (*.ps)", "*.ps", false, false, true, false, "DoPostscriptDlg"},
    {10, "Encapsulated postscript files (*.eps)", "*.eps", false, false, true, false, "DoPostscriptDlg"},
    {7, "Gerber RS-274X files (*.gbr *.gbx *.ger *.gtl *.gbl *.gto *.gbo *.gts *.gbs)",
     "*.gbr;*.gbx;*.ger;*.gtl;*.gbl;*.gto;*.gbo;*.gts;*.gbs", true, false, true, false, "DoGerberDlg"},
    {8, "Drill files (*.tap *.drl *.xln *.exc *.ncd *.cnc)", "*.tap;*.drl;*.xln;*.exc;*.ncd;*.cnc", true, false, true, false, "DoTapDlg"},
    {11, "Bitmap files (*.bmp)", "*.bmp", false, false, true, false, "ShowBmpExportDlg"},
    {12, "STL files (*.stl)", "*.stl", false, false, true, false, "DoStlOptionsDlg"},
};

// Pictures of the active view: SVG stands for the Windows metafiles.
const char* const kGraphicsFilter =
    "Scalable vector graphics (*.svg)|*.svg|Postscript file (*.ps)|*.ps|Bitmap file (*.bmp)|*.bmp|";

bool Loads(const TVorFileType& t) { return t.Load; }
bool Saves(const TVorFileType& t) { return t.Save; }
// The check runs at every call, so the export list can shrink or grow while the program runs, and
// its indices move with it.
bool Exports(const TVorFileType& t) { return t.Export && (!t.ExportDialog || DialogAvailable(t.ExportDialog)); }
bool LibraryLoads(const TVorFileType& t) { return t.Library && t.Load; }

std::vector<const TVorFileType*> Offered(bool (*offered)(const TVorFileType&))
{
    // The pointers lead into the static table and stay valid after the list is gone.
    std::vector<const TVorFileType*> list;
    for (const TVorFileType& t : kTypes)
        if (offered(t))
            list.push_back(&t);
    return list;
}

// "description|patterns|" per type, then an entry of all their patterns
// when `all` names one.
std::string Filter(bool (*offered)(const TVorFileType&), const char* all = nullptr)
{
    // For the library types this gives three entries, CIF, GDS-II and DXF, then the closing entry
    // with "*.cif; *.gds; *.dxf".
    std::string filter, patterns;
    for (const TVorFileType* t : Offered(offered)) {
        filter += std::string(t->Description) + "|" + t->Patterns + "|";
        patterns += (patterns.empty() ? "" : "; ") + std::string(t->Patterns);
    }
    if (all)
        filter += std::string(all) + "|" + patterns + "|";
    return filter;
}

// With all export dialogs available, type 7 is the seventh entry; without the Postscript dialog,
// types 9 and 10 drop out and it becomes the fifth.
std::int32_t IndexOf(bool (*offered)(const TVorFileType&), std::int32_t type)
{
    const auto list = Offered(offered);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->Type == type)
            return static_cast<std::int32_t>(i) + 1;
    return 1;
}

} // namespace

namespace VorFileTypes {

std::string OpenLayoutFilter() { return Filter(Loads, "All layout files "); }

// The entry for all files follows the single types, so with seven loadable types its 1-based index
// is 8.
std::int32_t OpenAllFilesIndex() { return static_cast<std::int32_t>(Offered(Loads).size()) + 1; }

// The rows that can be saved are types 1 to 4 in that order; moving them or adding a gap would
// break the match of index and type.
std::string SaveLayoutFilter() { return Filter(Saves); }

std::string ExportLayerFilter() { return Filter(Exports); }

std::string LibraryFilter() { return Filter(LibraryLoads, "All library files "); }

std::string GraphicsFilter() { return kGraphicsFilter; }

std::int32_t SaveFilterIndex(std::int32_t type) { return IndexOf(Saves, type); }

std::int32_t ExportFilterIndex(std::int32_t type) { return IndexOf(Exports, type); }

} // namespace VorFileTypes
