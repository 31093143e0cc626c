/*
 * Scopes swap the current host in and out of one unsynchronised global.
 */
#include "core/document/PassProgress.h"

namespace {

TPassProgress* g_passProgress = nullptr;

} // namespace

TPassProgress* CurrentPassProgress()
{
    return g_passProgress;
}

TPassProgressScope::TPassProgressScope(TPassProgress* host) : previous_(g_passProgress)
{
    g_passProgress = host;
}

TPassProgressScope::~TPassProgressScope()
{
    // Scopes must end in reverse order of their construction.
    g_passProgress = previous_;
}
