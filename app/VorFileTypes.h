// The file types that the dialogs of the File commands offer, from one
// table. A dialog offers a type only when the layout document reads or
// writes it today, so that no choice ends in "Unknown file type!"; adding a
// reader or writer to the layout document means setting its flag here.
#pragma once

#include <cstdint>
#include <string>

struct TVorFileType {
    std::int32_t Type;        // layout file type (TQ5Layout::GetLayoutFileType)
    const char* Description;  // as the dialog lists it
    const char* Patterns;     // "*.cif"
    bool Load;                // TQ5Layout::LoadFile reads it
    bool Save;                // TQ5Layout::SaveFile writes a whole layout in it
    bool Export;              // TQ5Layout::ExportLayer writes one layer in it
    bool Library;             // a symbol library may be of this type (when it loads)
    // Options dialog the export of one layer shows first (its entry
    // function's name), or none; the type is offered only while that dialog
    // can be shown.
    const char* ExportDialog;
};

namespace VorFileTypes {

// The types a layout is opened from, then "All layout files" with all of
// their patterns.
std::string OpenLayoutFilter();
// Index of "All layout files" in OpenLayoutFilter.
std::int32_t OpenAllFilesIndex();
// The types a layout is saved in. SaveFile takes the dialog's type index as
// the file type, so the n-th entry is always type n.
std::string SaveLayoutFilter();
// The types one layer is exported to.
std::string ExportLayerFilter();
// The types a symbol library is opened from, then "All library files".
std::string LibraryFilter();
// The picture files of Create graphics file (TQ5Layout::SaveGraphicsFile).
std::string GraphicsFilter();

// The 1-based index of a file type in SaveLayoutFilter or
// ExportLayerFilter; 1 (the first type) when that dialog does not offer it.
std::int32_t SaveFilterIndex(std::int32_t type);
std::int32_t ExportFilterIndex(std::int32_t type);

} // namespace VorFileTypes
