// The name of the single-instance selection, derived from the caption.
#include "platform/single_instance.h"

std::string SingleInstanceSelectionName(const std::string& caption) {
  std::string name = "_";
  for (unsigned char c : caption) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += keep ? static_cast<char>(c) : '_';
  }
  return name;
}
