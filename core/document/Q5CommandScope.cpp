#include "core/document/Q5CommandScope.h"

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace {

int g_depth = 0;
// The running command has started changing records.
bool g_changing = false;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_after;

} // namespace

TQ5CommandScope::TQ5CommandScope()
{
    ++g_depth;
}

bool TQ5CommandScope::Active()
{
    return g_depth > 0;
}

bool TQ5CommandScope::Holding()
{
    return g_depth > 0 && g_changing;
}

void TQ5CommandScope::AfterCommand(QObject* owner, std::function<void()> draw)
{
    if (!owner)
        return;
    if (g_depth == 0) {
        draw();
        return;
    }
    for (const auto& [o, f] : g_after)
        if (o == owner)
            return;
    g_after.emplace_back(owner, std::move(draw));
}

void TQ5CommandScope::ChangeStarts()
{
    if (g_depth > 0)
        g_changing = true;
}

TQ5CommandScope::~TQ5CommandScope()
{
    if (--g_depth > 0)
        return;
    g_changing = false;
    // Taken first: a view's frame may stop threads and hold again, and
    // what it asks for then waits for that hold.
    auto after = std::move(g_after);
    g_after.clear();
    for (auto& [owner, draw] : after)
        if (owner)
            draw();
}
