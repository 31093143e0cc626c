/*
 * Takes polygons in, runs a boolean, correction, smoothing or ring operation over them and gives
 * the outcome back point by point. Coordinates are scaled to integers when added and divided back
 * when read, and distances use the same scale. Input and outcome share one graph list, which the
 * operation rewrites. Adding runs from StartPolygonAdd through AddPoint and NextContour to
 * EndPolygonAdd; reading repeats StartPolygonGet, PolygonHasMorePoints and EndPolygonGet until the
 * list is empty.
 */
#include "core/geometry/BoolEngine.h"

#include "core/geometry/BoolNode.h"

#include <cmath>

Bool_Engine::Bool_Engine() : m_graphlist(this) {}

Bool_Engine::~Bool_Engine() noexcept
{
    // A polygon still open with a single vertex has a node without links.
    if (m_addGraph && m_firstNode && m_firstNode->GetNumberOfLinks() == 0) delete m_firstNode;
    // A graph still being added is in the list since StartPolygonAdd, so it is deleted here too.
    m_graphlist.DeleteAll();
}

void Bool_Engine::ReportPhase(const std::string&) {}

void Bool_Engine::RaiseError(const std::string& message, const std::string& header)
{
    throw Bool_Engine_Error(message, header, 9, 1);
}

void Bool_Engine::ReportInfo(const std::string&, const std::string&) {}

// Converts scaled units back to the caller's: with a grid of 100 and m_dgrid of 1000, a margin of
// 50 is stored as 0.0005.
void Bool_Engine::SetInternalMarge(int64_t marge)
{
    m_marge = double(marge) / double(m_grid) / m_dgrid;
}

int64_t Bool_Engine::GetInternalMarge() const
{
    return int64_t(double(m_grid) * m_marge * m_dgrid);
}

double Bool_Engine::GetInternalCorrectionAber() const
{
    return double(m_grid) * m_correctionAber * m_dgrid;
}

double Bool_Engine::GetInternalCorrectionFactor() const
{
    return double(m_grid) * m_correctionFactor * m_dgrid;
}

double Bool_Engine::GetInternalSmoothAber() const
{
    return double(m_grid) * m_smoothAber * m_dgrid;
}

int64_t Bool_Engine::GetInternalMaxlinemerge() const
{
    return int64_t(double(m_grid) * m_maxlinemerge * m_dgrid);
}

bool Bool_Engine::StartPolygonAdd(GroupType group)
{
    if (m_addGraph) return false;
    m_addGraph = new Bool_Graph(this);
    m_graphlist.insend(m_addGraph);
    m_addGroup = group;
    m_firstNode = nullptr;
    m_lastNode = nullptr;
    return true;
}

bool Bool_Engine::GridCoordinate(double v, int64_t& scaled) const
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The grid steps must fit a signed 64-bit integer (NaN does not), and
    // so must their product with the grid, which a check in doubles cannot
    // tell at the edge: -92233720368547760 * 100 rounds to -2^63.
    const double steps = std::trunc(v * m_dgrid);
    // The range test must come first, as converting a double outside the 64-bit range is
    // undefined. With m_dgrid 1000 and a grid of 100, 1.23456 truncates to 1234 steps and becomes
    // 123400.
    return steps < limit && steps >= -limit && !__builtin_mul_overflow(int64_t(steps), m_grid, &scaled);
}

// Both coordinates are checked before the node is made, so a point that is too big throws and
// leaves the polygon as it was. The first point of a contour only makes a node; each later one
// also adds a link.
bool Bool_Engine::AddPoint(double x, double y)
{
    if (!m_addGraph) return false;
    int64_t ix, iy;
    if (!GridCoordinate(x, ix)) RaiseError(kXTooBig, "");
    if (!GridCoordinate(y, iy)) RaiseError(kYTooBig, "");
    auto* node = new (this) Bool_Node(ix, iy, this);
    if (!m_firstNode)
        m_firstNode = node;
    else
        m_addGraph->AddLink(m_lastNode, node);
    m_lastNode = node;
    return true;
}

// Closes the current contour and stays in the same graph, so outer rings and holes form one
// operand.
bool Bool_Engine::NextContour()
{
    if (!m_addGraph) return false;
    if (m_firstNode) m_addGraph->AddLink(m_lastNode, m_firstNode);
    m_firstNode = nullptr;
    m_lastNode = nullptr;
    return true;
}

bool Bool_Engine::EndPolygonAdd()
{
    if (!m_addGraph) return false;
    if (m_firstNode) m_addGraph->AddLink(m_lastNode, m_firstNode);
    m_addGraph->SetGroup(m_addGroup);
    m_addGraph = nullptr;
    m_firstNode = nullptr;
    m_lastNode = nullptr;
    return true;
}

bool Bool_Engine::Do_Operation(BOOL_OP operation)
{
    try {
        switch (operation) {
        case BOOL_OR:
        case BOOL_AND:
        case BOOL_EXOR:
        case BOOL_A_SUB_B:
        case BOOL_B_SUB_A:
            m_graphlist.Boolean(operation);
            break;
        case BOOL_CORRECTION:
            m_graphlist.Correction();
            break;
        case BOOL_SMOOTHEN:
            m_graphlist.Smoothen(GetInternalSmoothAber());
            break;
        case BOOL_MAKERING:
            m_graphlist.MakeRings();
            break;
        default:
            // Thrown inside the try block, so a wrong operation is also passed to ReportInfo
            // before it reaches the caller.
            RaiseError("Wrong operation", "Command Error");
        }
    } catch (const Bool_Engine_Error& error) {
        ReportInfo(error.GetErrorMessage(), "error");
        throw;
    } catch (...) {
        ReportInfo("Unknown exception", "error");
        throw;
    }
    return true;
}

// Leaves the polygon at the head of the list; until EndPolygonGet removes it, another call starts
// the same polygon again.
bool Bool_Engine::StartPolygonGet()
{
    if (m_graphlist.empty()) return false;
    m_getGraph = m_graphlist.GetList().headitem();
    m_getLink = m_getGraph->GetLinkList().headitem();
    m_getNode = m_getLink->GetBeginNode();
    m_numPointsInPolygon = m_getGraph->GetNumberOfLinks();
    m_pointIndex = 0;
    return true;
}

bool Bool_Engine::PolygonHasMorePoints()
{
    if (!m_getGraph) return false;
    // The first call only announces the start point, already set by StartPolygonGet. A triangle
    // thus answers true three times, then false.
    if (m_pointIndex == 0) {
        m_pointIndex = 1;
        return true;
    }
    if (m_pointIndex >= m_numPointsInPolygon) return false;
    // Node first, then link: afterwards m_getLink is the edge leaving the current point, and the
    // segment queries below describe that edge.
    m_getNode = m_getLink->GetOther(m_getNode);
    m_getLink = m_getNode->GetOtherLink(m_getLink);
    ++m_pointIndex;
    return true;
}

// Valid only between StartPolygonGet and EndPolygonGet, since the node is used without a check.
double Bool_Engine::GetPolygonXPoint() const
{
    return double(m_getNode->GetX()) / double(m_grid) / m_dgrid;
}

double Bool_Engine::GetPolygonYPoint() const
{
    return double(m_getNode->GetY()) / double(m_grid) / m_dgrid;
}

void Bool_Engine::EndPolygonGet()
{
    if (!m_getGraph) return;
    // The graph being read is the list's head, so taking off the head unlinks exactly the graph
    // deleted next.
    m_graphlist.GetList().removehead();
    delete m_getGraph;
    m_getGraph = nullptr;
    m_getLink = nullptr;
    m_getNode = nullptr;
}

bool Bool_Engine::GetHoleSegment() const
{
    return m_getLink && m_getLink->GetHole();
}

bool Bool_Engine::GetHoleConnectionSegment() const
{
    return m_getLink && m_getLink->IsBridge();
}

int Bool_Engine::GetPolygonPointEdgeType() const
{
    return m_getLink ? m_getLink->GetEdgeType() : 0;
}
