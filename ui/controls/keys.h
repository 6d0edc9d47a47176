// Keys as the controls receive them: the virtual-key codes of OnKeyDown and OnKeyUp, the
// modifier state that goes with the key or character being delivered, and the translation
// from X key symbols that the frame applies before it calls the focus view.
#pragma once

#include <cstdint>

enum UIVirtualKey : uint32_t {
  kUIKeyBack = 8,
  kUIKeyReturn = 13,
  kUIKeyShift = 16,
  kUIKeyControl = 17,
  kUIKeyEscape = 27,
  kUIKeySpace = 32,
  kUIKeyLeft = 37,
  kUIKeyUp = 38,
  kUIKeyRight = 39,
  kUIKeyDown = 40,
  kUIKeyDelete = 46,
  kUIKey0 = 48,  // '0' … '9' are 48 … 57
  kUIKeyA = 65,  // 'A' … 'Z' are 65 … 90
  kUIKeyC = 67,
  kUIKeyV = 86,
  kUIKeyX = 88,
  kUIKeyDecimal = 110,  // the numeric pad's decimal point
  kUIKeyPeriod = 190,   // the "." key of the main block
};

enum UIKeyModifier : uint32_t {
  kUIModShift = 1,
  kUIModControl = 2,
};

// The modifiers held while the key or character now being delivered was typed. The frame
// sets them from its input event before it calls a view; the controls only read them.
uint32_t UIKeyModifiers();
void UISetKeyModifiers(uint32_t modifiers);
inline bool UIShiftHeld() {
  return (UIKeyModifiers() & kUIModShift) != 0;
}
inline bool UIControlHeld() {
  return (UIKeyModifiers() & kUIModControl) != 0;
}

// The virtual-key code of an X key symbol, or 0 for keys the toolkit has no code for.
uint32_t UIVirtualKeyFromKeysym(uint32_t keysym);
