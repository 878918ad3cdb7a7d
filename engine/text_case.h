// Letter case of Windows-1250, the program's text: the one table that the engine's
// case-insensitive indexes and filters and the shared text routines all use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tablorix {

// The code page's letter pairs: A-Z, the accented block 0xC0-0xDE / 0xE0-0xFE (but × and ÷),
// and Š Ś Ť Ž Ź Ł Ą Ş Ż Ľ with their small letters. ß, µ and the other characters without a
// pair stay as they are.
char UpperWin1250(char c);
char LowerWin1250(char c);
// Upper-cases `n` bytes in place.
void UpperWin1250(uint8_t* p, size_t n);

}  // namespace tablorix
