/*
 * Turns shortcut values into key grabs on the X11 root window and reports the presses that come
 * back. A registration goes from virtual key to key symbol to the server's key code, is grabbed
 * once per lock-key state and is then kept under an id; the native event filter compares incoming
 * presses with the kept entries. The connection pointer is set only on the xcb platform, and while
 * it is null no filter is installed and no id is handed out. Presses and keyboard mapping changes
 * are acted on in queued calls, after the X event that brought them.
 */
#include "app/HotKeyManager.h"

#include <QGuiApplication>
#include <utility>

#if defined(QUORBEL_HAVE_XCB)
#include <X11/keysym.h>
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace qapp {

unsigned long KeySymOf(int vk) {
#if defined(QUORBEL_HAVE_XCB)
  // Virtual-key letters are the capital codes, but the symbol wanted is the unshifted one: 'C' is
  // 'A' + 2 and gives XK_a + 2, which is XK_c.
  if (vk >= 'A' && vk <= 'Z')
    return XK_a + static_cast<unsigned long>(vk - 'A');
  if (vk >= '0' && vk <= '9')
    return XK_0 + static_cast<unsigned long>(vk - '0');
  if (vk >= qb::VK_F1 && vk <= qb::VK_F24)
    return XK_F1 + static_cast<unsigned long>(vk - qb::VK_F1);
  // Keypad digits have symbols of their own, so a chord with keypad 5 looks up XK_KP_5 and not the
  // 5 of the top row.
  if (vk >= qb::VK_NUMPAD0 && vk <= qb::VK_NUMPAD0 + 9)
    return XK_KP_0 + static_cast<unsigned long>(vk - qb::VK_NUMPAD0);
  // Keys whose codes and symbols do not run in parallel are paired one by one. A code found
  // neither here nor in the ranges above ends as 0, and Grab then refuses the shortcut.
  static const std::pair<int, unsigned long> table[] = {
      {qb::VK_BACK, XK_BackSpace},
      {qb::VK_TAB, XK_Tab},
      {qb::VK_RETURN, XK_Return},
      {0x13, XK_Pause},
      {qb::VK_ESCAPE, XK_Escape},
      {qb::VK_SPACE, XK_space},
      {qb::VK_PRIOR, XK_Prior},
      {qb::VK_NEXT, XK_Next},
      {qb::VK_END, XK_End},
      {qb::VK_HOME, XK_Home},
      {qb::VK_LEFT, XK_Left},
      {qb::VK_UP, XK_Up},
      {qb::VK_RIGHT, XK_Right},
      {qb::VK_DOWN, XK_Down},
      {0x2C, XK_Print},
      {qb::VK_INSERT, XK_Insert},
      {qb::VK_DELETE, XK_Delete},
      {0x5D, XK_Menu},
      {qb::VK_MULTIPLY, XK_KP_Multiply},
      {qb::VK_ADD, XK_KP_Add},
      {qb::VK_SUBTRACT, XK_KP_Subtract},
      {qb::VK_DECIMAL, XK_KP_Decimal},
      {qb::VK_DIVIDE, XK_KP_Divide},
      {0xBA, XK_semicolon},
      {0xBB, XK_equal},
      {0xBC, XK_comma},
      {0xBD, XK_minus},
      {0xBE, XK_period},
      {0xBF, XK_slash},
      {0xC0, XK_grave},
      {0xDB, XK_bracketleft},
      {0xDC, XK_backslash},
      {0xDD, XK_bracketright},
      {0xDE, XK_apostrophe},
  };
  for (const auto& [code, sym] : table)
    if (code == vk)
      return sym;
#else
  (void)vk;
#endif
  return 0;
}

#if defined(QUORBEL_HAVE_XCB)

namespace {

xcb_connection_t* Conn(void* c) {
  return static_cast<xcb_connection_t*>(c);
}

// The keyboard map of the server: key symbols per key code.
struct TKeyboardMap {
  xcb_keycode_t min = 0;
  int perCode = 0;
  std::vector<xcb_keysym_t> syms;

  explicit TKeyboardMap(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    min = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // The reply is one flat array with perCode symbols for each key code, starting at min. Waiting
    // for it is a round trip to the server.
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, min, static_cast<std::uint8_t>(count)), nullptr);
    // Without a reply perCode stays 0 and syms empty, so CodeOf finds nothing and each grab based
    // on this map fails.
    if (!reply)
      return;
    perCode = reply->keysyms_per_keycode;
    const xcb_keysym_t* s = xcb_get_keyboard_mapping_keysyms(reply);
    syms.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }
  // The first key code that types sym, 0 for none.
  xcb_keycode_t CodeOf(xcb_keysym_t sym) const {
    // The position divided by perCode gives the key: with min 8 and perCode 7, a symbol at index
    // 15 belongs to key code 8 + 2 = 10. The check on perCode also keeps the division from meeting
    // a zero.
    for (std::size_t i = 0; perCode > 0 && i < syms.size(); ++i)
      if (syms[i] == sym)
        return static_cast<xcb_keycode_t>(min + i / static_cast<std::size_t>(perCode));
    return 0;
  }
};

// The modifier bit NumLock sets, 0 when it is not on a modifier.
std::uint16_t NumLockMask(xcb_connection_t* c, const TKeyboardMap& keys) {
  const xcb_keycode_t numLock = keys.CodeOf(XK_Num_Lock);
  // Has to end here: unused slots in the modifier map hold key code 0, so searching for 0 would
  // take an empty slot for NumLock.
  if (numLock == 0)
    return 0;
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!reply)
    return 0;
  std::uint16_t mask = 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
  const int per = reply->keycodes_per_modifier;
  // The map has eight rows of `per` key codes, in the order of the modifier bits. NumLock found in
  // row 4 gives 1 << 4 = 16, the bit of Mod2.
  for (int m = 0; m < 8 && mask == 0; ++m)
    for (int k = 0; k < per; ++k)
      if (codes[m * per + k] == numLock)
        mask = static_cast<std::uint16_t>(1u << m);
  std::free(reply);
  return mask;
}

// Alt is taken to be Mod1 and the Windows key Mod4, the usual X11 assignment. Ctrl+Alt becomes 4 |
// 8 = 12.
std::uint16_t ModifiersOf(qb::TShortCut s) {
  std::uint16_t m = 0;
  if (s & qb::scShift)
    m |= XCB_MOD_MASK_SHIFT;
  if (s & qb::scCtrl)
    m |= XCB_MOD_MASK_CONTROL;
  if (s & qb::scAlt)
    m |= XCB_MOD_MASK_1;
  if (s & qb::scWin)
    m |= XCB_MOD_MASK_4;
  return m;
}

// The state of a key event also carries the lock keys and mouse buttons; this mask leaves just the
// modifiers a shortcut can name. Ctrl with CapsLock on arrives as 6 and is compared as 4.
constexpr std::uint16_t kChordMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

THotKeyManager::THotKeyManager(QObject* parent) : QObject(parent) {
  // Each early return leaves connection_ null, which AddHotKey and the destructor test before they
  // touch the server.
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection())
    return;
  xcb_connection_t* c = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen)
    return;
  connection_ = c;
  root_ = screen->root;
  // Must be known before the first grab, because LockVariants builds its list from it.
  numLockMask_ = NumLockMask(c, TKeyboardMap(c));
  qGuiApp->installNativeEventFilter(this);
}

THotKeyManager::~THotKeyManager() {
  if (!connection_)
    return;
  // The filter goes first, so no event reaches it while the grabs are being released. The flush
  // sends the ungrab requests, which xcb otherwise only buffers.
  qGuiApp->removeNativeEventFilter(this);
  for (const auto& [id, g] : keys_)
    Ungrab(g);
  xcb_flush(Conn(connection_));
}

// X matches a grab against the exact modifier state, so a chord needs one grab per combination of
// the lock keys. Ctrl+Alt (12) with NumLock on Mod2 is grabbed as 12, 14, 28 and 30; without a
// NumLock modifier two variants remain.
std::vector<std::uint16_t> THotKeyManager::LockVariants() const {
  std::vector<std::uint16_t> v{0, XCB_MOD_MASK_LOCK};
  if (numLockMask_) {
    v.push_back(numLockMask_);
    v.push_back(static_cast<std::uint16_t>(numLockMask_ | XCB_MOD_MASK_LOCK));
  }
  return v;
}

bool THotKeyManager::Grab(TGrab& g) {
  xcb_connection_t* c = Conn(connection_);
  // The low byte of a shortcut is its virtual key; the modifier flags are read separately by
  // ModifiersOf.
  const unsigned long sym = KeySymOf(static_cast<int>(g.shortcut & 0xFF));
  g.keycode = sym ? TKeyboardMap(c).CodeOf(static_cast<xcb_keysym_t>(sym)) : 0;
  g.modifiers = ModifiersOf(g.shortcut);
  if (g.keycode == 0)
    return false;
  std::vector<xcb_void_cookie_t> cookies;
  // All requests go out before the first answer is awaited. The 0 for owner_events makes the
  // server report the key relative to the root window, which nativeEventFilter relies on.
  for (std::uint16_t lock : LockVariants())
    cookies.push_back(xcb_grab_key_checked(c, 0, root_, static_cast<std::uint16_t>(g.modifiers | lock),
                                           g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool ok = true;
  for (xcb_void_cookie_t cookie : cookies)
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      ok = false; // BadAccess: another program holds the key
      std::free(error);
    }
  // Some variants may have been granted before one was refused; they are given back so the chord
  // is held whole or not at all.
  if (!ok)
    Ungrab(g);
  return ok;
}

void THotKeyManager::Ungrab(const TGrab& g) {
  if (g.keycode == 0)
    return;
  for (std::uint16_t lock : LockVariants())
    xcb_ungrab_key(Conn(connection_), g.keycode, root_, static_cast<std::uint16_t>(g.modifiers | lock));
}

// Everything is released before anything is grabbed, with the old key codes and the old NumLock
// bit, since those are what the server holds. Mixing the two steps could release a fresh grab when
// two keys have swapped codes. The ids stay the same.
void THotKeyManager::RegrabAll() {
  for (auto& [id, g] : keys_)
    Ungrab(g);
  xcb_connection_t* c = Conn(connection_);
  numLockMask_ = NumLockMask(c, TKeyboardMap(c));
  for (auto& [id, g] : keys_)
    Grab(g); // a key another program took meanwhile stays inactive
  xcb_flush(c);
}

int THotKeyManager::AddHotKey(qb::TShortCut shortcut) {
  if (!connection_ || shortcut == 0)
    return 0;
  TGrab g;
  g.shortcut = shortcut;
  if (!Grab(g))
    return 0;
  xcb_flush(Conn(connection_));
  // Ids start at 1 and are used up only by successful registrations, so 0 can stand for failure.
  const int id = nextId_++;
  keys_[id] = g;
  return id;
}

void THotKeyManager::RemoveHotKey(int id) {
  const auto it = keys_.find(id);
  if (it == keys_.end())
    return;
  Ungrab(it->second);
  xcb_flush(Conn(connection_));
  keys_.erase(it);
}

bool THotKeyManager::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t")
    return false;
  auto* e = static_cast<xcb_generic_event_t*>(message);
  // The top bit only marks events sent by another client; without it the rest is the event type.
  switch (e->response_type & ~0x80) {
  case XCB_KEY_PRESS: {
    auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
    if (k->event != root_)
      return false;
    for (const auto& [id, g] : keys_)
      if (g.keycode == k->detail && (k->state & kChordMask) == g.modifiers) {
        // Copied because the entry may be removed before the queued call runs.
        const int pressed = id;
        const qb::TShortCut shortcut = g.shortcut;
        // Delivered after the event, so the handler may change the registrations.
        QMetaObject::invokeMethod(
            this, [this, shortcut, pressed] { emit HotKeyPressed(shortcut, pressed); }, Qt::QueuedConnection);
        return true;
      }
    return false;
  }
  // The release of a grabbed key comes to the root window as well and is swallowed like its press.
  case XCB_KEY_RELEASE:
    return reinterpret_cast<xcb_key_release_event_t*>(e)->event == root_;
  case XCB_MAPPING_NOTIFY:
    // A pointer mapping concerns mouse buttons only and leaves the key codes valid.
    if (reinterpret_cast<xcb_mapping_notify_event_t*>(e)->request != XCB_MAPPING_POINTER)
      QMetaObject::invokeMethod(
          this, [this] { RegrabAll(); }, Qt::QueuedConnection);
    return false; // Qt updates its own key map too
  default:
    return false;
  }
}

#else // no X11 headers: every registration fails, as it does on a display without grabs

// With connection_ never set and keys_ never filled, Available is false and ChangeHotKey below
// returns 0 without a case of its own.
THotKeyManager::THotKeyManager(QObject* parent) : QObject(parent) {}
THotKeyManager::~THotKeyManager() = default;
bool THotKeyManager::Grab(TGrab&) {
  return false;
}
void THotKeyManager::Ungrab(const TGrab&) {}
void THotKeyManager::RegrabAll() {}
std::vector<std::uint16_t> THotKeyManager::LockVariants() const {
  return {};
}
int THotKeyManager::AddHotKey(qb::TShortCut) {
  return 0;
}
void THotKeyManager::RemoveHotKey(int) {}
bool THotKeyManager::nativeEventFilter(const QByteArray&, void*, qintptr*) {
  return false;
}

#endif

// The id changes on success: replacing key 3 when the next free id is 4 returns 4, and 3 is gone,
// so callers must store the result. The old chord is released first and does not come back if the
// new one is refused.
int THotKeyManager::ChangeHotKey(int id, qb::TShortCut shortcut) {
  if (!IsRegistered(id))
    return 0;
  RemoveHotKey(id);
  return AddHotKey(shortcut);
}

} // namespace qapp
