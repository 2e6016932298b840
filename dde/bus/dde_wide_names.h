#pragma once
// Names given in UTF-16, by the W calls (docs/protocol.md, "Names"). A name that Windows-1252 can
// carry is that byte name: the same name as its A spelling to every partner. Any other is a NUL
// byte followed by its UTF-8, a form that no A name (a C string) can take, so that no two names
// collide; its bus element starts with "_00", which no A name's does.

#include <optional>
#include <string>
#include <string_view>

namespace dde {

// The name of a UTF-16 text; nothing for one that is no UTF-16 (a lone surrogate).
std::optional<std::string> NameOfWide(std::u16string_view text);
// A name as the W calls give it: a byte name read as Windows-1252 (its five unassigned bytes as
// the C1 controls of their values, so that every byte name comes back), the other form decoded
// from its UTF-8 (U+FFFD for each malformed sequence that a peer sent).
std::u16string WideOfName(std::string_view name);
// A name as the A calls give it: a byte name as it is, the other form in Windows-1252 with "?"
// for each character that the code page cannot show.
std::string AnsiOfName(std::string_view name);

}  // namespace dde
