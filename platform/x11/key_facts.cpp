// What the server's keyboard map says of a pressed key: its symbols, its place, the layout's kind.
#include "platform/x11/key_facts.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>

namespace plat::x11 {
namespace {

// The keyboard map kept between presses.
struct KeyMapState {
  XkbDescPtr map = nullptr;  // key types, symbols and key names; null until read, or after a change
  int notice_event = 0;      // the keyboard extension's event code once its notices are selected
};

KeyMapState& MapState() {
  static KeyMapState state;
  return state;
}

void Forget(KeyMapState& s) {
  if (s.map) XkbFreeKeyboard(s.map, XkbAllComponentsMask, True);
  s.map = nullptr;
}

// Asks the server for the notices of every change to what the map holds; 0 when it offers none.
int SelectMapNotices(Display* d) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) return 0;
  const unsigned long notices = XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask;
  return XkbSelectEvents(d, XkbUseCoreKbd, notices, notices) ? event : 0;
}

// The map with its key names, read once per change; null when the server has no keyboard extension.
XkbDescPtr CurrentMap(Display* d) {
  KeyMapState& s = MapState();
  if (s.map) return s.map;
  // Selected before the map is read, so that a change made meanwhile is not missed.
  if (s.notice_event == 0) s.notice_event = SelectMapNotices(d);
  XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return nullptr;
  if (XkbGetNames(d, XkbKeyNamesMask, xkb) != Success || !xkb->names || !xkb->names->keys) {
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return nullptr;
  }
  // Without the notices a kept map could go stale: it then serves this press only.
  if (s.notice_event != 0) s.map = xkb;
  return xkb;
}

// The symbol at `level` of the key in the group in force (the first group when the key has fewer).
KeySym SymbolAt(XkbDescPtr xkb, KeyCode kc, int group, int level) {
  const int groups = XkbKeyNumGroups(xkb, kc);
  if (groups == 0) return NoSymbol;
  if (group >= groups) group = 0;
  if (level >= XkbKeyGroupWidth(xkb, kc, group)) return NoSymbol;
  return XkbKeySymEntry(xkb, kc, level, group);
}

bool NameIs(const XkbKeyNameRec& name, const char* want) {
  return std::strncmp(name.name, want, XkbKeyNameLength) == 0;
}

tk::KeyFacts FromCoreMap(XKeyEvent e) {
  // Without the keyboard extension only the symbols are known, not the key's place.
  tk::KeyFacts k;
  k.keycode = e.keycode;
  k.plain = XLookupKeysym(&e, 0);
  k.shifted = XLookupKeysym(&e, 1);
  char buf[8];
  XLookupString(&e, buf, sizeof buf, &k.current, nullptr);
  return k;
}

}  // namespace

tk::KeyFacts KeyFactsOf(const XKeyEvent& e) {
  XkbDescPtr xkb = CurrentMap(e.display);
  if (!xkb) return FromCoreMap(e);
  const KeyCode kc = static_cast<KeyCode>(e.keycode);
  const int group = XkbGroupForCoreState(e.state);
  tk::KeyFacts k;
  k.keycode = kc;
  if (kc >= xkb->min_key_code && kc <= xkb->max_key_code) {
    k.plain = SymbolAt(xkb, kc, group, 0);
    k.shifted = SymbolAt(xkb, kc, group, 1);
    unsigned int consumed = 0;
    KeySym current = NoSymbol;
    if (XkbTranslateKeyCode(xkb, kc, e.state, &consumed, &current)) k.current = current;
    std::memcpy(k.place, xkb->names->keys[kc].name, XkbKeyNameLength);
    k.place[XkbKeyNameLength] = '\0';
  }
  // The layout's kind shows on one key: AZERTY puts A where QWERTY puts Q.
  for (int c = xkb->min_key_code; c <= xkb->max_key_code; ++c) {
    if (!NameIs(xkb->names->keys[c], "AD01")) continue;
    const KeySym first = SymbolAt(xkb, static_cast<KeyCode>(c), group, 0);
    k.azerty = first == XK_a || first == XK_A;
    break;
  }
  if (xkb != MapState().map) XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
  return k;
}

bool ForgetChangedKeyboardMap(XEvent& ev) {
  KeyMapState& s = MapState();
  if (ev.type == MappingNotify) {
    // The core map, which the lookups without the extension use, is read afresh as well.
    XRefreshKeyboardMapping(&ev.xmapping);
  } else if (s.notice_event == 0 || ev.type != s.notice_event) {
    return false;
  }
  // Only the map notices are selected, so every event of the extension tells of a change.
  Forget(s);
  return true;
}

}  // namespace plat::x11
