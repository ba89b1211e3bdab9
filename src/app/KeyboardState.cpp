/*
 * Asks the X server, at each call, which of three named keyboard indicators are lit.
 */
#include "app/KeyboardState.h"

#include <QGuiApplication>

#ifdef QUORBEL_HAVE_X11
#include <X11/XKBlib.h>
#endif

namespace qapp {

TLockKeys ReadLockKeys() {
  TLockKeys keys;
#ifdef QUORBEL_HAVE_X11
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* dpy = x11 ? x11->display() : nullptr;
  if (!dpy)
    return keys;
  auto lit = [dpy](const char* name) {
    Bool on = False;
    // True means look up only: an indicator name the server does not know gives None and counts as
    // off.
    const Atom atom = XInternAtom(dpy, name, True);
    if (atom != None)
      XkbGetNamedIndicator(dpy, atom, nullptr, &on, nullptr, nullptr);
    return on == True;
  };
  keys.caps = lit("Caps Lock");
  keys.num = lit("Num Lock");
  keys.scroll = lit("Scroll Lock");
#endif
  return keys;
}

} // namespace qapp
