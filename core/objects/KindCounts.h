// Records counted per kind for the reports of saves and commands that
// leave some kinds alone ("The layout contains 3 circles that ...").
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TVorObject;

// A kind's name in reports, for one record and for several.
struct TKindName {
    const char* one;
    const char* many;
};

TKindName ReportKindName(const TVorObject* o);

class TKindCounts {
public:
    void Add(const TKindName& kind);
    bool Empty() const { return counts_.empty(); }
    // How many records of the kind with that plural name were counted.
    int64_t Of(const std::string& many) const;
    // One line per kind in the order first met, each made by `line` from
    // the counted text ("1 circle", "3 circles") and the count; joined by
    // new lines.
    std::string Lines(const std::function<std::string(const std::string& counted, int64_t count)>& line) const;
    void Clear() { counts_.clear(); }

private:
    std::vector<std::pair<TKindName, int64_t>> counts_;
};
