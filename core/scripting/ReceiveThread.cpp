/*
 * Runs a script's drawing messages, which arrive on a socket, against a symbol. A worker thread
 * reads and decodes them into batches, and Flush hands a batch to ApplyBatch through a blocking
 * queued signal, so the objects are made on the main thread while the worker waits. Because the
 * two sides take turns, the batch, the reply and the run's state are shared without a lock; the
 * atomic handedOver_ tells whether a batch was taken. Apply carries out one message and returns
 * false when the run must end. Layer, transform, routing settings and current definition last from
 * one message to the next, so messages must be applied in the order they came.
 */
#include "core/scripting/ReceiveThread.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "core/scripting/ScriptRun.h"
#include "core/view/Q5Grid.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"
#include "foundation/MainThreadSignal.h"

#include <QObject>
#include <QString>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

using namespace ScriptPipeProtocol;

namespace {

// Room for the longest fixed-size record and its end word.
constexpr size_t kFixedWords = 24;

std::u16string Utf16(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

// A length in micrometres as "%.12g" writes it in the C locale.
std::string Micrometres(double nm)
{
    char buf[64];
    // to_chars takes no account of the locale. Twelve significant digits with sign, point and
    // exponent fit easily into 64 bytes, so the error code is not looked at. 1234567 nm gives
    // "1234.567".
    const auto r = std::to_chars(buf, buf + sizeof buf, nm / 1000, std::chars_format::general, 12);
    return std::string(buf, r.ptr);
}

// The first four values are plain factors and pass unchanged; only the two offsets are lengths, so
// only they go from micrometres to nanometres.
TVorMatrix MessageMatrix(const double* d)
{
    return TVorMatrix(d[0], d[1], d[2], d[3], d[4] * 1000.0, d[5] * 1000.0);
}

// Codes whose message makes an object of the run.
bool MakesObject(int32_t code)
{
    // Apply uses this list to decide which messages are left out when a value is not finite. A new
    // code that makes an object belongs here too, or its values reach the snapping and the casts
    // unchecked.
    switch (code) {
    case smRect:
    case smBox:
    case smTrapezoid:
    case smRPoly:
    case smPoly:
    case smWire:
    case smCircle:
    case smArc:
    case smRing:
    case smArcWire:
    case smText:
    case smSymbol:
    case smSnapNode:
    case smParameter:
    case smArray:
    case smRouteWire:
    case smRouteMulti: return true;
    default: return false;
    }
}

bool Finite(const TVorMatrix& m)
{
    return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
           std::isfinite(m.dx) && std::isfinite(m.dy);
}

// Digits of a whole run, as a value up to 65535; -1 beyond.
int32_t DigitRun(const char*& p)
{
    // The value is held at 65536 once it passes the limit, so a run of any length cannot overflow,
    // while p still moves past its last digit. "65535" gives 65535 and "65536" gives -1.
    int64_t v = 0;
    bool big = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 65535)
            big = true, v = 65536;
    }
    return big ? -1 : static_cast<int32_t>(v);
}

} // namespace

// Returns true on failure, and then leaves both outputs as they were. What stands before the first
// digit is skipped, and a missing datatype counts as 0: "#12/3" gives 12 and 3, "#12" and "#12/"
// give 12 and 0, "#70000" fails. Text after the numbers is ignored.
bool LayerIndexAndDatatypeFromString(const char* text, int32_t& number, int32_t& datatype)
{
    if (!text)
        return true;
    const char* p = text;
    while (*p && !(*p >= '0' && *p <= '9'))
        ++p;
    if (!*p)
        return true;
    const int32_t n = DigitRun(p);
    int32_t d = 0;
    if (*p == '/') {
        ++p;
        if (*p >= '0' && *p <= '9')
            d = DigitRun(p);
    }
    if (n < 0 || d < 0)
        return true;
    // Both outputs are written only here, after both numbers have passed, so a caller never sees
    // half a result.
    number = n;
    datatype = d;
    return false;
}

// ---------------------------------------------------------------- life

TReceiveThread::TReceiveThread(TQ5Symbol* symbol, int fd, int32_t layerId, int32_t textHeight,
                               const LOGFONTW* font, const TVorMatrix* creationMatrix)
    : Symbol(symbol), LayerId(layerId), TextHeight(textHeight), fd_(fd),
      receiver_(std::make_unique<TReceiveHandOver>())
{
    // The blocking connection holds the emitting worker until ApplyBatch has returned, which is
    // what lets Flush pass pointers to the worker's own vectors. The receiver belongs to the
    // thread that runs this constructor, and ApplyBatch runs there, so the object has to be
    // constructed on the main thread.
    QObject::connect(
        receiver_.get(), &TReceiveHandOver::Apply, receiver_.get(), [this] { ApplyBatch(); },
        Qt::BlockingQueuedConnection);
    if (font)
        Font = *font;
    if (creationMatrix)
        CreationMatrix = *creationMatrix;
    if (Engine) {
        // The spacing is either a length or a percentage, and Absolute tells the router which. An
        // smRouteWire message later overwrites both.
        Route.Absolute = Engine->AbsWireSpacing;
        Route.Spacing = Engine->AbsWireSpacing ? Engine->WireSpacing : Engine->WireSpacingPercentage;
        if (Engine->Grid) {
            Route.CellWidth = Engine->Grid->GridSizeX;
            Route.CellHeight = Engine->Grid->GridSizeY;
        }
        PolygonGrid = Engine->PolygonGrid;
        ObjectLimit = Engine->MaxScriptObjects;
        ringNodes_ = Engine->RingNumSegments + 1;
    } else {
        // Without an engine the run still needs an object limit and a node count for rings.
        ObjectLimit = 10000;
        ringNodes_ = 50;
    }
    // An empty area: the router makes its own around the end points.
    Route.X1 = Route.X2 = CreationMatrix.dx;
    Route.Y1 = Route.Y2 = CreationMatrix.dy;
    // The router's own lines go the same way as the script's output. The lambda holds this, so
    // Route must not be used after the object is gone.
    Route.PrintLine = [this](const QString& line) { PrintLine(line.toStdString()); };
    // Room for the words that end a run short of memory, which must not
    // need memory themselves.
    Message.reserve(kMessageRoom);
}

TReceiveThread::~TReceiveThread()
{
    // The worker uses the members up to its last statement, so it has to end before they are
    // destroyed.
    Join();
}

bool TReceiveThread::Start(std::function<void()> onTerminate)
{
    // Stored before the thread starts, so that even a run which ends at once finds its callback.
    // The callback is called on the worker thread, not on the main thread.
    onTerminate_ = std::move(onTerminate);
    return thread_.Start([this] { Execute(); });
}

void TReceiveThread::Terminate()
{
    // Only a request: Execute looks at it before each read and ApplyBatch before each message. A
    // worker waiting in a read notices it once that read returns.
    stop_ = true;
}

void TReceiveThread::DropOnTerminate()
{
    // Execute holds the same mutex while it calls the callback. After this returns, the callback
    // is therefore neither running nor going to be called. The callback must not call this method
    // itself, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(terminateMutex_);
    onTerminate_ = nullptr;
}

void TReceiveThread::Join()
{
    thread_.Join();
}

void TReceiveThread::EndShort()
{
    // An error already recorded is the cause the user should see, so it is not overwritten.
    if (ErrorFlag)
        return;
    // Cutting the text to the present capacity keeps assign from allocating, which could fail
    // again here.
    Message.assign(kScriptShortOfMemory, std::min(std::strlen(kScriptShortOfMemory), Message.capacity()));
    ErrorLine = 0;
    ErrorFlag = true;
}

// Rounds to the nearest multiple of the grid, halves upwards: with a grid of 5, 12.5 gives 15 and
// -12.5 gives -10.
double TReceiveThread::Snap(double v, double grid)
{
    // Written as a negation so that a NaN grid, like a grid of 0 or less, leaves the value
    // unchanged instead of dividing by it.
    if (!(grid > 0))
        return v;
    return std::floor(v / grid + 0.5) * grid;
}

// ---------------------------------------------------------------- the thread

namespace {

// Reads the socket in large blocks: a message costs no system call of its
// own while the interpreter keeps the socket full.
class TSocketReader {
public:
    explicit TSocketReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

    // Delivers exactly n bytes, over several fills when needed: with 100 bytes buffered and n =
    // 150 it copies 100, fills, then copies 50. False means the stream ended or failed first; the
    // bytes already copied are then of no use.
    bool Read(void* out, size_t n)
    {
        auto* dst = static_cast<uint8_t*>(out);
        while (n > 0) {
            if (at_ == end_ && !Fill())
                return false;
            const size_t k = std::min(n, end_ - at_);
            std::memcpy(dst, buffer_.data() + at_, k);
            at_ += k;
            dst += k;
            n -= k;
        }
        return true;
    }
    // More bytes can be had without waiting.
    bool Ready() const
    {
        if (at_ < end_)
            return true;
        // A zero time-out makes this a question, not a wait. poll also answers for a closed
        // socket, so true can mean that the next Read fails; Execute then leaves its loop and
        // flushes what it has gathered.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    // Overwrites the buffer from its start, so it may be called only when at_ has reached end_, as
    // Read does. A signal that interrupts the read is retried; end of stream and other errors give
    // false.
    bool Fill()
    {
        for (;;) {
            const ssize_t r = ::read(fd_, buffer_.data(), buffer_.size());
            if (r > 0) {
                at_ = 0;
                end_ = static_cast<size_t>(r);
                return true;
            }
            if (r < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    int fd_;
    std::vector<uint8_t> buffer_;
    // Unread bytes lie from at_ up to end_; equal values mean the buffer is empty.
    size_t at_ = 0;
    size_t end_ = 0;
};

} // namespace

// The worker's loop. It gathers messages while more bytes are at hand and flushes when the socket
// runs dry, the batch is full or a message cannot wait, so a busy script costs few switches
// between threads and a slow one still shows its objects promptly.
void TReceiveThread::Execute()
{
    std::vector<TDecodedMessage> batch;
    std::vector<ScriptPolygon> reply;
    std::vector<uint8_t> payload;
    bool running = true;
    try {
        TSocketReader reader(fd_);
        while (running && !stop_) {
            uint8_t header[kMessageHeaderSize];
            if (!reader.Read(header, sizeof header))
                break;
            const ScriptMessageHeader h = DecodeMessageHeader(header);
            const int64_t size = h.size > 0 ? h.size : 0;
            // Checked before the buffer is resized, so a wrong header cannot ask for any amount of
            // memory. The run ends here, because without reading the payload the start of the next
            // header is unknown.
            if (size > kMaxMessageSize)
                break;
            payload.resize(static_cast<size_t>(size));
            if (size > 0 && !reader.Read(payload.data(), payload.size()))
                break;
            TDecodedMessage m;
            // The payload has been read in full by now, so a message that does not decode can be
            // skipped and the next header still lines up.
            if (DecodeScriptMessage(h.code, payload.data(), payload.size(), m) != DecodeResult::Ok)
                continue;
            // The interpreter waits for the answer to a query, and a text line with a number of 0
            // or more reports the error that ends the run. Neither may sit in a batch that waits
            // for more messages.
            const bool handOver = m.code == smQuery || (m.code == smTextLine && m.i[0] >= 0);
            batch.push_back(std::move(m));
            if (!handOver && batch.size() < kBatchMessages && reader.Ready())
                continue;
            // Reset before the hand-over, because Apply sets it on the main thread when the batch
            // holds a query. The reply itself cannot tell this: a query that finds nothing still
            // needs its empty reply.
            queried_ = false;
            running = Flush(batch, reply);
            if (running && queried_ && !stop_)
                WriteQueryReply(fd_, reply);
            reply.clear();
        }
        // The stream may end with messages gathered but not yet applied. After a flush that ended
        // the run, running is false and nothing more is applied.
        if (running && !batch.empty())
            Flush(batch, reply);
    } catch (const std::bad_alloc&) {
        // A batch that never reached the main thread is not waited for.
        handedOver_ = false;
        short_ = true;
    }
    // Set by the handler above or by ApplyBatch. The message is written only now, after the
    // batches are done with, so it cannot replace an error that Apply recorded.
    if (short_)
        EndShort();
    // Set before the callback, so that whoever is told of the end also finds the run marked as
    // finished.
    finished_ = true;
    std::lock_guard<std::mutex> lock(terminateMutex_);
    if (onTerminate_)
        onTerminate_();
}

// Gives one batch to the main thread and waits for it. The batch is emptied whatever happens, and
// false means that the run has to end.
bool TReceiveThread::Flush(std::vector<TDecodedMessage>& batch, std::vector<ScriptPolygon>& reply)
{
    batch_ = &batch;
    reply_ = &reply;
    batchRunning_ = true;
    // Stored last and with release, so that ApplyBatch, which loads it with acquire, also sees the
    // two pointers and batchRunning_ set above.
    handedOver_.store(true, std::memory_order_release);
    SignalMainThread(receiver_.get(), &TReceiveHandOver::Apply);
    // A batch the main thread never took stops the run.
    const bool applied = !handedOver_.exchange(false, std::memory_order_acq_rel);
    batch.clear();
    return applied && batchRunning_ && !stop_;
}

// ---------------------------------------------------------------- main thread

void TReceiveThread::ApplyBatch()
{
    // Without a handed-over batch the pointers may refer to vectors that were cleared or no longer
    // exist, so a signal that arrives then must do nothing.
    if (!handedOver_.load(std::memory_order_acquire))
        return;
    try {
        for (const TDecodedMessage& m : *batch_) {
            // The first message that ends the run also drops the rest of its batch.
            if (stop_ || !Apply(m, *reply_)) {
                batchRunning_ = false;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Nothing may reach Qt's loop: the run ends, and its owner takes
        // back what it made.
        short_ = true;
        batchRunning_ = false;
    }
    // Tells Flush that the batch was taken. This comes last and is reached after an exception too;
    // otherwise Flush would count the batch as never applied.
    handedOver_.store(false, std::memory_order_release);
}

TVorMatrix TReceiveThread::Placement() const
{
    // Worked out afresh for each message, since a transform message changes the result for those
    // after it.
    return Transform ? TVorMatrix(&*Transform, &CreationMatrix) : CreationMatrix;
}

void TReceiveThread::PrintLine(const std::string& text)
{
    TQ5Layout* layout = RunningSymbol()->Layout;
    if (!layout)
        return;
    // Shows one memo line for each line of text. An ending line feed adds no empty line, but empty
    // lines inside are kept: "a\n\nb\n" shows "a", "" and "b".
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            if (start < text.size())
                layout->ShowMemoMessage(text.substr(start));
            return;
        }
        layout->ShowMemoMessage(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// Counts a stored object for the run's limits; false means a limit was reached and the error is
// set. Objects made inside a symbol definition are neither flagged as members nor counted, because
// they do not belong to the running script's object.
bool TReceiveThread::Added(TVorObject* record)
{
    if (!record || OuterSymbol)
        return true;
    record->SetFlag(ofMember, true);
    MemberCount += 1;
    // A group counts as itself plus the objects in it, but as a single object towards ObjectLimit.
    if (record->IsGroupObject())
        MemberCount += record->NumObjects();
    const int64_t objects = ++ObjectCount;
    // The record is already stored when it is counted, so with a limit of 10000 the 10000th object
    // is still made and then ends the run.
    if (objects >= ObjectLimit) {
        char text[128];
        std::snprintf(text, sizeof text, "Script was aborted because the maximum number of %lld objects \nwas reached.",
                      static_cast<long long>(ObjectLimit));
        Message = text;
        ErrorLine = 0;
        ErrorFlag = true;
        return false;
    }
    // The script record counts its members in 24 bits.
    if (MemberCount >= TDpScript::kMaxMembers) {
        Message = "Script was aborted because a script object cannot hold more than 8388607 objects.";
        ErrorLine = 0;
        ErrorFlag = true;
        return false;
    }
    return true;
}

// Carries out one message. State messages act and return at once. Kinds with a fixed-size record
// only set assign, which runs after the switch; polygons, wires, texts and references ask the
// symbol directly and set stored. Both ways meet at the end, where the object is counted or
// reported as left out.
bool TReceiveThread::Apply(const TDecodedMessage& m, std::vector<ScriptPolygon>& reply)
{
    const TVorMatrix M = Placement();
    const double* d = m.d;
    // Values enter as numbers or not at all: an object with a NaN or an
    // infinity among its values, or placed by a transform that holds one,
    // is left out before anything orders, snaps or casts them.
    if (MakesObject(m.code) && (!AllFinite(m) || !Finite(M))) {
        LeftOut(m, ScriptRun::TLeftOut::NotANumber);
        return true;
    }
    if (m.code == smLeftOut) {
        // The interpreter itself left an object out. The stand-alone message takes that object's
        // code and name, so the line printed speaks of the object and not of this notice.
        TDecodedMessage named;
        named.code = m.i[0];
        named.text = m.text;
        LeftOut(named, m.i[1] == lcBeyondMessage ? ScriptRun::TLeftOut::BeyondInterface
                                                 : ScriptRun::TLeftOut::NotANumber);
        return true;
    }
    // Eight-byte words give the records their alignment, and the zeros give a defined value to
    // whatever an Assign does not write. A new kind built here must fit into kFixedWords.
    uint64_t w[kFixedWords] = {};
    auto* blank = reinterpret_cast<TVorObject*>(w);
    // Writes the message's record into `w`, before the placement; false
    // when the kind refuses the values.
    std::function<bool()> assign;
    // What the symbol answered for the message's object; none for a
    // message that stores nothing.
    std::optional<TStored> stored;
    // The fit notes of this message's builds end with it; the answer above
    // carries their cause.
    const vorrec::TFitWatch watch;
    // A polygon's or wire's n points in nanometres, placed and snapped.
    const auto placedPoints = [&](size_t n) {
        // Snapping comes after the placement, so the final points lie on the polygon grid even
        // when the transform turns or scales them.
        std::vector<double> xy(m.points);
        for (double& v : xy)
            v *= 1000;
        M.Transform(xy.data(), static_cast<int>(n));
        for (double& v : xy)
            v = Snap(v, PolygonGrid);
        return xy;
    };

    switch (m.code) {
    case smRect: {
        // A turn that keeps right angles makes a box of the rectangle.
        const double c1 = std::hypot(M.m11, M.m12), c2 = std::hypot(M.m21, M.m22);
        const bool turned = M.m12 != 0 || M.m21 != 0;
        // The two matrix rows stay at right angles when their dot product is almost 0, measured
        // against their lengths so that the scale does not matter. A skewing matrix fails the test
        // and takes the general way below, as does one with a zero row.
        if (turned && c1 > 0 && c2 > 0 && std::fabs(M.m11 * M.m21 + M.m12 * M.m22) <= 1e-12 * c1 * c2) {
            // Half the sum in micrometres times 1000 is the sum times 500: corners 0 and 4 give a
            // centre of 2000 nm. The size is scaled by the row lengths, as the angle carries only
            // the turn.
            double centre[2] = {(d[0] + d[2]) * 500, (d[1] + d[3]) * 500};
            M.Transform(centre, 1);
            stored = Symbol->AddBox(centre[0], centre[1], std::fabs(d[2] - d[0]) * 1000 * c1,
                                    std::fabs(d[3] - d[1]) * 1000 * c2, std::atan2(M.m12, M.m11) * 180 / M_PI, LayerId);
            break;
        }
        assign = [&] {
            reinterpret_cast<TDpRect*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2] * 1000, d[3] * 1000, LayerId);
            return true;
        };
        break;
    }
    case smBox:
        assign = [&] {
            reinterpret_cast<TDpBox*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2] * 1000, d[3] * 1000, d[4], LayerId);
            return true;
        };
        break;
    case smTrapezoid:
        assign = [&] {
            reinterpret_cast<TDpTrapezoid*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2] * 1000, d[3] * 1000,
                                                       d[4] * 1000, d[5] * 1000, d[6] * 1000, d[7] * 1000, LayerId);
            return true;
        };
        break;
    case smRPoly:
        assign = [&] {
            return reinterpret_cast<TDpRPoly*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2] * 1000, d[3] * 1000,
                                                          static_cast<int16_t>(m.i[0] & 0xFFFF), LayerId);
        };
        break;
    case smCircle:
        assign = [&] {
            reinterpret_cast<TDpCircle*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2] * 1000, LayerId);
            return true;
        };
        break;
    case smArc:
        assign = [&] {
            return reinterpret_cast<TDpArc*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2] * 1000, d[3] * 1000,
                                                        d[4] * 1000, d[5] * 1000,
                                                        static_cast<int16_t>(m.i[0] & 0xFFFF), m.i[1] != 0,
                                                        m.i[2] != 0, LayerId);
        };
        break;
    case smRing:
        assign = [&] {
            // The second point lies d[2] straight above the first: d = 10, 5, 3 gives (10000,
            // 5000) and (10000, 8000) nm.
            return reinterpret_cast<TDpRing*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[0] * 1000,
                                                         (d[1] + d[2]) * 1000, d[3] * 1000, ringNodes_, LayerId);
        };
        break;
    case smArcWire: {
        assign = [&] {
            // Bit 0 is set when i[2] is not 0, but bit 1 when i[3] is 0: i[2] = 1 with i[3] = 0
            // gives 3, and i[2] = 0 with i[3] = 1 gives 0.
            const unsigned flags = (m.i[2] != 0 ? 1u : 0u) + (m.i[3] != 0 ? 0u : 2u);
            return reinterpret_cast<TDpRing*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2] * 1000, d[3] * 1000,
                                                         d[4] * 1000, d[5] * 1000, d[6] * 1000,
                                                         static_cast<unsigned>(m.i[0]), flags, m.i[1], LayerId);
        };
        break;
    }
    case smSnapNode:
        assign = [&] {
            reinterpret_cast<TDpSnapNode*>(w)->Assign(d[0] * 1000, d[1] * 1000, d[2], LayerId);
            return true;
        };
        break;
    case smPoly: {
        const size_t n = m.points.size() / 2;
        if (n < 3) {
            // Too few points for an area: the polygon is only counted, and the run goes on.
            ++SkippedPolygons;
            return true;
        }
        const std::vector<double> xy = placedPoints(n);
        stored = Symbol->AddPoly(xy.data(), static_cast<uint32_t>(n), LayerId);
        break;
    }
    case smWire: {
        const size_t n = m.points.size() / 2;
        if (n < 2) {
            ++SkippedWires;
            return true;
        }
        const std::vector<double> xy = placedPoints(n);
        // The placement has gone into the points alone; the width is passed on as the script gave
        // it, in nanometres and snapped.
        stored =
            Symbol->AddWire(xy.data(), static_cast<uint32_t>(n), Snap(d[0] * 1000, PolygonGrid), m.i[0], LayerId);
        break;
    }
    case smText: {
        TVorMatrix msg = MessageMatrix(d);
        TVorMatrix N(&msg, &M);
        // Only the position is snapped. The other four values hold turn and scale, which rounding
        // to a grid would spoil.
        N.dx = Snap(N.dx, PolygonGrid);
        N.dy = Snap(N.dy, PolygonGrid);
        const std::u16string text = Utf16(m.text);
        stored = Symbol->AddText(text.c_str(), TextHeight, &Font, &N, 0, LayerId);
        break;
    }
    case smSymbol: {
        TQ5Symbol* target = Symbol->Layout ? Symbol->Layout->FindSymbol(m.text) : nullptr;
        if (!target) {
            PrintLine("Script error: symbol \"" + m.text + "\" does not exist");
            // Forgotten, so that a following smParameter does not mark the symbol named before
            // this one as changed.
            lastNamed_ = nullptr;
            return true;
        }
        lastNamed_ = target;
        TVorMatrix msg = MessageMatrix(d);
        TVorMatrix N(&msg, &M);
        N.dx = Snap(N.dx, PolygonGrid);
        N.dy = Snap(N.dy, PolygonGrid);
        // Tested on the combined matrix, since two harmless-looking scales can only be judged
        // together, and before anything is stored.
        if (ScriptRun::ScalesToNothing(N)) {
            LeftOut(m, ScriptRun::TLeftOut::ScalesToNothing);
            return true;
        }
        stored = Symbol->AddSymbolRef(target->Index, &N);
        break;
    }
    case smParameter: {
        const std::u16string name = Utf16(m.text);
        stored = Symbol->AddParameter(name.c_str(), d[0], d[0], d[0]);
        if (lastNamed_)
            lastNamed_->DefinitionChanged = 1;
        break;
    }
    case smArray:
        PlaceArray(m, M);
        // PlaceArray returns nothing; when its object reaches a limit, Added sets ErrorFlag, and
        // that ends the run here.
        return !ErrorFlag;
    case smApplyTransform: {
        const TVorMatrix msg = MessageMatrix(d);
        // Transforms add up until smClearTransform: a new one is combined with what is there, and
        // the first stands alone.
        Transform = Transform ? TVorMatrix(&msg, &*Transform) : msg;
        return true;
    }
    case smClearTransform:
        Transform.reset();
        return true;
    case smLayer:
        SelectLayer(m.text);
        return true;
    case smDefStart:
        StartDefinition(m.text);
        return true;
    case smDefFinish:
        EndDefinition();
        return true;
    case smRouteGrid:
        // This message makes no object, so the check at the top let it through. Without this one,
        // a NaN corner would stay in Route for later wires.
        if (!AllFinite(m)) {
            PrintLine("Script: the routing grid holds a value that is not a finite number; it was ignored.");
            return true;
        }
        // The area ignores the script transform; its corners snap to the
        // routing grid, a step of 0 or less keeps the previous one.
        if (d[4] > 0)
            Route.CellWidth = d[4] * 1000;
        if (d[5] > 0)
            Route.CellHeight = d[5] * 1000;
        // The cell sizes are set first because the corners snap to the new cells: 1.3 µm with a
        // cell of 500 nm becomes 1500 nm.
        Route.X1 = Snap(d[0] * 1000, Route.CellWidth);
        Route.Y1 = Snap(d[1] * 1000, Route.CellHeight);
        Route.X2 = Snap(d[2] * 1000, Route.CellWidth);
        Route.Y2 = Snap(d[3] * 1000, Route.CellHeight);
        return true;
    case smRouteLayers:
        routeLayers_.clear();
        Route.Layers = nullptr;
        if (Symbol->Layout && !m.ints.empty()) {
            for (int32_t number : m.ints)
                if (const TQ5Layer* layer = Symbol->Layout->LayerExists(number, 0))
                    routeLayers_.push_back(layer->Id);
            // A layer below 0 ends the list, as Query's loop expects. When none of the numbers
            // exists, the list holds only this end mark and is still not null, so Query then
            // leaves out objects on any layer of 0 or more; a null list means no selection was
            // made.
            routeLayers_.push_back(-1);
            // Taken after the last push_back, which may move the vector's storage.
            Route.Layers = routeLayers_.data();
        }
        return true;
    case smRouteWire: {
        Route.Absolute = true;
        const double width = Snap(d[0] * 1000, PolygonGrid);
        // A negative spacing is a relative one: -20 sets Spacing to 20 with Absolute false. The
        // setting stays in Route, so a following smRouteMulti uses it too.
        if (d[1] < 0) {
            Route.Spacing = -d[1];
            Route.Absolute = false;
        } else {
            Route.Spacing = Snap(d[1] * 1000, PolygonGrid);
        }
        // Unlike polygon points, the end points are snapped first and placed afterwards, so under
        // a turned placement they need not lie on the grid.
        double xy[4] = {Snap(d[2] * 1000, PolygonGrid), Snap(d[3] * 1000, PolygonGrid),
                        Snap(d[4] * 1000, PolygonGrid), Snap(d[5] * 1000, PolygonGrid)};
        M.Transform(xy, 2);
        const TVorObject* wire = nullptr;
        // The pointer is kept beside the build result to tell a route that was not found, reported
        // just below, from a wire that was found but could not be stored.
        const vorrec::TBuilt routed = vorrec::Build([&] {
            return wire = Symbol->AutorouteWire(xy[0], xy[1], xy[2], xy[3], width, m.i[0], LayerId, &Route);
        });
        if (!wire) {
            PrintLine("Autorouting failed from (" + Micrometres(xy[0]) + "," + Micrometres(xy[1]) + ") to (" +
                      Micrometres(xy[2]) + "," + Micrometres(xy[3]) + ")");
            return true;
        }
        stored = Symbol->AddObject(routed);
        break;
    }
    case smRouteMulti: {
        std::vector<double> xy(m.points);
        for (double& v : xy)
            v = Snap(v * 1000, PolygonGrid);
        M.Transform(xy.data(), static_cast<int>(xy.size() / 2));
        std::vector<double> radii(m.radii);
        for (double& r : radii)
            r *= 1000;
        const int32_t numNets = static_cast<int32_t>(m.radii.size());
        // The points hold the starts first and the ends after them, two values each: with 3 starts
        // the ends begin at index 6. There is one radius for each net.
        TVorObject* wires = Symbol->AutorouteWireMulti(m.numStarts, xy.data(), numNets, xy.data() + 2 * m.numStarts,
                                                       radii.data(), m.ints.data(), d[0] * 1000, d[1] * 1000, LayerId,
                                                       &Route);
        if (!wires) {
            PrintLine("Autorouting multiple wires failed");
            return true;
        }
        // The router has returned the finished wires, so there is no record to build here and they
        // go straight to the count.
        return Added(wires);
    }
    case smTextLine:
        // The interpreter ran short: so did the run.
        if (m.i[0] >= 0 && m.text == kHostShortOfMemory)
            throw std::bad_alloc();
        ErrorLine = m.i[0];
        // A number of 0 or more is the script line of an error and ends the run; a negative one
        // marks ordinary output.
        if (m.i[0] >= 0) {
            Message = m.text;
            ErrorFlag = true;
            return false;
        }
        PrintLine(m.text);
        return true;
    case smQuery:
        Query(m, M, reply);
        queried_ = true;
        return true;
    default:
        return true;
    }

    if (assign) {
        // A kind that refuses a value outright (a negative node count)
        // builds nothing; its record could not keep what was given.
        bool refused = false;
        // Assign and placement run together inside Build, so the notes on values that did not fit
        // cover both steps. AddObject then gets the outcome of the two.
        stored = Symbol->AddObject(vorrec::Build([&]() -> const TVorObject* {
            if (assign())
                return blank->Transform(&M);
            // A null result alone would not say why nothing was built; the flag lets the refusal
            // be named by its own cause.
            refused = true;
            return nullptr;
        }));
        if (refused) {
            LeftOut(m, ScriptRun::TLeftOut::BeyondField);
            return true;
        }
    }
    if (!stored)
        return true;
    // Only an object that was really stored counts towards the limits, and reaching one of them
    // makes Added end the run.
    if (stored->Stored())
        return Added(stored->Record());
    LeftOut(m, *stored);
    return true;
}

void TReceiveThread::LeftOut(const TDecodedMessage& m, ScriptRun::TLeftOut cause)
{
    // Each object is named up to a bound; the run's end gives the count.
    if (++LeftOutObjects > kNamedLeftOut)
        return;
    PrintLine(ScriptRun::LeftOutLine(m.code, m.text, cause));
}

void TReceiveThread::LeftOut(const TDecodedMessage& m, const TStored& answer)
{
    // Lack of memory is no fault of this one object. The exception goes up to ApplyBatch, which
    // ends the run, instead of a line being printed for each object that follows.
    if (answer.Cause() == TStoreCause::NoMemory)
        throw std::bad_alloc();
    if (++LeftOutObjects > kNamedLeftOut)
        return;
    PrintLine(ScriptRun::LeftOutLine(m.code, m.text, answer));
}

// Builds an array of a named symbol. An array that cannot be made is reported and the run goes on;
// only a limit reached in Added ends it, through ErrorFlag.
void TReceiveThread::PlaceArray(const TDecodedMessage& m, const TVorMatrix& M)
{
    TQ5Symbol* target = Symbol->Layout ? Symbol->Layout->FindSymbol(m.text) : nullptr;
    if (!target) {
        PrintLine("Script error: symbol \"" + m.text + "\" does not exist");
        lastNamed_ = nullptr;
        return;
    }
    lastNamed_ = target;
    const double* d = m.d;
    const double x = d[0] * 1000, y = d[1] * 1000;
    // Whole numbers by truncation; counts beyond the record's fields are
    // named like any value a record cannot keep.
    if (!(std::fabs(d[2]) < 2147483647.0) || !(std::fabs(d[3]) < 2147483647.0)) {
        LeftOut(m, ScriptRun::TLeftOut::BeyondField);
        return;
    }
    // 2.9 rows become 2.
    const int rows = static_cast<int>(d[2]);
    const int columns = static_cast<int>(d[3]);
    // Brings the angle into -180 to 180 degrees: 270 gives -90 and 450 gives 90.
    const double angle = std::remainder(d[7], 360.0);
    // The order changes here: columns go before rows and d[5] before d[4], while the message holds
    // rows and d[4] first.
    const ScriptRun::TArrayCorners a =
        ScriptRun::ArrayCorners(x, y, columns, rows, d[5] * 1000, d[4] * 1000, d[6], angle, d[8] != 0);
    uint64_t w[kFixedWords] = {};
    const vorrec::TBuilt built = vorrec::Build([&] {
        reinterpret_cast<TDpArray*>(w)->Assign(target->Index, columns, rows, a.x, a.y, a.cx, a.cy, a.rx, a.ry,
                                               a.magnification, angle);
        return reinterpret_cast<TVorObject*>(w)->Transform(&M);
    });
    if (built.Record() && ScriptRun::ScalesToNothing(built.Record())) {
        LeftOut(m, ScriptRun::TLeftOut::ScalesToNothing);
        return;
    }
    const TStored stored = Symbol->AddObject(built);
    if (stored.Stored())
        Added(stored.Record());
    else
        LeftOut(m, stored);
}

// Makes a layer current for the objects that follow. "#12/3" selects by number and datatype, other
// text by name. When no layer is found in the end, the previous one stays current.
void TReceiveThread::SelectLayer(const std::string& text)
{
    TQ5Layout* layout = RunningSymbol()->Layout;
    if (!layout)
        return;
    const auto lookup = [&]() -> const TQ5Layer* {
        if (!text.empty() && text[0] == '#') {
            int32_t number = -1, datatype = -1;
            if (LayerIndexAndDatatypeFromString(text.c_str(), number, datatype))
                return nullptr;
            return layout->LayerExists(number, datatype);
        }
        const std::u16string name = Utf16(text);
        return layout->GetLayer(name.c_str());
    };
    // A malformed number is reported and ends here. Otherwise lookup would return null for it, and
    // the symbol would be asked for a missing layer that no number describes.
    if (!text.empty() && text[0] == '#') {
        int32_t number = -1, datatype = -1;
        if (LayerIndexAndDatatypeFromString(text.c_str(), number, datatype)) {
            PrintLine("Script error: invalid layer \"" + text + "\"");
            return;
        }
    }
    const TQ5Layer* layer = lookup();
    if (!layer) {
        // The symbol is told of the missing layer and may provide it, hence the second lookup.
        RunningSymbol()->ScriptUsesMissingLayer(text);
        LayerAsked = true;
        layer = lookup();
    }
    if (layer)
        LayerId = layer->Id;
}

void TReceiveThread::EndDefinition()
{
    // A finish without a start does nothing; otherwise Symbol would become null.
    if (!OuterSymbol)
        return;
    Symbol = OuterSymbol;
    OuterSymbol = nullptr;
}

// Redirects the objects that follow into the named symbol until EndDefinition. There is one
// OuterSymbol and no stack, so a nested start closes the open definition first and the new one
// then takes its place.
void TReceiveThread::StartDefinition(const std::string& name)
{
    if (OuterSymbol) {
        PrintLine("Script error: Nested symbol definition in symbol " + Symbol->Name);
        EndDefinition();
    }
    TQ5Layout* layout = Symbol->Layout;
    if (!layout)
        return;
    TQ5Symbol* defined = layout->FindSymbol(name);
    // Clearing the running symbol would remove the script object being filled.
    if (defined == Symbol) {
        PrintLine("Script error: symbol " + name + " cannot be redefined by its own script");
        lastNamed_ = nullptr;
        return;
    }
    if (defined) {
        // An existing symbol keeps its index and loses its contents, so the definition replaces it
        // and adds nothing to what it held.
        defined->Clear();
    } else {
        defined = layout->AddSymbol(layout->GetFreeSymbolIndex(), name);
        if (!defined) {
            lastNamed_ = nullptr;
            return;
        }
    }
    lastNamed_ = defined;
    // The running symbol is saved before Symbol changes; Added and EndDefinition both read
    // OuterSymbol as the sign of an open definition.
    OuterSymbol = Symbol;
    Symbol = defined;
}

// ---------------------------------------------------------------- query

namespace {

// Takes points in layout nanometres back through the inverse placement and into micrometres, so
// the script gets them in the coordinates it draws in.
void AddOutline(std::vector<ScriptPolygon>& reply, const double* xy, size_t n, const TVorMatrix& inverse)
{
    ScriptPolygon polygon(n);
    for (size_t k = 0; k < n; ++k) {
        double p[2] = {xy[2 * k], xy[2 * k + 1]};
        inverse.Transform(p, 1);
        polygon[k] = {p[0] / 1000, p[1] / 1000};
    }
    reply.push_back(std::move(polygon));
}

void SendObject(std::vector<ScriptPolygon>& reply, const TVorObject* r, const double* box, const TVorMatrix& inverse)
{
    switch (r->Kind()) {
    case okRect:
    case okTrapezoid:
    case okRPoly:
    case okCircle:
    case okArc:
    case okRing: {
        // These kinds are sent as their bounding box: a circle becomes the square around it, which
        // covers at least the object's area.
        const double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
        AddOutline(reply, xy, 4, inverse);
        break;
    }
    case okBox: {
        double xy[8];
        static_cast<const TDpBox*>(r)->CalculateNodes(xy);
        AddOutline(reply, xy, 4, inverse);
        break;
    }
    case okPoly: {
        const auto* poly = static_cast<const TDpPoly*>(r);
        const unsigned n = poly->GetNumPoints();
        if (n < 3)
            break;
        // One point more than the polygon has, for the first point repeated at the end, so the
        // outline closes. The count that EliminateDuplicateNodes returns decides how many points
        // are sent.
        std::vector<double> xy(2 * (n + 1));
        poly->GetData(xy.data(), n);
        xy[2 * n] = xy[0];
        xy[2 * n + 1] = xy[1];
        const unsigned k = EliminateDuplicateNodes(xy.data(), n + 1);
        AddOutline(reply, xy.data(), k, inverse);
        break;
    }
    case okWire: {
        const auto* wire = static_cast<const TDpWire*>(r);
        const unsigned n = wire->GetNumPoints();
        if (n < 2)
            break;
        std::vector<double> xy(2 * n);
        const unsigned got = wire->GetData(xy.data(), n);
        const unsigned k = EliminateDuplicateNodes(xy.data(), got);
        const double width = wire->GetWidth();
        // A wire is sent as one rectangle for each segment. A rectangle reaches half the width
        // beyond both ends, so neighbours overlap at the corners. From (0, 0) to (1000, 0) with
        // width 200, half is 600 and hw is 100, which gives x from -100 to 1100 and y from -100 to
        // 100.
        for (unsigned s = 0; s + 1 < k; ++s) {
            const double x1 = xy[2 * s], y1 = xy[2 * s + 1], x2 = xy[2 * s + 2], y2 = xy[2 * s + 3];
            const double a = std::atan2(y2 - y1, x2 - x1);
            const double ux = std::cos(a), uy = std::sin(a);
            const double vx = -uy, vy = ux;
            const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
            const double half = (std::hypot(x2 - x1, y2 - y1) + width) / 2, hw = width / 2;
            const double q[8] = {mx - half * ux + hw * vx, my - half * uy + hw * vy,
                                 mx - half * ux - hw * vx, my - half * uy - hw * vy,
                                 mx + half * ux - hw * vx, my + half * uy - hw * vy,
                                 mx + half * ux + hw * vx, my + half * uy + hw * vy};
            AddOutline(reply, q, 4, inverse);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// Collects the outlines of the objects whose bounding box meets the queried rectangle, as
// obstructions for the script. Route.Layers, when set by smRouteLayers, limits which layers count.
void TReceiveThread::Query(const TDecodedMessage& m, const TVorMatrix& M, std::vector<ScriptPolygon>& reply)
{
    const double* d = m.d;
    const double x1 = Snap(d[0] * 1000, PolygonGrid), y1 = Snap(d[1] * 1000, PolygonGrid);
    const double x2 = Snap(d[2] * 1000, PolygonGrid), y2 = Snap(d[3] * 1000, PolygonGrid);
    double corners[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
    M.Transform(corners, 4);
    // A turned rectangle is replaced by the upright box around its four corners, so a query under
    // a turned placement covers more than the rectangle itself.
    double b[4] = {corners[0], corners[1], corners[0], corners[1]};
    for (int k = 1; k < 4; ++k) {
        b[0] = std::min(b[0], corners[2 * k]);
        b[1] = std::min(b[1], corners[2 * k + 1]);
        b[2] = std::max(b[2], corners[2 * k]);
        b[3] = std::max(b[3], corners[2 * k + 1]);
    }
    TVorMatrix inverse(M);
    inverse.Invert();
    const TQ5Layout* layout = Symbol->Layout;
    int64_t count = 0;
    // The list ends at a null pointer or at a record of length 0.
    for (const TVorObject* r = Symbol->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        const int kind = r->Kind();
        if (kind == okSnapNode || kind == okScript || kind == okMeasurement || kind == okParameter ||
            kind == okGroup)
            continue;
        const int layer = r->GetLayer();
        if (Route.Layers) {
            // An object with a layer below 0 passes either filter; the others must be in the list
            // or, without a list, on a layer the layout holds as valid.
            bool listed = layer < 0;
            for (const int32_t* l = Route.Layers; !listed && *l >= 0; ++l)
                listed = *l == layer;
            if (!listed)
                continue;
        } else if (layer >= 0 && !(layout && layout->IsValidLayer(layer))) {
            continue;
        }
        double box[4];
        r->GetMinMax(box);
        // The comparisons are strict, so an object that only touches the edge still counts.
        // Outlines are sent whole, not cut to the queried area.
        if (box[2] < b[0] || box[0] > b[2] || box[3] < b[1] || box[1] > b[3])
            continue;
        SendObject(reply, r, box, inverse);
        ++count;
    }
    // The count shows also while the script's output is off.
    TQ5Layout* shown = RunningSymbol()->Layout;
    if (shown && shown->OnMessage) {
        const std::u16string text =
            QString::asprintf("%lld obstructions sent to script interpreter", static_cast<long long>(count))
                .toStdU16String();
        shown->OnMessage(shown, text.c_str());
    }
}
