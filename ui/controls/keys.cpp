#include "ui/controls/keys.h"

namespace {

// Keys reach the views on the user-interface thread only.
uint32_t g_modifiers = 0;

}  // namespace

uint32_t UIKeyModifiers() {
  return g_modifiers;
}

void UISetKeyModifiers(uint32_t modifiers) {
  g_modifiers = modifiers;
}

uint32_t UIVirtualKeyFromKeysym(uint32_t keysym) {
  // Letters in either case and the digits of the main block are their upper-case ASCII codes.
  if (keysym >= 'a' && keysym <= 'z') return keysym - 'a' + kUIKeyA;
  if (keysym >= 'A' && keysym <= 'Z') return keysym;
  if (keysym >= '0' && keysym <= '9') return keysym;
  switch (keysym) {
    case 0xFF08:
      return kUIKeyBack;
    case 0xFF0D:
      return kUIKeyReturn;
    case 0xFF8D:
      return kUIKeyReturn;  // the numeric pad's Enter
    case 0xFF1B:
      return kUIKeyEscape;
    case 0x0020:
      return kUIKeySpace;
    case 0xFF51:
      return kUIKeyLeft;
    case 0xFF52:
      return kUIKeyUp;
    case 0xFF53:
      return kUIKeyRight;
    case 0xFF54:
      return kUIKeyDown;
    case 0xFFFF:
      return kUIKeyDelete;
    case 0xFFAE:
      return kUIKeyDecimal;
    case 0x002E:
      return kUIKeyPeriod;
    case 0xFFE1:
    case 0xFFE2:
      return kUIKeyShift;
    case 0xFFE3:
    case 0xFFE4:
      return kUIKeyControl;
    default:
      return 0;
  }
}
