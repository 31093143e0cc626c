/*
 * Builds the answers for a refused record or a placement loop and turns a cause into the words
 * shown to the user. StoreCauseWords picks the text by the cause held in the TStored, and
 * ShowStoreCause shows that text unless the answer is Stored.
 */
#include "core/document/StoreCause.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorObject.h"

TStored TStored::Unbuilt(const vorrec::TBuilt& built)
{
    return Unfit(built.Fit() == TFieldFit::BeyondRange ? TFieldFit::BeyondRange : TFieldFit::BeyondField);
}

TStored TStored::Loop(const TQ5Symbol* placed, const TQ5Symbol* parent)
{
    TStored answer(nullptr, TStoreCause::Loop);
    // The constructor has just set record_ to null; placed_ shares its storage, and Placed() reads
    // it only while the cause is Loop.
    answer.placed_ = placed;
    answer.parent_ = parent;
    return answer;
}

std::string StoreCauseWords(const TStored& answer, TFitSubject subject)
{
    switch (answer.Cause()) {
    case TStoreCause::Stored: return {};
    case TStoreCause::BeyondField: return FitRefusalWords(TFieldFit::BeyondField, subject);
    case TStoreCause::BeyondRange: return FitRefusalWords(TFieldFit::BeyondRange, subject);
    case TStoreCause::Loop:
        return "Cannot insert parent symbol (" + (answer.Placed() ? answer.Placed()->Name : std::string()) +
               ") into one of it's child symbols (" + (answer.Parent() ? answer.Parent()->Name : std::string()) +
               ")!";
    case TStoreCause::TooDeep:
        return "The symbol hierarchy would be deeper than " + std::to_string(TQ5Layout::kMaxHierarchyDepth) +
               " levels! Nothing was changed.";
    case TStoreCause::NoMemory: return "Unable to allocate more memory.";
    }
    return {};
}

bool ShowStoreCause(const TStored& answer, TFitSubject subject)
{
    if (answer.Stored())
        return true;
    ShowQ6Error(StoreCauseWords(answer, subject));
    return false;
}
