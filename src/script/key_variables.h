// The system variables that reach the key-state table: which key entry and which counter a number and
// element name, and their reads and writes.
//
//   78        element k ≥ 1: keyValue of key code k
//   81–209    keyValue of the key code the title's key table gives for key number n (entry n − 81)
//   210–213   element e: keyValue of joystick e's stick direction n − 210 (up, down, left, right)
//   214       element e: keyValue of joystick e div 32's button e mod 32
//   215–343   pressCount of the key code of key table entry n − 215
//   344–347   element e: pressCount of joystick e's stick direction n − 344
//   348       element e: pressCount of joystick e div 32's button e mod 32
#pragma once

#include <cstdint>

namespace kavrin {

struct Engine;
struct KeyState;

struct KeyVariableTarget {
    KeyState* key = nullptr;  // null when the element reaches no key (78 element ≤ 0, no such joystick)
    bool pressCount = false;  // the counter is pressCount rather than keyValue
};

// False when the number is not one of the key variables.
bool FindKeyVariable(Engine& engine, int32_t number, int64_t element, KeyVariableTarget& out);

// The counter the variable reads; 0 when the element reaches no key. Number 343 is written but not
// read: it reads 0.
int64_t ReadKeyVariable(Engine& engine, int32_t number, int64_t element);

// LET on a key variable: keyValue by the key rule (WriteKeyValue), pressCount as given; an element that
// reaches no key stores nothing. False when the number is not a key variable.
bool WriteKeyVariable(Engine& engine, int32_t number, int64_t element, int64_t value);

}  // namespace kavrin
