// TEXTSTYLE and TEXTSTYLEGET: the font, size, colour and flags of message text, the font list, and the
// measure of one character.
#pragma once

namespace kavrin {

struct Engine;

int HandleTextStyle(Engine& engine);     // 17
int HandleTextStyleGet(Engine& engine);  // 18

}  // namespace kavrin
