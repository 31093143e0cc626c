#include "core/objects/DpScript.h"

#include <algorithm>

unsigned TDpScript::ScriptLengthWithoutCR(const char* script)
{
    unsigned n = 0;
    if (script)
        for (; *script; ++script)
            if (*script != '\r')
                ++n;
    return n;
}

void TDpScript::AssignCommon(const TVorMatrix* m, const LOGFONTW* font, int height, int scriptKind, int members,
                             int len, uint32_t words, int layer)
{
    SetHeader(okScript, words, layer);
    Put<TVorMatrix>(8, m ? *m : TVorMatrix());
    Put<LOGFONTW>(56, font ? *font : DefaultLogFont());
    SetI32(148, height);
    SetI32(152, 0);
    Bytes()[152] = static_cast<unsigned char>(scriptKind);
    SetNumMembers(members);
    SetI32(156, len);
    // Zero-fill the body behind the fixed fields.
    std::memset(Bytes() + 160, 0, words * 8u - 160);
}

void TDpScript::SetNumMembers(int members)
{
    members = std::clamp(members, 0, kMaxMembers);
    SetU32(152, (static_cast<uint32_t>(members) << 8) | Bytes()[152]);
}

void TDpScript::AssignText(const TVorMatrix* m, const LOGFONTW* font, int height, const char16_t* text,
                           int members, int layer)
{
    const unsigned len = vorrec::Text16Length(text);
    AssignCommon(m, font, height, skText, members, static_cast<int>(len), TextRecordLength(len), layer);
    if (len)
        std::memcpy(Bytes() + 160, text, len * 2u);
}

void TDpScript::AssignScript(int scriptKind, const TVorMatrix* m, const LOGFONTW* font, int height,
                             const char* script, int members, int generated, int bufferKB, int layer)
{
    const unsigned len = ScriptLengthWithoutCR(script);
    AssignCommon(m, font, height, scriptKind, members, static_cast<int>(len), ScriptRecordLength(len), layer);
    SetI32(160, generated);
    SetI32(164, bufferKB);
    unsigned char* out = Bytes() + 168;
    if (script)
        for (; *script; ++script)
            if (*script != '\r')
                *out++ = static_cast<unsigned char>(*script);
}

std::u16string TDpScript::Text() const
{
    std::u16string s;
    if (GetScriptKind() != skText)
        return s;
    const size_t room = Length() * 8u > 160 ? (Length() * 8u - 160) / 2 : 0;
    for (size_t i = 0; i < room; ++i) {
        const char16_t c = Get<char16_t>(160 + 2 * i);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

std::string TDpScript::Script() const
{
    std::string s;
    if (GetScriptKind() == skText)
        return s;
    const size_t room = Length() * 8u > 168 ? Length() * 8u - 168 : 0;
    for (size_t i = 0; i < room && Bytes()[168 + i]; ++i)
        s.push_back(static_cast<char>(Bytes()[168 + i]));
    return s;
}
