#include "core/formats/stream/SaveCIF.h"

#include "foundation/KtLayer.h"

#include <QString>

#include <charconv>
#include <cmath>

TSaveCIF* CurrentCIFWriter = nullptr;

namespace {

std::string Utf8(const char16_t* text)
{
    return text ? QString::fromUtf16(text).toStdString() : std::string();
}

} // namespace

TSaveCIF::TSaveCIF()
{
    CurrentCIFWriter = this;
}

TSaveCIF::~TSaveCIF()
{
    if (CurrentCIFWriter == this)
        CurrentCIFWriter = nullptr;
}

bool TSaveCIF::WriteLayer(int layer)
{
    const bool written = AllLayers || layer == LayerId;
    if (written && layer != currentLayer_ && !MeasuringPass) {
        for (const TQ5Layer* l = Layers; l; l = l->Next) {
            if (l->Id == layer) {
                WriteLine(("L " + l->ShortName + ";").c_str());
                break;
            }
        }
    }
    currentLayer_ = layer;
    return written;
}

void TSaveCIF::WriteText(const char* text)
{
    if (MeasuringPass || !text)
        return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r')
            continue;
        if (*p == '\n')
            output_ += '\r';
        output_ += *p;
    }
}

void TSaveCIF::WriteText(const char16_t* text)
{
    WriteText(Utf8(text).c_str());
}

void TSaveCIF::WriteLine(const char* text)
{
    if (MeasuringPass)
        return;
    if (text)
        output_ += text;
    output_ += "\r\n";
}

void TSaveCIF::WriteLine(const char16_t* text)
{
    WriteLine(Utf8(text).c_str());
}

void TSaveCIF::WriteInteger(int64_t v)
{
    if (MeasuringPass)
        return;
    char buf[24];
    buf[0] = ' ';
    const auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
    output_.append(buf, r.ptr);
}

void TSaveCIF::WriteCoordinate(double v)
{
    if (MeasuringPass) {
        Narrow(v);
        return;
    }
    WriteInteger(std::llround(v / CurrentUnit));
}

void TSaveCIF::Narrow(double v)
{
    const int64_t e = std::llround(v * 1000.0);
    const int64_t unit = std::llround(CurrentUnit * 1000.0);
    if (unit <= 1 || e % unit == 0)
        return;
    if (e % 2 != 0) {
        CurrentUnit = 0.001;
        return;
    }
    for (int64_t p = 10; p < 10 * unit; p *= 10) {
        if (e % p != 0) {
            CurrentUnit = static_cast<double>(p) * 0.0001;
            return;
        }
    }
}
