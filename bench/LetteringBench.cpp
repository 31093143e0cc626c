// Lettering of texts: AddText of a thousand ten-character texts in
// Liberation Sans, reported as wall time per text and per character.

#include "foundation/KtProgramInfo.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

static const char* const kUsage =
    "Usage: bench_lettering\n"
    "A thousand ten-character texts turned into glyph polygons.\n";

int main(int argc, char** argv)
{
    // A status of zero or more ends the run here as the exit code, before any Qt application
    // exists; a negative one lets the benchmark go on.
    if (const int status = KtDeveloperOptions(argc, argv, "bench_lettering", kUsage); status >= 0)
        return status;
    QApplication app(argc, argv);
    TQ5Engine engine;
    TQ5Layout layout;
    layout.AddLayer(1, 0, u"");
    TQ5Symbol* s = layout.Symbols;
    const char16_t* text = u"VDD_pin 42";
    // The space counts too, so chars below must be changed together with this text, or the time
    // per character comes out wrong.
    const int texts = 1000, chars = 10;
    const auto start = std::chrono::steady_clock::now();
    // All texts go into the same symbol, so the time covers storing the records in a growing
    // symbol as well as the lettering.
    for (int i = 0; i < texts; ++i)
        s->AddText(text, 1000, nullptr, nullptr, 0, 1).Record();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 0.05 s in all gives 50 us per text and 5 us per character.
    std::printf("texts=%d seconds=%.3f us_per_text=%.1f us_per_char=%.1f records=%llu\n", texts, seconds,
                seconds * 1e6 / texts, seconds * 1e6 / (texts * chars),
                static_cast<unsigned long long>(s->Records().Count()));
    return 0;
}
