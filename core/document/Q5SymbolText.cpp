// Text objects of a symbol: the text record and its members.
#include "core/document/Q5Symbol.h"

#include "components/KtDialogs.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorMatrix.h"

#include <QString>

#include <vector>

TVorObject* TQ5Symbol::AddText(const char16_t* text, int32_t height, const LOGFONTW* font,
                               const TVorMatrix* placement, int32_t members, int32_t layer)
{
    const char16_t* t = text ? text : u"";
    const unsigned len = vorrec::Text16Length(t);
    std::vector<uint64_t> buffer(TDpScript::TextRecordLength(len) + 1, 0);
    auto* record = reinterpret_cast<TDpScript*>(buffer.data());
    record->AssignText(nullptr, font, height, t, members, layer);
    TVorObject* stored = AddObject(record);
    if (!stored) {
        ShowQ6Error("Error while inserting text object.\n" + QString::fromUtf16(t).toStdString() +
                    "\nPlease contact Tarnex software for support.");
        return nullptr;
    }
    if (members != 0) {
        if (placement)
            stored->Put<TVorMatrix>(8, *placement);
    } else if (placement) {
        // The lettering's polygons are made by the glyph outliner; without
        // it the text stands alone (member count 0).
        stored = TransformObj(stored, placement);
    }
    // The summary names the record where the placement left it.
    SingleSelected = stored;
    SingleKind = okScript;
    SingleLayer = layer;
    return stored;
}
