// The sample files saved in each format lose nothing unnamed. Kept apart
// from the other save tests: it runs once, not again under a second locale.
#include "core/document/SaveTestSupport.h"

#include <memory>

using namespace vortest;

namespace fs = std::filesystem;

// The sample files saved in each format lose nothing unnamed: where
// klayout sees other shapes on a layer than in the sample, the report of
// that save names what was left out.
TEST(SaveSamples, LoseNothingUnnamed)
{
    vortest::TempDir dir;
    TReport boxes;
    std::vector<fs::path> samples = {vortest::TestDataDir() / "gds" / "sky130_fd_sc_hd.gds"};
    for (const auto& e : fs::directory_iterator(vortest::TestDataDir() / "oasis"))
        if (e.path().extension() == ".oas")
            samples.push_back(e.path());
    std::sort(samples.begin() + 1, samples.end());

    struct TSaved {
        fs::path sample, file;
        std::string report;
        std::unique_ptr<TQ5Layout> layout;
    };
    std::vector<TSaved> saved;
    std::vector<fs::path> files;
    for (const fs::path& sample : samples) {
        auto layout = std::make_unique<TQ5Layout>();
        boxes.Clear();
        if (!layout->LoadFile(sample.string(), 0)) {
            ADD_FAILURE() << sample << " does not load: " << boxes.All();
            continue;
        }
        files.push_back(sample);
        const std::string loadReport = boxes.All();
        for (const TFormat& f : kFormats) {
            const fs::path file = dir / (sample.stem().string() + f.ext);
            boxes.Clear();
            EXPECT_TRUE(Save(*layout, file, f.filter)) << file << boxes.All();
            // What the load or the save said it could not keep as it was.
            saved.push_back({sample, file, loadReport + boxes.All(), nullptr});
            files.push_back(file);
        }
        saved.back().layout = std::move(layout);
    }
    std::vector<TPeerLayers> peer;
    if (!KlayoutLayers(files, dir.Path(), peer))
        GTEST_SKIP() << "klayout is not installed";
    // Placements at any angle and scale are flattened onto the grid of each
    // file (1 nm or 0.1 nm): the edges move by up to half of it.
    constexpr double kGridTolerance = 5e-3;
    size_t at = 0;
    for (size_t i = 0; i < saved.size(); i += 3) {
        const TPeerLayers& original = peer[at++];
        const TQ5Layout* layout = saved[i + 2].layout.get();
        for (size_t k = 0; k < 3; ++k) {
            const TSaved& s = saved[i + k];
            const TPeerLayers copy = s.file.extension() == ".cif" ? ByNumber(peer[at++], *layout) : peer[at++];
            EXPECT_TRUE(!copy.count("unreadable") || !s.report.empty())
                << s.file.filename() << " is not read by klayout:\n" << vortest::ReadFile(s.file);
            // A sample klayout itself refuses has nothing to compare with.
            if (original.count("unreadable"))
                continue;
            for (const auto& [key, value] : original) {
                const bool same = copy.count(key) && SameShapes(copy.at(key), value, kGridTolerance);
                EXPECT_TRUE(same || !s.report.empty()) << s.file.filename() << " layer " << key << ": " << value.first << " "
                                             << value.second << " became "
                                             << (copy.count(key) ? copy.at(key).first : -1) << " "
                                             << (copy.count(key) ? copy.at(key).second : -1);
            }
        }
    }
}
