// Helpers shared by the define compiler, the loader and the lookups.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The longest prefix of the text of at most maxBytes that ends on a whole CP932 character. A lead
// byte without its trail byte is not a whole character.
size_t WholeCharPrefix(std::string_view text, size_t maxBytes);

// Copies the text into a fixed field, cut to whole characters so that it fits with its NUL, and
// zeroes the rest of the field.
void CopyToField(std::span<char> field, std::string_view text);

// The number at the start of a pattern or wait-pose value text: optional blanks and sign,
// digits with at most one point, an optional exponent; 0 when there is no number. Independent of
// the locale; "inf", "nan" and hexadecimal give 0, values beyond the float range saturate.
float ParseValueText(std::string_view text);

// One diagnostic line (OutputDebugStringA); the line end is added.
void DefineDiagnostic(std::string_view line);
