// Rerunning the selected script, refreshing the symbols a script run placed
// with parameters, and the services the file writers call before writing.

#include "core/document/Q5Layout.h"

#include "core/document/StoredScripts.h"

#include "components/DlgScriptEditor.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpScript.h"
#include "core/objects/StoredScript.h"
#include "core/objects/VorObject.h"

#include <QWidget>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

// Exactly one record must be selected, and it must be a script that is not a text, since texts
// pass IsScript as well.
bool TQ5Layout::CanRerunScript()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected != 1)
        return false;
    const TVorObject* r = symbol->CExtra().SingleSelected;
    // The remembered single record can be null or have lost its mark; the list is then searched
    // for the record that is really selected.
    if (!r || !r->IsSelected())
        r = symbol->GetFirstSelectedObject();
    return r && r->IsScript() && !r->IsText();
}

void TQ5Layout::RerunScript()
{
    StopThreads();
    if (!CanRerunScript())
        return;
    TQ5Symbol* symbol = GetActiveSymbol();
    TVorObject* r = symbol->GetFirstSelectedObject();
    // The rerun runs only the symbol's single selected record.
    if (symbol->CExtra().SingleSelected != r)
        symbol->EvaluateSelection();
    static_cast<TDpScript*>(r)->Rerun(this);
}

namespace {

bool IsStoredScript(const TVorObject* r)
{
    return r->Kind() == okScript && r->HasFlag(ofStoredScript) && !r->IsText();
}

// Every record list of the symbol: the shown one and every data set.
template <typename Visit>
void ForEachList(const TQ5Symbol* s, Visit visit)
{
    // The shown list is visited first, and a data set sharing its storage is skipped, so no record
    // is met twice. With three sets and set 1 shown, the visits are the shown list, set 0 and set
    // 2.
    visit(s->Records());
    for (uint32_t k = 0; k < s->CExtra().NumAltData; ++k)
        if (s->CExtra().AltData[k].data && s->CExtra().AltData[k].data != s->Records().Data())
            visit(s->CExtra().AltData[k]);
}

// The layouts (by their process-wide instance number) whose user said No.
std::set<int32_t>& Declined()
{
    // Lives as long as the process, and nothing here takes an entry out again.
    static std::set<int32_t> declined;
    return declined;
}

} // namespace

bool AskBeforeStoredScripts()
{
    return ScriptEditorRemembered().AskBeforeStoredScripts;
}

int StoredScriptCount(const TQ5Layout* layout)
{
    int count = 0;
    for (const TQ5Symbol* s = layout ? layout->Symbols : nullptr; s; s = s->Next)
        ForEachList(s, [&count](TRecordsView list) {
            // Object(0) is asked for only when the list has records. The count stops at INT32_MAX
            // instead of overflowing.
            for (const TVorObject* r = list.Count() ? list.Object(0) : nullptr; r && r->Length(); r = r->NextObject())
                if (IsStoredScript(r) && count < INT32_MAX)
                    ++count;
        });
    return count;
}

// Decides for the layout as a whole. A Yes, or a setting that does not ask, clears the stored
// marks, so the next call counts 0 and returns true without a question.
bool MayRunStoredScripts(TQ5Layout* layout, bool userAsked)
{
    const int count = StoredScriptCount(layout);
    if (count == 0)
        return true;
    // An earlier No holds only for runs the user did not ask for; an explicit request gets the
    // question again.
    if (!userAsked && Declined().count(layout->InstanceNumber))
        return false;
    if (AskBeforeStoredScripts()) {
        // A box nobody sees would answer Yes by itself.
        const QWidget* main = KtMainForm();
        // With neither a box sink nor a visible main window the answer is no for now, but it is
        // not entered as declined, so a later call can still ask.
        if (!CurrentBoxSink() && !(main && main->isVisible()))
            return false;
        const std::string question = "This layout contains " + std::to_string(count) +
                                     (count == 1 ? " script. Run it?" : " scripts. Run them?");
        if (ShowQ6Message(question, mtYesNo) != mrYes) {
            Declined().insert(layout->InstanceNumber);
            return false;
        }
    }
    for (TQ5Symbol* s = layout->Symbols; s; s = s->Next)
        ForEachList(s, [](TRecordsView list) {
            // Clears the mark on texts too, although the count leaves them out.
            for (const TVorObject* r = list.Count() ? list.Object(0) : nullptr; r && r->Length(); r = r->NextObject())
                if (r->Kind() == okScript)
                    r->SetMark(ofStoredScript, false);
        });
    return true;
}

// Collects the symbols first and refreshes them after the walk, so that no refresh changes records
// while they are being walked. The walk ends at the member count or at the first record without
// the member flag, whichever comes first.
void TQ5Layout::NewScriptObject(TDpScript* script)
{
    if (!script)
        return;
    std::vector<int32_t> indices;
    const int n = script->NumMembers();
    const TVorObject* r = script->NextObject();
    for (int i = 0; i < n && r && r->HasFlag(ofMember); ++i, r = r->NextObject()) {
        if (r->Kind() != okSymbol)
            continue;
        const TVorObject* next = r->NextObject();
        const int32_t index = r->SymbolIndex();
        // Only an instance directly followed by a parameter has values of its own. Members A,
        // parameter, A, parameter, B give one refresh of A and none of B.
        if (next && next->Kind() == okParameter && std::find(indices.begin(), indices.end(), index) == indices.end())
            indices.push_back(index);
    }
    for (int32_t index : indices)
        if (TQ5Symbol* symbol = FindSymbol(index))
            symbol->RefreshParameters();
}

// One counter is passed through all the symbols in list order, so it runs on from one symbol to
// the next; the caller sets its start.
void TQ5Layout::EnumerateParameterizedSymbols(int32_t& counter)
{
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        s->EnumerateAltData(counter);
}

// The flat total adds up the stored records of each symbol once, however often it is placed. The
// hierarchical one expands from the first symbol in the list only, and is 0 for an empty layout.
uint64_t TQ5Layout::TotalNumObjects(bool hierarchical)
{
    if (hierarchical) {
        // The expansion follows only cached children: refresh the caches.
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
                s->ResolveChild(s->Subsymbols[i]);
        return Symbols ? Symbols->CountObjectsInHierarchy() : 0;
    }
    uint64_t total = 0;
    for (const TQ5Symbol* s = Symbols; s; s = s->Next)
        total += s->Records().Count();
    return total;
}
