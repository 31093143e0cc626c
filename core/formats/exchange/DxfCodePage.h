// Text of DXF drawings before release 2007: their names are bytes of the
// code page the header names in $DWGCODEPAGE ("ANSI_1252", "ANSI_932", ...),
// with characters beyond it written as \U+XXXX. Later releases are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace dxftext {

// The code pages a writer may choose, in the order it tries them.
const std::vector<std::string>& WritableCodePages();

// The converter name of a $DWGCODEPAGE value (any case); empty when the
// code page is unknown.
std::string ConverterName(const std::string& codePage);

// Bytes of the code page (by $DWGCODEPAGE value) as UTF-8, with \U+XXXX
// escapes decoded. Without a known code page, bytes that form UTF-8 are
// taken as UTF-8 and others as the DXF default, ANSI_1252.
std::string ToUtf8(const std::string& bytes, const std::string& codePage);

// UTF-8 text in the code page; false (and `out` incomplete) when a
// character has no byte sequence there.
bool FromUtf8(const std::string& utf8, const std::string& codePage, std::string& out);

} // namespace dxftext
