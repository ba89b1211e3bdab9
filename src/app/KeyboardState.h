#pragma once
// The lock keys' state for the status bar ("CAPS", "NUM", "SCRL"), read from the X server's
// keyboard indicators; all off where there is no X display (offscreen, Wayland).
namespace qapp {

struct TLockKeys {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

TLockKeys ReadLockKeys();

} // namespace qapp
