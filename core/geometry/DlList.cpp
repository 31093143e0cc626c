/*
 * Builds the message for a misused list or iterator and throws it as a Bool_Engine_Error. Both
 * container classes report through here, so the wording stays in one place outside the templates.
 */
#include "core/geometry/DlList.h"

std::string DlListErrorText(bool iterator, Lerror code, const char* operation)
{
    const char* reason = "";
    switch (code) {
    // NO_MES leaves the reason empty, so the text ends after the operation, without a trailing
    // space.
    case NO_MES: reason = ""; break;
    case NO_LIST: reason = "no list attached"; break;
    // Some codes have words for one class only: NO_NEXT with `iterator` false and operation
    // "next()" gives "DL_List<Dtype>::next() unhandled error".
    case NO_LIST_OTHER: reason = iterator ? "no list on other iter" : "unhandled error"; break;
    case AC_ITER_LIST_OTHER: reason = "iter not allowed on other list"; break;
    case SAME_LIST: reason = "same list not allowed"; break;
    case NOT_SAME_LIST: reason = iterator ? "must be same list" : "unhandled error"; break;
    case ITER_GT_1: reason = iterator ? "more then one iter" : "unhandled error"; break;
    case ITER_GT_0: reason = iterator ? "unhandled error" : "more then zero iter"; break;
    case ITER_HITROOT: reason = iterator ? "iter at root" : "unhandled error"; break;
    case NO_ITEM: reason = iterator ? "no item at current" : "unhandled error"; break;
    case NO_NEXT: reason = iterator ? "no next after current" : "unhandled error"; break;
    case NO_PREV: reason = iterator ? "no prev before current" : "unhandled error"; break;
    case EMPTY: reason = "list is empty"; break;
    case NOT_ALLOW: reason = iterator ? "not allowed" : "unhandled error"; break;
    case ITER_NEG: reason = iterator ? "to much iters deleted" : "unhandled error"; break;
    default: reason = "unhandled error"; break;
    }
    std::string text = iterator ? "DL_Iter<Dtype>::" : "DL_List<Dtype>::";
    text += operation;
    if (*reason) {
        text += ' ';
        text += reason;
    }
    return text;
}

void DlListError(bool iterator, Lerror code, const char* operation)
{
    // The whole text is built before the throw, so `operation` need not outlive the call.
    throw Bool_Engine_Error(DlListErrorText(iterator, code, operation), "list error", 0, 1);
}
