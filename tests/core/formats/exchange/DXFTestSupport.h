// Helpers of the DXF tests: the file's groups, the answer of the options
// dialog, and small ezdxf scripts run by Debian's python3.
#pragma once

#include "components/KtDialogEntries.h"
#include "core/document/SaveTestSupport.h"

#include <QProcess>

#include <filesystem>
#include <string>
#include <vector>

namespace vortest {

struct TGroup {
    int code;
    std::string value;
};

// The groups of a DXF text (lines end with CR LF or LF).
inline std::vector<TGroup> Groups(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    std::vector<TGroup> groups;
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        groups.push_back({std::stoi(lines[i]), lines[i + 1]});
    return groups;
}

// The groups inside the section of that name (without its head and ENDSEC).
inline std::vector<TGroup> Section(const std::vector<TGroup>& groups, const std::string& name)
{
    for (size_t i = 0; i + 1 < groups.size(); ++i)
        if (groups[i].code == 0 && groups[i].value == "SECTION" && groups[i + 1].value == name) {
            std::vector<TGroup> out;
            for (size_t j = i + 2; j < groups.size() && !(groups[j].code == 0 && groups[j].value == "ENDSEC"); ++j)
                out.push_back(groups[j]);
            return out;
        }
    return {};
}

inline std::vector<std::string> Values(const std::vector<TGroup>& groups, int code)
{
    std::vector<std::string> out;
    for (const TGroup& g : groups)
        if (g.code == code)
            out.push_back(g.value);
    return out;
}

// Answers the DXF options dialog: OK with the unit (and the reader's
// options), or Cancel; keeps what the dialog was shown.
class TUnitAnswer {
public:
    explicit TUnitAnswer(bool ok, double unit = 1000.0) : ok_(ok), unit_(unit)
    {
        old_ = SetDialogHook([this](const char* entry, void* settings) {
            if (std::string(entry) != "DoDxfOptionsDlg")
                return false;
            ++calls;
            auto* s = static_cast<DXF_Settings*>(settings);
            seen = *s;
            if (ok_) {
                s->Unit = unit_;
                if (s->Import) {
                    s->AngleResolution = resolution;
                    s->DefLineWidth = lineWidth;
                    s->OnlyDefLine = onlyDefault;
                    s->AutoConnect = connect;
                    s->AutoXOR = exclusiveOr;
                }
            }
            return ok_;
        });
    }
    ~TUnitAnswer() { SetDialogHook(old_); }
    TUnitAnswer(const TUnitAnswer&) = delete;
    TUnitAnswer& operator=(const TUnitAnswer&) = delete;

    int calls = 0;
    DXF_Settings seen;
    double resolution = 0.5;
    double lineWidth = 0;
    bool onlyDefault = false;
    bool connect = false;
    bool exclusiveOr = false;

private:
    bool ok_;
    double unit_;
    TKtDialogHook old_;
};

inline bool HasEzdxf()
{
    static const bool has = [] {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ezdxf")});
        return p.waitForFinished(vortest::kPeerWaitMs) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    }();
    return has;
}

// Runs the script body with `ezdxf` imported and the file in `path`;
// returns what it printed (and its errors).
inline std::string RunEzdxf(const std::filesystem::path& dir, const std::string& body,
                            const std::filesystem::path& file)
{
    const std::filesystem::path script = dir / "ezdxf_script.py";
    WriteFile(script, "import sys\nimport ezdxf\nfrom ezdxf import bbox\npath = sys.argv[1]\n" + body);
    vortest::PeerRun run;
    run.program = "/usr/bin/python3";
    run.arguments = {script.string(), file.string()};
    run.inputs = {script, file};
    // A newer ezdxf may read the file otherwise: its version is an input too.
    const std::filesystem::path version = "/usr/lib/python3/dist-packages/ezdxf/version.py";
    if (std::filesystem::is_regular_file(version))
        run.inputs.push_back(version);
    const vortest::PeerResult result = vortest::RunPeerCached(run);
    return result.out + result.err;
}

// ezdxf's reading and audit of a file: "" when it reads the file and its
// audit finds no error, else what it said. Nothing to say without ezdxf.
inline std::string EzdxfComplaints(const std::filesystem::path& dir, const std::filesystem::path& file)
{
    if (!HasEzdxf())
        return {};
    const std::string out = RunEzdxf(dir,
                                     "doc = ezdxf.readfile(path)\n"
                                     "auditor = doc.audit()\n"
                                     "for e in auditor.errors: print('error', e.message)\n"
                                     "print('audited')\n",
                                     file);
    return out == "audited\n" ? std::string() : out;
}

} // namespace vortest

#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"

namespace vortest {

// One object as the tests compare it: kind, layer and points (polygon and
// wire points, a circle's centre and radius, an instance's translation).
struct TRead {
    int kind = 0;
    int layer = -1;
    std::vector<double> xy;
    double width = 0;
    int style = 0;
    int index = 0;
    TVorMatrix matrix;
};

inline std::vector<TRead> Objects(const TQ5Symbol* s)
{
    std::vector<TRead> out;
    for (const TVorObject* r = s ? s->GetObjectList() : nullptr; r && r->Length(); r = r->NextObject()) {
        TRead o;
        o.kind = r->Kind();
        o.layer = r->GetLayer();
        if (r->Kind() == okPoly) {
            const auto* p = static_cast<const TDpPoly*>(r);
            o.xy.resize(2 * p->GetNumPoints());
            p->GetData(o.xy.data(), p->GetNumPoints());
        } else if (r->Kind() == okWire) {
            const auto* w = static_cast<const TDpWire*>(r);
            o.xy.resize(2 * w->GetNumPoints());
            w->GetData(o.xy.data(), w->GetNumPoints());
            o.width = w->GetWidth();
            o.style = w->GetStyle();
        } else if (r->Kind() == okCircle) {
            o.xy.resize(3);
            static_cast<const TDpCircle*>(r)->GetData(o.xy.data());
        } else if (r->Kind() == okSymbol) {
            const auto* i = reinterpret_cast<const TDpSymbol*>(r);
            o.index = i->GetIndex();
            o.matrix = i->GetMatrix();
        }
        out.push_back(o);
    }
    return out;
}

// Loads the file through the layout, answering the options dialog.
inline bool Load(TQ5Layout& layout, const std::filesystem::path& file, TUnitAnswer& answer)
{
    (void)answer;
    return layout.LoadFile(file.string(), 0);
}

} // namespace vortest
