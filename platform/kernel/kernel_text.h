// The layer's code page: CP932 (Shift-JIS), as on the Japanese Windows the
// system was made for. Hosts and the file system speak UTF-8; these convert
// at that edge (iconv "CP932": glibc's SHIFT_JIS turns 0x5C into a yen sign).
#pragma once
#include <string>
#include <string_view>

// Exact conversions: false when the input holds a byte sequence that has no
// counterpart (the output is then left empty).
bool TextCp932ToUtf8(std::string_view cp932, std::string* utf8);
bool TextUtf8ToCp932(std::string_view utf8, std::string* cp932);

// For showing text to a person: a sequence that does not convert becomes
// U+FFFD, so a broken text still shows everything around the fault.
std::string TextCp932ToUtf8Shown(std::string_view cp932);
// The other way, for text a person typed: a character CP932 has not becomes
// '?', as in an ANSI window.
std::string TextUtf8ToCp932Shown(std::string_view utf8);

// True when byte `b` starts a two-byte CP932 character.
inline bool TextCp932LeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
