// Reads a layout file, or converts one into another format chosen by the
// extension, through the layout's own load and save, and reports the wall
// time, the number of object records and the peak resident memory:
//     vorbench read FILE
//     vorbench convert IN OUT
// Runs without a main window: boxes answer their defaults and their texts go
// to standard error.

#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"

#include <QString>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

// The answer of a box nobody sees: OK, or Yes for a question.
struct TStderrBoxes : TKtBoxSink {
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        std::fprintf(stderr, "%s\n", QString::fromStdU16String(request.text).toUtf8().constData());
        TKtBoxAnswer answer = current;
        answer.modalResult = request.type == mtYesNo || request.type == mtYesNoCancel ? mrYes : mrOk;
        return answer;
    }
};

uint64_t CountRecords(const TQ5Layout& layout)
{
    uint64_t n = 0;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
        n += s->Objects.count;
    return n;
}

long PeakKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Usage()
{
    std::fprintf(stderr, "usage: vorbench read FILE\n       vorbench convert IN OUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const bool read = argc == 3 && std::strcmp(argv[1], "read") == 0;
    const bool convert = argc == 4 && std::strcmp(argv[1], "convert") == 0;
    if (!read && !convert)
        return Usage();
    const std::string in = argv[2];
    const std::string out = convert ? argv[3] : std::string();
    if (convert && TQ5Layout::GetLayoutFileType(out) == 0) {
        std::fprintf(stderr, "vorbench: unknown output file type: %s\n", out.c_str());
        return 2;
    }

    TStderrBoxes boxes;
    SetBoxSink(&boxes);
    int status = 0;
    uint64_t records = 0;
    double seconds = 0;
    {
        // Timed from the load to the end of the save; freeing the layout is
        // left out.
        const auto start = std::chrono::steady_clock::now();
        TQ5Layout layout;
        if (!layout.LoadFile(in, 0)) {
            std::fprintf(stderr, "vorbench: could not read %s\n", in.c_str());
            status = 1;
        } else {
            records = CountRecords(layout);
            if (layout.Incomplete)
                status = 1;
            if (convert) {
                TKtFileDialog dialog(nullptr);
                dialog.SaveDialog = true;
                dialog.FileName = out;
                dialog.FilterIndex = TQ5Layout::GetLayoutFileType(out);
                if (!layout.SaveFile(&dialog)) {
                    std::fprintf(stderr, "vorbench: could not write %s\n", out.c_str());
                    status = 1;
                }
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetBoxSink(nullptr);

    char figure[32];
    const auto end = std::to_chars(figure, figure + sizeof figure, seconds, std::chars_format::fixed, 3).ptr;
    std::printf("seconds=%.*s objects=%llu peak_kb=%ld\n", static_cast<int>(end - figure), figure,
                static_cast<unsigned long long>(records), PeakKb());
    return status;
}
