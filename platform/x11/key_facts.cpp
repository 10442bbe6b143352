// What the server's keyboard map says of a pressed key: its symbols, its place, the layout's kind.
#include "platform/x11/key_facts.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>

namespace plat::x11 {
namespace {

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
  XkbDescPtr xkb = XkbGetMap(e.display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return FromCoreMap(e);
  if (XkbGetNames(e.display, XkbKeyNamesMask, xkb) != Success || !xkb->names || !xkb->names->keys) {
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return FromCoreMap(e);
  }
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
  XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
  return k;
}

}  // namespace plat::x11
