/*
 * Brings the parameter records at the head of a symbol's list into line with the dialog's rows in
 * two passes. The first evens out the number of records; the second builds each row as a record
 * and compares it with the one in its place. A refused insert, fit or replacement ends its loop,
 * and what was done before it stays.
 */
#include "core/document/Q5SymbolParameterRows.h"

#include "components/DlgSymbolDefinition.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/DpParameter.h"

#include <QString>

#include <cstring>

namespace {

constexpr uint32_t kParameterWords = 12;

// A parameter record built in its own words (plus the zero end word).
struct ParameterWords {
    uint64_t w[kParameterWords + 1] = {};
    vorrec::TBuilt built;
    ParameterWords(const TParameterRow& row, uint8_t flags)
    {
        const std::u16string name = QString::fromStdString(row.Name).toStdU16String();
        built = vorrec::Build([&] {
            auto* p = reinterpret_cast<TDpParameter*>(w);
            p->Assign(name.c_str(), row.Value, row.Min, row.Max);
            p->SetFlags(flags);
            return p;
        });
    }
    // The record is built from a pointer into this object's own words, which a copy would hold at
    // another address.
    ParameterWords(const ParameterWords&) = delete;
    ParameterWords& operator=(const ParameterWords&) = delete;
};

// Stops at the first record of another kind: parameter, parameter, wire, parameter counts as 2.
size_t CountLeadingParameters(const TQ5Symbol* symbol)
{
    size_t n = 0;
    for (const TVorObject* r = symbol->GetObjectList(); r && r->Kind() == okParameter; r = r->NextObject())
        ++n;
    return n;
}

} // namespace

bool WriteParameterRows(TQ5Symbol* symbol, const std::vector<TParameterRow>& rows)
{
    const size_t wanted = rows.size();
    size_t have = CountLeadingParameters(symbol);
    bool changed = false;
    if (wanted != have) {
        const ParameterWords blank(TParameterRow{}, ofMember | ofNoBounds);
        // With 2 records, 5 rows and the second insert refused, `have` ends at 3, so only rows 0
        // to 2 are written below.
        for (; have < wanted; ++have) {
            if (!ShowStoreCause(symbol->InsertObj(symbol->GetObjectList(), blank.built)))
                break;
        }
        // Which records go does not matter, as those left are overwritten from row 0 on.
        for (; have > wanted; --have)
            symbol->DeleteObj(symbol->GetObjectList());
        // The offsets the history holds no longer match the records.
        if (TQ5UndoList* undo = symbol->UndoList.Made())
            undo->Clear();
        if (TQ5UndoList* redo = symbol->RedoList().Made())
            redo->Clear();
        changed = true;
    }
    TVorObject* r = symbol->GetObjectList();
    for (size_t i = 0; i < have && r && r->Kind() == okParameter; ++i, r = r->NextObject()) {
        // Built with the old record's flags, so the comparison below sees only differences in the
        // row's content.
        const ParameterWords record(rows[i], r->Flags());
        // A row its record cannot hold stays as it was.
        if (!AcceptFit(record.built.Fit(), TFitSubject::Value))
            break;
        if (r->Length() != kParameterWords) {
            const TStored answer = symbol->ReplaceObjEx(r, record.built);
            TVorObject* replaced = answer.Record();
            if (!replaced) {
                ShowStoreCause(answer);
                break;
            }
            // The walk goes on from the record now stored, as `r` may no longer be valid after the
            // replacement.
            r = replaced;
            changed = true;
            continue;
        }
        if (std::memcmp(r, record.w, kParameterWords * sizeof(uint64_t)) == 0)
            continue;
        // Same length: written in place, outside the undo history.
        std::memcpy(reinterpret_cast<uint64_t*>(r), record.w, kParameterWords * sizeof(uint64_t));
        changed = true;
    }
    if (changed && symbol->Layout)
        symbol->Layout->Changed = true;
    return changed;
}
