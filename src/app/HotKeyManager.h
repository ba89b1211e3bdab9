#pragma once
// System-wide hot keys: each registered shortcut is grabbed on the X11 root window (with the
// NumLock and CapsLock variants, so the lock keys do not hide it) and reported when pressed in any
// application. A keyboard mapping change grabs every key again. Away from X11 (offscreen, Wayland)
// or when another program holds the key, the registration fails and the key stays inactive.
#include "platform/base/HotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <map>
#include <vector>

namespace qapp {

class THotKeyManager : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
public:
  explicit THotKeyManager(QObject* parent = nullptr);
  ~THotKeyManager() override;

  // Whether keys can be grabbed at all (an X11 display).
  bool Available() const { return connection_ != nullptr; }
  // Registers shortcut; its identifier, 0 when it cannot be registered (0, no key code, taken).
  int AddHotKey(qb::TShortCut shortcut);
  // Unregisters the key under id and registers shortcut; the new identifier, 0 when id is not
  // registered or the registration fails.
  int ChangeHotKey(int id, qb::TShortCut shortcut);
  void RemoveHotKey(int id);
  bool IsRegistered(int id) const { return keys_.count(id) != 0; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
  void HotKeyPressed(qb::TShortCut shortcut, int id);

private:
  struct TGrab {
    qb::TShortCut shortcut = 0;
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
  };
  // Grabs every lock variant of the key; false (and nothing left grabbed) when one is refused.
  bool Grab(TGrab& g);
  void Ungrab(const TGrab& g);
  void RegrabAll();
  std::vector<std::uint16_t> LockVariants() const;

  void* connection_ = nullptr; // xcb_connection_t
  void* display_ = nullptr;    // Display, for the keyboard mapping
  std::uint32_t root_ = 0;
  std::uint16_t numLockMask_ = 0;
  std::map<int, TGrab> keys_;
  int nextId_ = 1;
};

// The X11 key symbol of a virtual-key code; 0 for none.
unsigned long KeySymOf(int virtualKey);

} // namespace qapp
