// String and number commands: STRING (conversions and text edits), VARINFO (facts about a variable)
// and MATH (real functions, random integers, CRC-32).
#pragma once

namespace kavrin {

struct Engine;

int HandleString(Engine& engine);   // 77
int HandleVarInfo(Engine& engine);  // 78
int HandleMath(Engine& engine);     // 42

}  // namespace kavrin
